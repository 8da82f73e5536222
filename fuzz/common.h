// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets share: the small program folder an input is merged into, and the
// promises checked after every read and merge.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace store {
class Recordset;
}
namespace update {
struct MergeResult;
}

namespace fuzz {

// Prints the broken promise and aborts, which libFuzzer saves as a crash.
[[noreturn]] inline void Finding(const char *what, const QString &detail = QString()) {
    fprintf(stderr, "FINDING: %s %s\n", what, qPrintable(detail));
    abort();
}

// The program's files a crafted file may stand in for, besides being the update file.
extern const QStringList kProgramFiles;

// A program folder whose catalogue lists Tarot and Runes; only Tarot has a file.
void MakeProgramFolder(const QString &dir);

// The file's bytes, or "(unreadable)".
QByteArray Contents(const QString &path);
// Every name in the folder, hidden ones too, sorted.
QStringList Entries(const QString &dir);

// Touches every value as the lookup and the merge do.
qsizetype ReadEverything(const store::Recordset &records);

// The merge's result keeps its promises: the update file named, every row counted once, refusals
// in row order and with reasons.
void CheckMergeResult(const update::MergeResult &result, const QString &updateFile);

// The program's own files still read after a merge of the program folder `program`: the catalogue,
// the listed dictionary and, unless they were copied from a crafted template, the first new
// dictionaries. `target` is the file the crafted one stood in for, if any; it is not checked.
void CheckProgramFilesRead(const QString &program, const update::MergeResult &result, const QString &target,
                           bool newDictionariesFromCraftedTemplate);

} // namespace fuzz
