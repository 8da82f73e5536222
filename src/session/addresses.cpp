// SPDX-License-Identifier: GPL-3.0-or-later
#include "addresses.h"

#include "session/log.h"
#include "session/searchengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace session {

// Defines the category that log.h declares, so session code logs under "augurdex.session".
Q_LOGGING_CATEGORY(lcSession, "augurdex.session")

SearchForm Addresses::searchForm() const {
    // A stored template that no longer parses, such as one edited by hand, falls back to the
    // default engine's form; DefaultSearchTemplate() must always parse, because its result is
    // dereferenced without a check.
    if (std::optional<SearchForm> form = ParseSearchTemplate(searchTemplate))
        return *form;
    return *ParseSearchTemplate(DefaultSearchTemplate());
}

QString Addresses::webSearchAddress() const {
    return searchForm().homePage;
}

QString Addresses::homeName() const {
    const QUrl url(home);
    return url.isLocalFile() ? QCoreApplication::translate("session", "the Augurdex home page") : url.host();
}

QString Addresses::forumName() const {
    const QUrl url(forum);
    if (url.isLocalFile())
        return QCoreApplication::translate("session", "Help, Visit Us Online, Forum");
    return url.host() + url.path();
}

Addresses Addresses::defaults(const QString &pagesDir) {
    auto page = [&](const QString &file) {
        return QUrl::fromLocalFile(QDir(pagesDir).filePath(file)).toString();
    };
    Addresses a;
    a.home = page(QStringLiteral("index.html"));
    a.donation = page(QStringLiteral("donate.html"));
    a.coBranding = page(QStringLiteral("co-brand.html"));
    a.onlineHelp = page(QStringLiteral("augurdex-help.html"));
    a.download = page(QStringLiteral("download-augurdex.html"));
    a.forum = page(QStringLiteral("forum.html"));
    a.searchTemplate = DefaultSearchTemplate();
    a.pagesDir = pagesDir;
    return a;
}

} // namespace session
