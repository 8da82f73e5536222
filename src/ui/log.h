// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The ui library's messages to the log: QT_LOGGING_RULES="augurdex.ui.debug=true" shows them.
namespace ui {

Q_DECLARE_LOGGING_CATEGORY(lcUi)

} // namespace ui
