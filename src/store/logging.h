// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The store's log category, "augurdex.store". Its debug messages, off unless asked for
// (QT_LOGGING_RULES="augurdex.store.debug=true"), tell the failures the store passes over.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)
