// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Converting a program folder of the first releases, whose catalogue, dictionaries and template
// are Jet (Access ".mdb") databases, into the program's own dictionary files. Jet files are only
// ever read (store.h); everything that writes needs the program's own files.

#include <QString>
#include <QStringList>

#include <functional>

namespace store {

// The folder that keeps the Jet originals after a conversion in place (a number is added when it
// exists already).
inline constexpr char kJetOriginalsFolder[] = "jet-originals";

// True when the catalogue of the program folder is a Jet database (told by its content): the
// folder comes from a first release, and it must be converted before an update is merged.
bool HoldsJetFiles(const QString &programDir);

struct JetConversion {
    // The file names converted, in the order they were put in place: dictionaries, the template,
    // the catalogue last.
    QStringList converted;
    // The other ".dll" files of the source folder, which are not Jet databases: not converted
    // (in place they simply stay).
    QStringList leftAlone;
    // After a conversion in place, the folder that keeps the originals; empty otherwise.
    QString originalsDir;
    qsizetype rows = 0;
};

// Called before each file is converted: how many are done, how many there are, the file's name.
using ConversionStep = std::function<void(int done, int total, const QString &fileName)>;

// Converts every Jet database "*.dll" in `sourceDir` (the catalogue, the dictionaries, the
// template; recognised by content) into a file of the same name, fields and rows in `programDir`
// (made when absent). Each file is written under a temporary name and read back; every row must
// read back as it was in the Jet file. Only when all are written are they renamed into place, the
// catalogue last. When `programDir` is `sourceDir`, the originals are moved into the subfolder
// kJetOriginalsFolder, untouched; otherwise `sourceDir` is never changed and files of the same
// names in `programDir` are replaced. Throws StoreError naming the file that failed and why; the
// folders are then exactly as they were.
JetConversion ConvertJetFolder(const QString &sourceDir, const QString &programDir,
                               const ConversionStep &step = {});

} // namespace store
