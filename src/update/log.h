// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The update library's messages to the log: QT_LOGGING_RULES="augurdex.update.debug=true" shows them.
namespace update {

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

} // namespace update
