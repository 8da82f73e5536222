// SPDX-License-Identifier: GPL-3.0-or-later
#include "programfolders.h"

#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace session {

namespace {

// Anything at all under the name, a broken link included.
bool taken(const QString &path) {
    // QFileInfo::exists follows a link to its target, so a link whose target is gone reads as
    // absent; isSymLink catches that case so FillUserFolder leaves such a name alone.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Paths in the messages are written with the platform's own separators, backslashes on Windows.
QString shown(const QString &path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QString GivenFolderProblem(const QString &path) {
    if (path.isEmpty())
        return QCoreApplication::translate("session", "no folder was given");
    // The checks run in this order so the message names the first thing wrong: a broken link also
    // fails exists(), and isSymLink tells it apart from a missing path.
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink()
                   ? QCoreApplication::translate("session", "%1 is a broken link").arg(shown(path))
                   : QCoreApplication::translate("session", "%1 does not exist").arg(shown(path));
    if (!info.isDir())
        return QCoreApplication::translate("session", "%1 is not a folder").arg(shown(path));
    return QString();
}

// The three sources are tried in a fixed order and the first that applies wins; a given folder is
// not checked again here.
ProgramFolders ChooseProgramFolders(const FolderInputs &inputs) {
    ProgramFolders folders;
    folders.installedDir = inputs.installedDir;
    if (!inputs.given.isEmpty()) {
        // A relative folder is made absolute against the current directory at this moment, so a
        // later change of directory does not move it.
        folders.dictionaries = QFileInfo(inputs.given).absoluteFilePath();
        folders.source = DictionarySource::CommandLine;
    } else if (store::IsPlainFile(store::CataloguePath(inputs.programDir))) {
        folders.dictionaries = inputs.programDir;
        folders.source = DictionarySource::BesideProgram;
    } else {
        folders.dictionaries = inputs.userDataDir;
        folders.source = DictionarySource::UserData;
    }
    // The pages are chosen apart from the dictionaries: even with --dictionaries, a pages folder
    // beside the executable wins over the installed one.
    const QString besideProgram = QDir(inputs.programDir).filePath(QStringLiteral("pages"));
    folders.pages = QFileInfo(besideProgram).isDir()
                        ? besideProgram
                        : QDir(inputs.installedDir).filePath(QStringLiteral("pages"));
    return folders;
}

QString UserDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString ExecutablePath(const char *argv0) {
    // Linux names the running file here, links resolved, whatever the program was started as.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!running.isEmpty())
        return running;
    // A null argv0 leaves an empty name, which is not searched for.
    const QString name = argv0 ? QFile::decodeName(argv0) : QString();
    // A name with a slash is a path, a relative one taken against the current directory; a bare
    // name is looked for on PATH, as a shell would.
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).absoluteFilePath();
    const QString found = name.isEmpty() ? QString() : QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QDir::current().filePath(name) : found;
}

FillReport FillUserFolder(const QString &installedDir, const QString &userDir) {
    // Each early return below leaves copied empty and one line in problems.
    FillReport report;
    if (userDir.isEmpty()) {
        report.problems << QCoreApplication::translate("session",
                                                       "The system names no data folder for this user.");
        return report;
    }
    const QDir installed(installedDir);
    if (installedDir.isEmpty() || !QFileInfo(installedDir).isDir()) {
        report.problems << QCoreApplication::translate("session",
                                                       "The installed dictionaries were not found in %1.")
                               .arg(shown(installedDir));
        return report;
    }
    // mkpath also makes missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(userDir)) {
        report.problems << QCoreApplication::translate("session",
                                                       "The dictionary folder %1 could not be made.")
                               .arg(shown(userDir));
        return report;
    }
    // Only readable plain files at the top level are listed, sorted by name, which gives copied
    // its order; QDir::Files leaves the pages subfolder out.
    const QStringList names = installed.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : names) {
        const QString target = QDir(userDir).filePath(name);
        if (taken(target))
            continue;
        QFile source(installed.filePath(name));
        // The copy is written under a temporary name and renamed only where the name is free.
        if (!source.copy(target)) {
            // A second copy of the program starting at the same moment may have been quicker.
            if (!taken(target))
                report.problems << QCoreApplication::translate("session",
                                                               "%1 could not be copied into %2: %3")
                                       .arg(name, shown(userDir), source.errorString());
            // A failed copy of one file does not stop the others.
            continue;
        }
        // The copy keeps the installed file's mode, which may not let its owner write (merge) it.
        QFile::setPermissions(target,
                              QFile::permissions(target) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A name is listed only after its copy succeeded.
        report.copied << name;
    }
    return report;
}

} // namespace session
