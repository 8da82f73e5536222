// SPDX-License-Identifier: GPL-3.0-or-later
// The merge's writes: files opened without following symbolic links, and the room for new rows.
#include "store.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace store {

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The plain file at the path, not followed if it is a symbolic link; throws with the reason
// when the path holds anything else.
Identity plainFileAt(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            throw StoreError(path, QStringLiteral("the file does not exist"));
        throw StoreError(path, QStringLiteral("the file cannot be examined: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (S_ISLNK(st.st_mode))
        throw StoreError(path,
                         QStringLiteral("the file is a symbolic link, which the merge never writes through"));
    if (!S_ISREG(st.st_mode))
        throw StoreError(path, QStringLiteral("not a file"));
    return Identity{st.st_dev, st.st_ino};
}

// The same file as found through a descriptor opened without following a link.
Identity openedWithoutFollowing(const QString &path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            throw StoreError(
                path, QStringLiteral("the file is a symbolic link, which the merge never writes through"));
        throw StoreError(path, QStringLiteral("the file cannot be opened: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!examined || !S_ISREG(st.st_mode))
        throw StoreError(path, QStringLiteral("not a file"));
    return Identity{st.st_dev, st.st_ino};
}

bool same(const Identity &a, const Identity &b) {
    return a.device == b.device && a.inode == b.inode;
}

const QString &swapped() {
    static const QString reason =
        QStringLiteral("the file was replaced while it was being opened; it was not written");
    return reason;
}

// One integer that a query returns, or `fallback` for no row or a null.
qint64 integerOf(sqlite3 *db, const char *sql, qint64 fallback, const QString &path) {
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    qint64 value = fallback;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            value = sqlite3_column_int64(stmt, 0);
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw StoreError(path, QStringLiteral("the file cannot be read (%1)").arg(message));
    return value;
}

} // namespace

bool IsSymbolicLink(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

Connection OpenForWriting(const QString &path) {
    // The engine resolves a link itself; the path is checked before and after it opened the file,
    // and the engine's own handle must still be the file at the path.
    const Identity before = plainFileAt(path);
    if (!same(openedWithoutFollowing(path), before))
        throw StoreError(path, swapped());
    Connection connection = OpenDictionary(path, Access::ReadWrite);
    if (sqlite3 *db = connection.handle()) {
        int moved = 1;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
            throw StoreError(path, swapped());
        sqlite3_busy_timeout(db, kWriterBusyMilliseconds);
    }
    if (!same(plainFileAt(path), before))
        throw StoreError(path, swapped());
    return connection;
}

QString AppendRoomProblem(Connection &connection, qint64 rows) {
    sqlite3 *db = connection.handle();
    if (!db || rows <= 0)
        return QString();
    constexpr qint64 last = std::numeric_limits<qint64>::max();
    const qint64 largest = integerOf(db, "select max(rowid) from data", 0, connection.path());
    qint64 top = largest;
    // The sequence of an AUTOINCREMENT table; the table sqlite_sequence exists only in a file that
    // has one.
    const qint64 sequenceTables =
        integerOf(db, "select count(*) from sqlite_schema where type = 'table' and name = 'sqlite_sequence'",
                  0, connection.path());
    if (sequenceTables > 0) {
        const qint64 sequence =
            integerOf(db, "select max(seq) from sqlite_sequence where name = 'data' collate nocase", 0,
                      connection.path());
        if (sequence == last)
            return QStringLiteral(
                       "the file is damaged for merging: its table's row number sequence has reached "
                       "its largest value (%1), so it takes no more rows")
                .arg(last);
        top = std::max(top, sequence);
    }
    if (largest == last)
        return QStringLiteral(
                   "the file is damaged for merging: a row has the largest row number (%1), so new "
                   "rows would go to random row numbers and lose their order")
            .arg(last);
    if (top > last - rows)
        return QStringLiteral("the file is damaged for merging: its row numbers are at %1, too close to the "
                              "largest (%2) for %3 more rows in order")
            .arg(top)
            .arg(last)
            .arg(rows);
    return QString();
}

} // namespace store
