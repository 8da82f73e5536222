#pragma once

#include <QString>

// What the program says about itself wherever it is shown.
namespace session {

// The caption of every window: "Augurdex v1.30".
inline QString ProgramCaption() {
    return QStringLiteral("Augurdex v" AUGURDEX_VERSION);
}

// Shown in place of a web view when no connection was found at start.
inline QString OfflineNotice() {
    return QStringLiteral("You must be connected to the internet in order to use this software.");
}

} // namespace session
