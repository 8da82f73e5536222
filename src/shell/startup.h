// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace shell {

class AppShell;

// The start-up routine: refuses a second copy, runs the update reminder, probes the connection
// once and shows the main window with its entry view. Returns false when the program must end
// (another copy runs).
bool RunStartup(AppShell &shell);

// A program folder of the first releases (Jet files) is converted when the user agrees; otherwise,
// or when the conversion fails, no dictionary is listed. Returns true when the folder is usable.
bool OfferJetConversion(AppShell &shell);

// The update reminder over the shell's seams and the download page's address.
void CheckUpdateReminder(AppShell &shell);

// Asks once whether a connection exists; the lookup state keeps the answer for the whole run.
void ProbeConnection(AppShell &shell);

} // namespace shell
