// SPDX-License-Identifier: GPL-3.0-or-later
#include "searchengine.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>

namespace session {

namespace {

// Stands for the term while the template is parsed as an address; no template holds it.
const QString kMarker = QStringLiteral("AUGURDEXTERM7f3c");

} // namespace

// The list is built once, on the first call, and shared; its first entry is the default that
// DefaultSearchTemplate and WebSearchCaption rely on.
const QVector<SearchEngine> &SearchEnginePresets() {
    static const QVector<SearchEngine> presets = {
        {QStringLiteral("Google"), QStringLiteral("https://www.google.com/search?q=%s")},
        {QStringLiteral("DuckDuckGo"), QStringLiteral("https://duckduckgo.com/?q=%s")},
        {QStringLiteral("Bing"), QStringLiteral("https://www.bing.com/search?q=%s")},
        {QStringLiteral("Startpage"), QStringLiteral("https://www.startpage.com/do/search?query=%s")},
        {QStringLiteral("Wikipedia"), QStringLiteral("https://en.wikipedia.org/w/index.php?search=%s")},
    };
    return presets;
}

QString DefaultSearchTemplate() {
    return SearchEnginePresets().first().addressTemplate;
}

QString SearchEngineName(const QString &addressTemplate) {
    // Surrounding spaces are ignored, but otherwise the template must match a preset character for
    // character.
    const QString text = addressTemplate.trimmed();
    for (const SearchEngine &engine : SearchEnginePresets()) {
        if (engine.addressTemplate == text)
            return engine.name;
    }
    return {};
}

QString WebSearchCaption(const QString &addressTemplate) {
    const QString name = SearchEngineName(addressTemplate);
    if (name.isEmpty())
        return QCoreApplication::translate("session", "Web Search");
    // The default engine keeps the caption the windows always had, whole, for its translations.
    if (name == SearchEnginePresets().first().name)
        return QCoreApplication::translate("session", "Google Search");
    return QCoreApplication::translate("session", "%1 Search").arg(name);
}

std::optional<SearchForm> ParseSearchTemplate(const QString &addressTemplate, QString *problem) {
    auto refuse = [&](const QString &reason) -> std::optional<SearchForm> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };
    const QString text = addressTemplate.trimmed();
    // Only printable ASCII from '!' to '~' is allowed, which rules out spaces, control characters
    // and raw non-ASCII letters.
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return refuse(QCoreApplication::translate(
                "session", "the address may hold only plain characters, no spaces; write others "
                           "percent-encoded"));
    }
    // Only "%s" is counted: a template with it twice, or not at all, is refused before any
    // parsing.
    if (text.count(QStringLiteral("%s")) != 1)
        return refuse(QCoreApplication::translate(
            "session", "the address must hold %s, once, where the search term goes"));
    // The term's place is swapped for the marker so the template parses as an ordinary address in
    // strict mode; the marker is then found again among the query items.
    const QUrl url(QString(text).replace(QStringLiteral("%s"), kMarker), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refuse(
            QCoreApplication::translate("session", "the address must start with http:// or https://"));
    if (url.host().isEmpty())
        return refuse(QCoreApplication::translate("session", "the address has no host name"));
    if (!url.userInfo().isEmpty())
        return refuse(
            QCoreApplication::translate("session", "the address may not hold a user name or password"));

    SearchForm form;
    const QUrlQuery query(url);
    // Items are read fully decoded, so fixed fields hold their plain text. The first item whose
    // whole value is the marker and whose name is not empty carries the term; the marker inside a
    // name or as part of a value stops the scan, leaving no query field and so a refusal; every
    // other item is kept as a fixed field.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (value == kMarker && !name.isEmpty() && form.queryField.isEmpty())
            form.queryField = name;
        else if (name.contains(kMarker) || value.contains(kMarker))
            break;
        else
            form.fixedFields.append({name, value});
    }
    if (form.queryField.isEmpty())
        return refuse(QCoreApplication::translate(
            "session", "%s must be the whole value of a query field, as in ?q=%s"));

    // For a template ending in /find?lang=en&q=%s, the form sends q, keeps (lang, en) as a fixed
    // field, and action is the same address with its query and fragment removed.
    QUrl action = url;
    action.setQuery(QString());
    action.setFragment(QString());
    form.action = action.toString(QUrl::FullyEncoded);
    // The home page keeps the scheme, host and port but replaces the path with /.
    QUrl home = action;
    home.setPath(QStringLiteral("/"));
    form.homePage = home.toString(QUrl::FullyEncoded);
    form.host = url.host();
    return form;
}

} // namespace session
