// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The mainwindow library's messages to the log: QT_LOGGING_RULES="augurdex.mainwindow.debug=true" shows them.
namespace mainwindow {

Q_DECLARE_LOGGING_CATEGORY(lcMainwindow)

} // namespace mainwindow
