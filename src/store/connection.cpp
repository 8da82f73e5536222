// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, checking and creating dictionary files, and the connection that keeps one open.
#include "connection.h"

#include "engine.h"
#include "jetfile.h"
#include "names.h"
#include "pagecipher.h"

#include "jet/jetformat.h"
#include "jet/table.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace store {

// The handle closes through engine::Open's deleter only once the last record set that shares m_db
// is gone as well, so destroying or moving a connection does not cut off rows still being read.
Connection::~Connection() = default;

Connection::Connection(Connection &&other) noexcept = default;

Connection &Connection::operator=(Connection &&other) noexcept = default;

// The Jet test comes first, so a Jet connection, which has no handle, is refused with the
// read-only reason rather than "no open dictionary file". BEGIN IMMEDIATE takes the write lock at
// once, so a lock held by another user fails here and not at the first write.
void Connection::beginTransaction() {
    if (m_jet)
        throw StoreError(m_path, jetfile::ReadOnlyReason());
    if (!m_db)
        throw StoreError(m_path, QStringLiteral("no open dictionary file"));
    engine::Execute(m_db.get(), "BEGIN IMMEDIATE", m_path);
}

void Connection::commit() {
    if (!m_db)
        throw StoreError(m_path, QStringLiteral("no open dictionary file"));
    engine::Execute(m_db.get(), "COMMIT", m_path);
}

// Does nothing when no transaction is open (autocommit on), so it may follow a commit or a failed
// begin; its result is ignored and it never throws.
void Connection::rollback() {
    if (m_db && !sqlite3_get_autocommit(m_db.get()))
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Connection OpenDictionary(const QString &path, Access access) {
    return Connection::open(path, access, false);
}

Connection OpenDictionaryLazily(const QString &path) {
    return Connection::open(path, Access::ReadOnly, true);
}

// Jet files are recognised by content before the page-size test, which applies only to the
// program's own files. A lazy open of a non-Ace Jet file only sets m_jetUnread; an Ace file is
// read whole even then.
Connection Connection::open(const QString &path, Access access, bool jetRowsLater) {
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError(path, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        throw StoreError(path, QStringLiteral("not a file"));
    if (!info.isReadable())
        throw StoreError(path, QStringLiteral("the file cannot be read (permission denied)"));
    if (const jet::Format format = jet::FileFormat(path); format != jet::Format::NotJet) {
        Connection connection;
        connection.m_path = path;
        if (jetRowsLater && format != jet::Format::Ace)
            connection.m_jetUnread = true;
        else
            connection.m_jet = jetfile::ReadWhole(path, format, access);
        return connection;
    }
    // The file must hold whole pages: a file of two and a half pages is refused here, before the
    // engine or the header check reads it.
    if (info.size() == 0 || info.size() % cipher::kPageSize != 0)
        throw StoreError(path, QStringLiteral("not a dictionary file, or the file is damaged (truncated)"));
    engine::CheckHeader(path);

    // A writer whose file turns out to be read-only still opens it: the write then fails with
    // that reason.
    if (access == Access::ReadWrite && !info.isWritable())
        access = Access::ReadOnly;
    // Only a ReadOnly open rolls back a leftover journal first; an Immutable open skips it and
    // reads the file as it stands.
    if (access == Access::ReadOnly)
        engine::RollBackInterruptedMerge(path, info);
    Connection connection;
    connection.m_path = path;
    connection.m_db = engine::Open(path, engine::ModeFor(access));
    // The schema check is the first read under the key, so a wrong password fails here; the
    // exception destroys the connection and closes the handle.
    engine::CheckSchema(connection.handle(), path);
    return connection;
}

void QuickCheck(Connection &connection) {
    if (!connection.isOpen())
        throw StoreError(connection.path(), QStringLiteral("no open dictionary file"));
    if (connection.isJet())
        return;
    sqlite3 *db = connection.handle();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    QString verdict;
    // A prepare failure leaves rc unequal to SQLITE_ROW, and so does a step that ends without a
    // row, so both throw below. The (1) caps the report at one row: "ok" or the first problem
    // found.
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        verdict = engine::ColumnText(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        throw StoreError(connection.path(), engine::FailureReason(rc, engine::LastMessage(db)));
    if (verdict != QLatin1String("ok"))
        throw StoreError(connection.path(),
                         QStringLiteral("the file is damaged (%1)").arg(Printable(verdict)));
}

Connection CreateDictionary(const QString &path, const QStringList &fields) {
    if (QFileInfo::exists(path))
        throw StoreError(path, QStringLiteral("the file already exists"));
    if (fields.isEmpty())
        throw StoreError(path, QStringLiteral("a dictionary table needs at least one field"));
    Connection connection;
    connection.m_path = path;
    connection.m_db = engine::Open(path, engine::Mode::Create);
    QStringList columns;
    for (const QString &field : fields)
        columns << engine::QuoteName(field) + QStringLiteral(" TEXT");
    const QByteArray sql =
        QStringLiteral("create table data (%1)").arg(columns.join(QStringLiteral(", "))).toUtf8();
    try {
        engine::Execute(connection.handle(), sql.constData(), path);
    } catch (...) {
        // The connection is reset before the removal so that the handle is closed first; the error
        // is then rethrown unchanged.
        connection = Connection();
        QFile::remove(path);
        throw;
    }
    return connection;
}

} // namespace store
