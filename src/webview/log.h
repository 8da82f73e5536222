// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The webview library's messages to the log: QT_LOGGING_RULES="augurdex.webview.debug=true" shows them.
namespace webview {

Q_DECLARE_LOGGING_CATEGORY(lcWebview)

} // namespace webview
