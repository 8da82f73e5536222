// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace session {

// A web search engine as the user chooses it: an address template in which "%s" stands for the
// term, the way browsers keep their search engines ("https://duckduckgo.com/?q=%s").
struct SearchEngine {
    QString name;
    QString addressTemplate;
};

// The engines offered as presets, the default first.
const QVector<SearchEngine> &SearchEnginePresets();
// The default engine's template.
QString DefaultSearchTemplate();

// The name of the preset whose template `addressTemplate` is ("DuckDuckGo"), or an empty string
// for an address of the user's own.
QString SearchEngineName(const QString &addressTemplate);
// The web search as the windows name it: "Google Search" for the default engine, "DuckDuckGo
// Search" for another preset, "Web Search" for an address of the user's own.
QString WebSearchCaption(const QString &addressTemplate);

// The form that sends a term to an engine: the windows write it into a blank page and submit it,
// so the term goes as a form value, never pasted into an address.
struct SearchForm {
    QString action;                               // the address the form is sent to
    QString queryField;                           // the field that carries the term
    QVector<QPair<QString, QString>> fixedFields; // the template's other query fields, in order
    QString homePage;                             // the engine's home page: scheme, host and port
    QString host;                                 // for people: the engine's host name
};

// The form for a template, or the reason the template cannot be used: it must be an http or
// https address with a host, and "%s" must stand, once, for the whole value of one query field
// ("?q=%s"), so that a plain form can send it.
std::optional<SearchForm> ParseSearchTemplate(const QString &addressTemplate, QString *problem = nullptr);

} // namespace session
