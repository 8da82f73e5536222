// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The history library's messages to the log: QT_LOGGING_RULES="augurdex.history.debug=true" shows
// them.
namespace history {

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

} // namespace history
