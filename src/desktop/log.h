// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The desktop library's messages to the log: QT_LOGGING_RULES="augurdex.desktop.debug=true" shows them.
namespace desktop {

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)

} // namespace desktop
