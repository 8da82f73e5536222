// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The session library's messages to the log: QT_LOGGING_RULES="augurdex.session.debug=true" shows them.
namespace session {

Q_DECLARE_LOGGING_CATEGORY(lcSession)

} // namespace session
