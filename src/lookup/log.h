// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The lookup library's messages to the log: QT_LOGGING_RULES="augurdex.lookup.debug=true" shows them.
namespace lookup {

Q_DECLARE_LOGGING_CATEGORY(lcLookup)

} // namespace lookup
