// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace session {

struct SearchForm;

// Every fixed address of the program, in one place. The maker's and the product's pages ship as
// a folder of pages (beside the executable in a build, under share/augurdex when installed), so
// that Help works offline; a real host can replace them here. The web search goes to the engine
// the user chose in Preferences.
struct Addresses {
    QString home;           // the maker's home page (also the web view's home)
    QString donation;       // maker: donate.html
    QString coBranding;     // maker: co-brand.html
    QString onlineHelp;     // product: augurdex-help.html
    QString download;       // product: download-augurdex.html
    QString forum;          // the maker's forum, named in the exit window's appeals
    QString searchTemplate; // the web search engine, "%s" standing for the term
    QString pagesDir;       // the folder of the bundled pages, which page addresses are read against

    // The form that sends a term to the engine; the default engine's when the template is unusable.
    SearchForm searchForm() const;
    // The engine's home page: the toolbars' Search opens it, and the entry view treats it as the
    // web-search marker.
    QString webSearchAddress() const;
    // The home page as a label names it: its host, or for the bundled page a plain name.
    QString homeName() const;
    // The forum as the appeals name it: its host and path, or for the bundled page the way to it.
    QString forumName() const;

    // The pages live apart from the dictionaries: an installed program reads the installed pages
    // but the user's own dictionaries.
    static Addresses defaults(const QString &pagesDir);
};

} // namespace session
