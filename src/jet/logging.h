// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Jet reader's log category, "augurdex.jet". Its debug messages, off unless asked for
// (QT_LOGGING_RULES="augurdex.jet.debug=true"), tell the failures the reader passes over. The
// reader process writes them to its standard error, which the program does not read.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcJet)
