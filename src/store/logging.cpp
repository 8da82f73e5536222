// SPDX-License-Identifier: GPL-3.0-or-later
#include "logging.h"

// Debug messages are off unless the logging rules ask for them: what the store passes over is
// no news to a user.
Q_LOGGING_CATEGORY(lcStore, "augurdex.store", QtInfoMsg)
