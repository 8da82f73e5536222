// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inside the store only: the engine under the program's own files. Opening a file with the
// program's key and SQLite's defences for files from outside, the checks of its header and schema
// before anything reads it, the roll-back of a merge that was cut short, and the small helpers
// that turn what the engine reports into the store's words.

#include "connection.h"

#include <QFileInfo>
#include <QString>

#include <memory>

struct sqlite3_stmt;

namespace store::engine {

// The largest value, and row, that a file may hold. Dictionary values are words and addresses;
// a megabyte still fits with room to spare.
inline constexpr int kMaxValueBytes = 4 << 20;

// How long a reader waits for a writer's lock before it gives up on the file.
inline constexpr int kReaderBusyMilliseconds = 2000;

// How the engine opens a file: one of the accesses, or a new file.
enum class Mode { ReadOnly, Immutable, ReadWrite, Create };
Mode ModeFor(Access access);

// Opens the file with the defences and the key; throws StoreError with the reason on failure.
std::shared_ptr<sqlite3> Open(const QString &path, Mode mode);

// Refuses a file of the program's key whose header states what no dictionary file has (another
// page size, too few reserved bytes, a write-ahead log) before the engine reads any of it.
void CheckHeader(const QString &path);

// Refuses a schema that is not a dictionary's (see OpenDictionary). This is the first read of the
// file, so a wrong key, plain SQLite, random bytes or a damaged first page fail here too.
void CheckSchema(sqlite3 *db, const QString &path);

// Rolls back the journal that a merge cut short left beside the file, when there is one and the
// file can be written; a failure is left to the reader that follows.
void RollBackInterruptedMerge(const QString &path, const QFileInfo &info);

// Runs statements; throws StoreError with the reason when one fails.
void Execute(sqlite3 *db, const char *sql, const QString &path);

// Plain words for what the engine reports when the bytes are not one of the program's files.
QString FailureReason(int code, const QString &engineMessage);
// The engine's message for the last failure on the handle.
QString LastMessage(sqlite3 *db);

// Text the engine hands over, decoded exactly: a U+FEFF at its start is a character, not a
// byte-order mark.
QString DecodeUtf8(const char *text, qsizetype bytes = -1);
// One text column of the current row.
QString ColumnText(sqlite3_stmt *stmt, int column);
// Binds text as UTF-8, the encoding of the program's files.
void BindText(sqlite3_stmt *stmt, int index, const QString &value);
// A field or table name quoted for a statement.
QString QuoteName(const QString &name);

} // namespace store::engine
