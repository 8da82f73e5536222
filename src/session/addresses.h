#pragma once

#include <QDir>
#include <QString>
#include <QUrl>

namespace session {

// Every fixed address of the program, in one place. The maker's and the product's pages ship as
// a folder of pages (beside the executable in a build, under share/augurdex when installed), so
// that Help works offline; a real host can replace them here. The search engine's host and client
// value and the forum's host are placeholders.
struct Addresses {
    QString home;         // the maker's home page (also the web view's home)
    QString donation;     // maker: /donate.html
    QString coBranding;   // maker: /co-brand.html
    QString onlineHelp;   // product: /augurdex-help.html
    QString download;     // product: /download-augurdex.html
    QString searchEngine; // the web search engine's base address, without a trailing slash
    QString searchClient; // the "client" value of the search form
    QString forum;        // the maker's online forum, named in the exit window's appeals

    // The search engine's home page; the entry view treats it as the web-search marker.
    QString webSearchAddress() const { return searchEngine + QLatin1Char('/'); }
    QString searchAction() const { return searchEngine + QStringLiteral("/custom"); }
    QString searchLogo() const { return searchEngine + QStringLiteral("/logos/Logo_25wht.gif"); }

    // The pages live apart from the dictionaries: an installed program reads the installed pages
    // but the user's own dictionaries.
    static Addresses defaults(const QString &pagesDir) {
        auto page = [&](const QString &file) {
            return QUrl::fromLocalFile(QDir(pagesDir).filePath(file)).toString();
        };
        Addresses a;
        a.home = page(QStringLiteral("index.html"));
        a.donation = page(QStringLiteral("donate.html"));
        a.coBranding = page(QStringLiteral("co-brand.html"));
        a.onlineHelp = page(QStringLiteral("augurdex-help.html"));
        a.download = page(QStringLiteral("download-augurdex.html"));
        a.searchEngine = QStringLiteral("https://search.example.com");
        a.searchClient = QStringLiteral("pub-0000000000000000");
        a.forum = QStringLiteral("https://forum.example.com/");
        return a;
    }
};

} // namespace session
