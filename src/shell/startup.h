#pragma once

class AppContext;

// The start-up routine: refuses a second copy, runs the update reminder, probes the connection
// once and shows the main window with its entry view. Returns false when the program must end
// (another copy runs).
bool RunStartup(AppContext &app);
