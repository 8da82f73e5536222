// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Merging an update file into the installed dictionaries. No widgets: the update command in
// updatecommand.h asks for the file and tells the user what this returned.

#include "merge/folderlock.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <functional>

namespace update {

enum class MergeStatus {
    Merged,               // every row was looked at; see the counts and refusals
    NothingToUpdate,      // the update file is readable but has no rows
    UnreadableUpdateFile, // the update file cannot be read as one (see MergeResult::error)
    FolderBusy,           // another merge held the program folder for the whole wait; nothing changed
    FolderNotLockable,    // the program folder's lock file cannot be used (see error); nothing changed
};

// The most dictionaries one update may make; the rows of further new names are refused.
inline constexpr int kMaxNewDictionaries = 50;

struct MergeOptions {
    // How long to wait for another merge into the same folder before giving up (FolderBusy).
    std::chrono::milliseconds lockWait = kLockWait;
    // Called now and then while waiting (see FolderLock::acquire).
    std::function<void()> whileWaiting;
};

// One update row that was not merged, and why.
struct Refusal {
    qsizetype row = 0;  // 1-based, in the update file's row order
    QString dictionary; // the row's `names` as it stands in the update file
    QString reason;
};

struct MergeResult {
    MergeStatus status = MergeStatus::Merged;
    QString updateFile;
    // Why the update file cannot be read (file and reason), for UnreadableUpdateFile; why the merge
    // did not start, naming the folder, for FolderBusy and FolderNotLockable.
    QString error;
    // Why the catalogue could not be opened; empty when it was. Rows that need the catalogue are
    // then refused, rows for dictionary files that exist are still merged.
    QString catalogueError;

    qsizetype rows = 0;        // rows in the update file
    qsizetype added = 0;       // rows written to a dictionary file
    qsizetype duplicates = 0;  // rows whose Link was already in their dictionary
    QVector<Refusal> refusals; // sorted by row
    // Display names entered in the catalogue, in catalogue order: new dictionaries made from the
    // template, and dictionary files that were in the folder but not listed.
    QStringList dictionariesCreated;
    QStringList dictionariesListed;

    qsizetype refused() const { return refusals.size(); }
};

// Merges every row of `updateFile` into the dictionary its `names` field names, with the
// dictionaries of `programDir`:
// - one merge at a time: the merge holds the folder's lock (FolderLock) from before it reads the
//   catalogue until its last write, waiting up to options.lockWait for another merge; readers
//   never wait for it;
// - a listed dictionary (its name matched without regard to case) gets the row unless a row with
//   the same Link (exact) is already in its file, counting rows added earlier in this run;
// - a name that is not listed makes a new dictionary: the template "clone.dll" is copied to a
//   hidden file of its own, which takes the rows, goes under the dictionary's file name (never
//   replacing a file) and only then enters the catalogue with its display name and file name; a
//   file of that name that is already in the folder is never replaced but listed and merged into
//   like a listed one; at most kMaxNewDictionaries are made;
// - rows written to a file stay in the order of the update file, the written `names` in lower case.
// Each file is opened once and written in one transaction. A file that fails keeps nothing of
// this run; files written before it keep their rows. Rows that cannot be merged are refused with
// a reason: an empty or null `names`, `Key` or `Link`, a name that breaks store::DictionaryNameProblem
// or that differs from a listed name, or from a new name of an earlier row, only in its Unicode
// normalisation (names are compared in NFC), a new name beyond the bound, a dictionary file that is
// missing, unreadable, a symbolic link or damaged for appending (store::AppendRoomProblem), an
// unusable template, a row that cannot be stored. No file is written through a symbolic link.
MergeResult MergeUpdateFile(const QString &programDir, const QString &updateFile,
                            const MergeOptions &options = {});

// The display name of a new dictionary: the first character upper-cased, the rest as received;
// the name as received when that upper case would not lower back to the name's lower case.
QString DisplayName(const QString &name);

} // namespace update
