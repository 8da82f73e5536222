#pragma once

#include "session/addresses.h"

#include <QString>

namespace ui {
class WebView;
}

namespace webview {

// The web-search form that both web views write into a blank page and submit. The engine's
// addresses and the "client" value come from Addresses, so that tests can point the form at a
// loopback server.

// The entry view's page: a whole HTML page, lines ended with CR LF, the last one too.
QString SearchFormPage(const session::Addresses &addresses);
// The browser window's template, written as the body of a blank page: the form between two
// comments, lines ended with CR LF.
QString SearchFormBody(const session::Addresses &addresses);

// True when `term` reads as a web address: a known scheme, or a host name with a dot, "localhost"
// or a port. A plain word or phrase does not.
bool readsAsAddress(const QString &term);

// The entry view's web search: loads a blank page, and once that document is complete writes
// `page` into its body, puts `term` (trimmed) into the field "q", submits the form with "sa", and
// then, when the trimmed term reads as an address, navigates to it. A plain word is not navigated
// to: that navigation would cancel the submitted search and end on an error page. A first
// completed document other than the blank page drops the search, as the browser window does.
void runEntryWebSearch(ui::WebView *wb, const QString &page, const QString &term);

} // namespace webview
