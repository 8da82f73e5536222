// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's own command line (--help, --version, --dictionaries DIR, --list-dictionaries, a
// term to look up: TERM, --lookup TERM or --selection) and
// the choice of its folders, both settled before the QApplication is made: the answers work where
// no display is reachable, and the window starts on the folder they name.

#include "session/programfolders.h"

#include <QString>

#include <optional>

struct StartPlan {
    // Set when the run ends here: the command line was answered or was wrong.
    std::optional<int> exitStatus;
    session::ProgramFolders folders;
    // What filling the user's data folder from the installed copy did, when that is the folder.
    session::FillReport filled;
    // The term to look up (augurdex TERM, --lookup TERM), in the copy that runs or in this one.
    std::optional<QString> term;
    // --selection: the term is the desktop's selection, read once the application runs.
    bool fromSelection = false;
};

// Reads the arguments, chooses the folders, fills the user's data folder when it is the one in
// use, and answers on standard output whatever ends the run. On standard error, with exit status
// 2: a wrong command line (an option neither ours nor Qt's, a stray argument, a bad folder); with
// exit status 1: a window start that cannot succeed (no display to reach, or root, where the web
// engine's sandbox refuses to run). Sets the application name, which names the user's data folder.
StartPlan PlanStart(int argc, char *argv[]);
