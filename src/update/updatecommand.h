// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "merge/merge.h"
#include "platform/platform.h"

#include <QString>

#include <chrono>
#include <optional>

class QWidget;

namespace update {

// What the update command tells the user after a merge.
struct ResultMessage {
    QString text;
    platform::MessageStyle style = platform::Information;
    bool showProgress = false; // the progress window runs before the message
};

// The message for a merge: "There is nothing to Update"; that another merge holds the folder, or
// that it cannot be locked (nothing changed); the success message when every row was
// merged (added or already there) and the catalogue was readable; otherwise the counts and the
// first few reasons. The progress window runs unless nothing was merged at all.
ResultMessage MessageFor(const MergeResult &result);

// File, Update: asks for an update file (cancel: nothing happens, nullopt), merges it into the
// dictionaries of the program folder, runs the progress window modally, tells the user, and gives
// `keywordBox` the focus. While another merge (another window, augurdex-dict) holds the folder it
// waits up to `lockWait`, the windows painted but taking no input, then tells the user that
// nothing was merged.
std::optional<MergeResult> RunUpdateCommand(const platform::Platform &platform, const QString &programDir,
                                            QWidget *parent, QWidget *keywordBox,
                                            std::chrono::milliseconds lockWait = kLockWait);

} // namespace update
