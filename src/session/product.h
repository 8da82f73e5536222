// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>

// What the program says about itself wherever it is shown.
namespace session {

// The caption of every window: "Augurdex v1.30".
inline QString ProgramCaption() {
    return QCoreApplication::translate("session", "Augurdex v%1").arg(QStringLiteral(AUGURDEX_VERSION));
}

// Shown in place of a web view when no connection was found at start.
inline QString OfflineNotice() {
    return QCoreApplication::translate(
        "session", "You must be connected to the internet in order to use this software.");
}

// Shown when a web page asked to save a file, which the program never does.
inline QString DownloadRefusedNotice(const QString &fileName) {
    return QCoreApplication::translate(
               "session", "Augurdex does not save files from web pages: the download of \"%1\" was refused.")
        .arg(fileName);
}

} // namespace session
