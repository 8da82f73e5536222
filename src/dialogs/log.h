// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The dialogs library's messages to the log: QT_LOGGING_RULES="augurdex.dialogs.debug=true" shows them.
namespace dialogs {

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

} // namespace dialogs
