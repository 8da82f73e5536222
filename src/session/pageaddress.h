// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A dictionary row's Link may name one of the program's own pages instead of a web address: a
// relative address such as "entries/tarot/the-fool.html", read against the pages folder wherever
// the program is installed. Links of every other form keep the meaning they always had.

#include <QString>

namespace session {

// The longest page address taken, in characters.
inline constexpr int kMaxPageAddressLength = 1024;

// True when `link` is meant as a page of the pages folder: it has no scheme and either ends (before
// a "#fragment") in ".html" or ".htm" with a first segment that is no host name (no dot in it,
// unless it is the only segment), or it tries a way out of the folder (starts with "/", "\" or a
// "." or ".." segment). A bare keyword, "example.org/page.html" and "localhost/x.html" are not.
bool IsPageAddress(const QString &link);

struct PageResolution {
    QString url;     // the page's file address, the fragment kept; empty when refused
    QString problem; // why the address was refused, for the user; empty when resolved
};

// The file address of the page `link` names inside `pagesDir`, or the reason it is refused: too
// long, a control character or backslash, a query, an absolute path, an empty, "." or ".." segment
// in any spelling (percent-encoded too), a page that is missing or no file, or one that leads out
// of the folder through a symbolic link.
PageResolution ResolvePageAddress(const QString &link, const QString &pagesDir);

} // namespace session
