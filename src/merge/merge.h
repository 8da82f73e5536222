#pragma once

// Merging an update file into the installed dictionaries. No widgets: the update command in
// updatecommand.h asks for the file and tells the user what this returned.

#include <QString>
#include <QStringList>
#include <QVector>

namespace update {

enum class MergeStatus {
    Merged,               // every row was looked at; see the counts and refusals
    NothingToUpdate,      // the update file is readable but has no rows
    UnreadableUpdateFile, // the update file cannot be read as one (see MergeResult::error)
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
    // Why the update file cannot be read (file and reason), for UnreadableUpdateFile.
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
// - a listed dictionary (its name matched without regard to case) gets the row unless a row with
//   the same Link (exact) is already in its file, counting rows added earlier in this run;
// - a name that is not listed makes a new dictionary: the template "clone.dll" is copied to its
//   file and the catalogue gets its display name and file name; a file of that name that is
//   already in the folder is never replaced but listed and merged into like a listed one;
// - rows written to a file stay in the order of the update file, the written `names` in lower case.
// Each file is opened once and written in one transaction. A file that fails keeps nothing of
// this run; files written before it keep their rows. Rows that cannot be merged are refused with
// a reason: an empty or null `names`, `Key` or `Link`, a name that breaks store::DictionaryNameProblem, a
// dictionary file that is missing or unreadable, an unusable template, a row that cannot be stored.
MergeResult MergeUpdateFile(const QString &programDir, const QString &updateFile);

// The display name of a new dictionary: the first character upper-cased, the rest as received;
// the name as received when that upper case would not lower back to the name's lower case.
QString DisplayName(const QString &name);

} // namespace update
