// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace shell {

class AppShell;

// The start-up routine: refuses a second copy, runs the update reminder, probes the connection
// once and shows the main window with its entry view. Returns false when the program must end
// (another copy runs).
//
// With `term` (augurdex TERM, or the selection) the term is looked up once the lists are read;
// when another copy runs, the term goes to it instead and this copy ends without a word. An empty
// term (a selection with no text) only raises the running copy, also without a word. A plain
// second start raises the running copy and says "Application is already running".
bool RunStartup(AppShell &shell, const std::optional<QString> &term = std::nullopt);

// A program folder of the first releases (Jet files) is converted when the user agrees; otherwise,
// or when the conversion fails, no dictionary is listed. Returns true when the folder is usable.
bool OfferJetConversion(AppShell &shell);

// The update reminder over the shell's seams and the download page's address.
void CheckUpdateReminder(AppShell &shell);

// Asks once whether a connection exists; the lookup state keeps the answer for the whole run.
void ProbeConnection(AppShell &shell);

} // namespace shell
