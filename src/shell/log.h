// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The shell library's messages to the log: QT_LOGGING_RULES="augurdex.shell.debug=true" shows them.
namespace shell {

Q_DECLARE_LOGGING_CATEGORY(lcShell)

} // namespace shell
