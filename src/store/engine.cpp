// SPDX-License-Identifier: GPL-3.0-or-later
// The engine under the program's own files: opening a file with the key and the defences, the
// check of its header, the roll-back of an interrupted merge, and the engine's words turned into
// the store's. The check of the schema is in schema.cpp.
#include "engine.h"

#include "cipher.h"
#include "logging.h"
#include "pagecipher.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <sqlite3.h>

#include <cstring>

namespace store::engine {

namespace {

// SQLCipher logs every failed decryption on stderr. A file that is not one of ours is an ordinary
// event here, reported to the user with its reason, so the engine's own log is silenced. Its level
// only holds once the cipher is initialised, which the first key does.
void silenceEngineLog() {
    static const bool silenced = [] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            sqlite3_exec(db, "PRAGMA key = 'log'; PRAGMA cipher_log_level = NONE;", nullptr, nullptr,
                         nullptr);
        }
        sqlite3_close(db);
        return true;
    }();
    Q_UNUSED(silenced);
}

// SQLite's settings for files whose every byte may have been chosen by an attacker: no writes to
// the schema, no functions with side effects called from it, no views or triggers run, cells
// checked as they are read, and limits that fit dictionary data.
void applyDefences(sqlite3 *db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 200);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 10);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 100000);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 250);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
}

} // namespace

// Text the engine hands over, decoded exactly. QString::fromUtf8 and a plain decoder drop a U+FEFF
// at the start of their input as a byte-order mark; in a field name or a value it is a character.
QString DecodeUtf8(const char *text, qsizetype bytes) {
    if (!text)
        return {};
    if (bytes < 0)
        bytes = qsizetype(std::strlen(text));
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text, bytes));
}

QString LastMessage(sqlite3 *db) {
    return db ? DecodeUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Plain words for what SQLite reports when the bytes are not one of our files.
QString FailureReason(int code, const QString &engineMessage) {
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return QStringLiteral("not a dictionary file, damaged, or protected with another password");
    case SQLITE_CORRUPT:
        return QStringLiteral("the file is damaged (%1)").arg(engineMessage);
    case SQLITE_CANTOPEN:
        return QStringLiteral("the file cannot be opened");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("permission denied");
    case SQLITE_TOOBIG:
        return QStringLiteral("a value or row in the file is larger than a dictionary may hold (%1 MiB)")
            .arg(kMaxValueBytes >> 20);
    default:
        return engineMessage;
    }
}

void Execute(sqlite3 *db, const char *sql, const QString &path) {
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? DecodeUtf8(error) : LastMessage(db);
        sqlite3_free(error);
        throw StoreError(path, FailureReason(rc, message));
    }
}

QString QuoteName(const QString &name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Binds text as UTF-8, the encoding of the program's files. The engine takes a U+FEFF or U+FFFE at
// the start of UTF-16 input for a byte-order mark: it would drop the one and read the rest of the
// value with its bytes swapped after the other.
void BindText(sqlite3_stmt *stmt, int index, const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

// Reads one text column of the current row.
QString ColumnText(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return DecodeUtf8(text, text ? sqlite3_column_bytes(stmt, column) : 0);
}

Mode ModeFor(Access access) {
    switch (access) {
    case Access::ReadOnly:
        return Mode::ReadOnly;
    case Access::Immutable:
        return Mode::Immutable;
    case Access::ReadWrite:
        break;
    }
    return Mode::ReadWrite;
}

// Opens the database handle, applies the defences and the key; throws with the reason on failure.
std::shared_ptr<sqlite3> Open(const QString &path, Mode mode) {
    silenceEngineLog();
    int flags = SQLITE_OPEN_READONLY;
    QByteArray name = QFile::encodeName(path);
    if (mode == Mode::ReadWrite || mode == Mode::Create) {
        flags = SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
    } else if (mode == Mode::Immutable) {
        // Every character that means something in a URI is escaped, so no part of the name can
        // add a parameter.
        flags |= SQLITE_OPEN_URI;
        name = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
    }
    sqlite3 *db = nullptr;
    // A connection is used by one thread at a time, so SQLite's own locking per call is not needed.
    const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = FailureReason(rc, LastMessage(db));
        sqlite3_close(db);
        throw StoreError(path, reason);
    }
    // close_v2 lets statements still being finalised outlive the handle.
    std::shared_ptr<sqlite3> handle(db, [](sqlite3 *p) { sqlite3_close_v2(p); });
    applyDefences(db);
    // A merge's commit holds the file for a moment; a reader waits that out rather than report
    // the dictionary as unreadable. Readers run off the window's thread, so the wait holds nothing.
    if (mode == Mode::ReadOnly)
        sqlite3_busy_timeout(db, kReaderBusyMilliseconds);
    Execute(db, KeyStatements().constData(), path);
    Execute(db, "PRAGMA cell_size_check = ON;", path);
    return handle;
}

// What the header states is checked before the engine reads the file.
void CheckHeader(const QString &path) {
    const QByteArray header = cipher::AuthenticHeader(path);
    if (header.isEmpty())
        return; // not one of ours, or damaged: the engine tells which
    // A reader would create the log and its shared-memory file beside the file, and an immutable one
    // would read the file without its log. A dictionary file never keeps one.
    if (header.at(2) == 2 || header.at(3) == 2) {
        throw StoreError(
            path, QStringLiteral("the file keeps a write-ahead log, which a dictionary file never does"));
    }
    // The engine takes the page size and the reserved bytes from the header, the cipher from the
    // key statements: another page size (only a crafted file states one) makes the engine read and
    // write past its page buffers, and fewer reserved bytes than the cipher's put the page's content
    // where the cipher keeps its IV and HMAC. The engine that wrote a file may reserve more (ours: 80).
    const int pageSize = uchar(header.at(0)) << 8 | uchar(header.at(1)) << 16;
    const int reserved = uchar(header.at(4));
    if (pageSize != cipher::kPageSize || reserved < cipher::kReserveBytes) {
        throw StoreError(
            path, QStringLiteral("the file is damaged (its header states %1-byte pages with %2 reserved "
                                 "bytes; a dictionary file has %3-byte pages with at least %4)")
                      .arg(pageSize)
                      .arg(reserved)
                      .arg(cipher::kPageSize)
                      .arg(cipher::kReserveBytes));
    }
}

// A journal left beside a file by a merge that was cut short (a crash, a power cut) must be rolled
// back before the file reads consistently, and only a writer can do that. The merge is the only
// writer, so the journal is rolled back here, by a short read-write open of the program's own
// file, before a reader opens it.
void RollBackInterruptedMerge(const QString &path, const QFileInfo &info) {
    const QFileInfo journal(path + QStringLiteral("-journal"));
    if (!info.isWritable() || !journal.isFile() || journal.isSymLink() || journal.size() == 0)
        return;
    try {
        const std::shared_ptr<sqlite3> db = Open(path, Mode::ReadWrite);
        Execute(db.get(), "select count(*) from sqlite_schema;", path);
    } catch (const StoreError &error) {
        // The reader that follows reports the file.
        qCDebug(lcStore).noquote() << "an interrupted merge was not rolled back:" << error.message();
    }
}

} // namespace store::engine
