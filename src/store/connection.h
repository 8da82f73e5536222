// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An open dictionary file: how it is opened, checked and created, and the merge's writes to it.
// Its rows are read through a record set (recordset.h).

#include "storeerror.h"

#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3;

namespace jet {
struct Table;
}

namespace store {

class Recordset;
struct FileStamp;

// How a file is opened. Readers never write: a read-only file is never written, and an
// immutable one is also taken as it stands, so that nothing is created, truncated or deleted
// beside it (no journal, no shared-memory file). Only the merge writes, to the files it changes.
enum class Access {
    ReadOnly,
    Immutable,
    ReadWrite,
};

// An open dictionary file. Move-only; the file is closed when the connection goes away.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_db != nullptr || isJet(); }
    const QString &path() const { return m_path; }
    // True for a Jet file: its rows were read when it was opened (or are read by the first
    // OpenRecords after OpenDictionaryLazily), and it cannot be written.
    bool isJet() const { return m_jet != nullptr || m_jetUnread; }

    // Writes made between begin and commit reach the file together; without them every
    // Recordset::Update is its own transaction.
    void beginTransaction();
    void commit();
    void rollback();

    sqlite3 *handle() const { return m_db.get(); }

private:
    friend Connection OpenDictionary(const QString &path, Access access);
    friend Connection OpenDictionaryLazily(const QString &path);
    friend FileStamp Stamp(const Connection &connection);
    // OpenDictionary, and OpenDictionaryLazily when `jetRowsLater`.
    static Connection open(const QString &path, Access access, bool jetRowsLater);
    friend Connection CreateDictionary(const QString &path, const QStringList &fields);
    friend Recordset OpenRecords(Connection &connection, const QString &sql, const QStringList &fields);
    // Shared with the record sets opened on it, which keep the file open after the connection
    // is moved or released.
    std::shared_ptr<sqlite3> m_db;
    // The rows of a Jet file, read whole when it was opened or, for a lazy open, by the first
    // OpenRecords.
    std::shared_ptr<const jet::Table> m_jet;
    bool m_jetUnread = false;
    QString m_path;
};

// Opens a dictionary, catalogue, template or update file. Throws StoreError at once for a file
// that is absent, not a plain file, unreadable, not a dictionary file (plain SQLite, random
// bytes, another password), damaged, or whose schema is not a dictionary's: an ordinary table
// `data` (further fields allowed) and nothing that runs code or changes what a read returns
// (no view, trigger, virtual table or computed field), nor what a write must compute: no index on
// an expression, no partial index, and no collation but BINARY, NOCASE and RTRIM on an index or a
// field of `data`. Every connection runs with SQLite's
// defences for files from outside (defensive mode, untrusted schema, cell-size checks, limits on
// the size of a value and of a row). Never changes the file unless opened ReadWrite.
// A Jet file (told by its content, whatever its name) is read whole here, by the reader process,
// with the shared password; it fails like the program's own files when it is damaged, has no
// table `data` or another password, and when the reader crashes or runs out of time. It is never
// opened ReadWrite: that is refused with the reason that the folder must be converted first.
Connection OpenDictionary(const QString &path, Access access = Access::ReadOnly);

// OpenDictionary(path, Access::ReadOnly), except that a Jet file is only recognised here: its header
// and rows are read by the first OpenRecords on the connection, which then fails as OpenDictionary
// would have. A reader that may not need the rows, because it kept them from an earlier read of
// the same file (see Stamp), does not start the reader process for nothing.
Connection OpenDictionaryLazily(const QString &path);

// Runs SQLite's quick integrity check over the whole file; throws StoreError when it fails.
// The merge checks an update file so before it writes anything. A Jet file passes: the reader
// read every row of it when it was opened.
void QuickCheck(Connection &connection);

// Creates a new, empty dictionary file with a table `data` of the given text fields. The file
// must not exist yet. Used by the dictionary tool and by tests; the program itself makes new
// dictionaries by copying the template.
Connection CreateDictionary(const QString &path, const QStringList &fields);

// ---- The merge's writes -------------------------------------------------------------------

// How long a write of the merge waits for readers that have the file open before it gives up
// with "database is locked".
inline constexpr int kWriterBusyMilliseconds = 5000;

// Opens a file of a program folder for the merge to write (OpenDictionary with Access::ReadWrite)
// without following a symbolic link: throws StoreError when the path is a symbolic link or not a
// plain file, and when the file the engine opened is not the plain file found at the path just
// before and after (it was swapped meanwhile). Writes wait up to kWriterBusyMilliseconds for
// readers of the file.
Connection OpenForWriting(const QString &path);

// True when the path names a symbolic link (whatever it points to, or nothing).
bool IsSymbolicLink(const QString &path);

// Why `rows` more rows cannot be appended to the table `data` after its last one, or an empty
// text when they can. New rows take the row ids after the largest one (and, for a table declared
// AUTOINCREMENT, after the largest ever used); a table that has reached the last row id takes no
// more, or takes them at random ids where they lose their order. Such a file is damaged for
// appending. Throws StoreError when the file cannot be read.
QString AppendRoomProblem(Connection &connection, qint64 rows);

} // namespace store
