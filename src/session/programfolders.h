// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a run of the program finds its dictionaries and its bundled pages. Decided once, before any
// window, so that --version and the About window name the same folder the lookups read.

#include <QString>
#include <QStringList>

namespace session {

// Why the dictionary folder is where it is.
enum class DictionarySource {
    CommandLine,   // --dictionaries DIR
    BesideProgram, // the executable's folder holds the catalogue: a build tree or a portable copy
    UserData,      // the user's data folder, filled from the installed copy
};

// What the choice starts from.
struct FolderInputs {
    QString given;        // --dictionaries DIR, already checked with GivenFolderProblem; "" when absent
    QString programDir;   // the executable's folder
    QString installedDir; // the installed copy of the dictionaries and pages (share/augurdex)
    QString userDataDir;  // the user's data folder (UserDataFolder())
};

struct ProgramFolders {
    QString dictionaries; // read by the lookups, merged into by File, Update
    QString pages;        // the bundled pages
    QString installedDir; // what the user's data folder is filled from
    DictionarySource source = DictionarySource::BesideProgram;
};

// Why `path` cannot be the dictionary folder, or "" when it can: it must exist and be a folder.
QString GivenFolderProblem(const QString &path);

// The folder given on the command line; else the executable's folder when it holds the catalogue
// as a plain file; else the user's data folder. The pages are those beside the executable when
// it has a "pages" folder, else the installed ones.
ProgramFolders ChooseProgramFolders(const FolderInputs &inputs);

// The user's data folder: Qt's application data location (~/.local/share/<application name>
// under XDG). Works before the application object exists, once the application name is set.
QString UserDataFolder();

// The running executable's path, found without an application object (the command line is
// answered before one exists). `argv0` is used only where the system cannot say.
QString ExecutablePath(const char *argv0);

struct FillReport {
    QStringList copied;   // names of the files copied, in the order of the installed folder
    QStringList problems; // one line each, naming the file or folder and the reason
};

// Copies into `userDir`, made when absent, each file at the top of `installedDir` whose name
// `userDir` lacks. Whatever stands under a name already, a file, a folder or a link even when
// broken, is the user's and stays as it is; the installed folder is only read. Subfolders (the
// pages) are not copied.
FillReport FillUserFolder(const QString &installedDir, const QString &userDir);

} // namespace session
