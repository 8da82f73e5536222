// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/searchengine.h"
#include "ui/webview.h"

#include <QString>

namespace webview {

// The page a web view shows when `address` could not be loaded: what failed in one sentence, the
// address, a link to try it again (when it is one the view opens) and a form that searches the
// web for `term` with the chosen engine (its home page when the term is blank). A whole HTML page
// with its own style, light and dark, and no script: it reads the same with page scripts off.
// Every value from outside is escaped.
QString FailurePageHtml(ui::LoadFailure failure, const QString &address, const QString &term,
                        const session::SearchForm &form);

// The one sentence that says what failed.
QString FailureSentence(ui::LoadFailure failure, const QString &host);

} // namespace webview
