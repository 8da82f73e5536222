// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/searchengine.h"

#include <QString>

namespace ui {
class WebView;
}

namespace webview {

// The web-search form that both web views write into a blank page and submit. Its action, its
// query field and its fixed fields come from the engine the user chose (session::SearchForm), so
// that tests can point it at a loopback server.

// The entry view's page: a whole HTML page, lines ended with CR LF, the last one too.
QString SearchFormPage(const session::SearchForm &form);
// The browser window's template, written as the body of a blank page: the form between two
// comments, lines ended with CR LF.
QString SearchFormBody(const session::SearchForm &form);

// True when `term` reads as a web address: a known scheme, or a host name with a dot, "localhost"
// or a port. A plain word or phrase does not.
bool readsAsAddress(const QString &term);

// The entry view's web search: loads a blank page, and once that document is complete writes the
// form's page into its body, puts `term` (trimmed) into the form's query field, submits the form
// with "sa", and then, when the trimmed term reads as an address, navigates to it. A plain word
// is not navigated to: that navigation would cancel the submitted search and end on an error
// page. A first completed document other than the blank page drops the search, as the browser
// window does.
void runEntryWebSearch(ui::WebView *wb, const session::SearchForm &form, const QString &term);

} // namespace webview
