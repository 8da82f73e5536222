// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The merge's log category, "augurdex.merge". Its debug messages, off unless asked for
// (QT_LOGGING_RULES="augurdex.merge.debug=true"), tell the failures the merge turns into refusals
// and results.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMerge)
