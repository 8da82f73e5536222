// SPDX-License-Identifier: GPL-3.0-or-later
// The stamp of a dictionary file: the file's identity and times, those of the journal and the log
// beside it, and its first page as stored.
#include "stamp.h"

#include "pagecipher.h"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace store {

namespace {

// The header page of a Jet file is 2 KiB (Jet 3) or 4 KiB (Jet 4).
constexpr int kJetFirstPageBytes = 4096;
// A stamp taken by path reads as much as either kind of file's stamp holds.
static_assert(kJetFirstPageBytes == cipher::kPageSize);

qint64 nanoseconds(const timespec &time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileState stateOf(const struct stat &st) {
    FileState state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mode = st.st_mode;
    state.modified = nanoseconds(st.st_mtim);
    state.changed = nanoseconds(st.st_ctim);
    return state;
}

FileState stateOf(const QByteArray &name) {
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return {};
    return stateOf(st);
}

// The first page as stored, read through the connection's own handle of the file: below the
// cipher, so the bytes are those on disk.
QByteArray storedFirstPage(sqlite3 *db) {
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return {};
    QByteArray page(cipher::kPageSize, Qt::Uninitialized);
    if (file->pMethods->xRead(file, page.data(), cipher::kPageSize, 0) != SQLITE_OK)
        return {};
    return page;
}

// The file's state and first page (up to kJetFirstPageBytes) through a plain handle of its own,
// into `stamp`; nothing for a file that cannot be opened or is not a plain file.
void plainStamp(const QByteArray &name, FileStamp &stamp) {
    // Not blocking: the name may have been given to a pipe.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        stamp.file = stateOf(st);
        QByteArray page(kJetFirstPageBytes, Qt::Uninitialized);
        const ssize_t read = ::pread(fd, page.data(), size_t(page.size()), 0);
        if (read > 0)
            stamp.firstPage = page.left(read);
    }
    ::close(fd);
}

} // namespace

bool FileState::operator==(const FileState &other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           mode == other.mode && modified == other.modified && changed == other.changed;
}

qint64 FileStamp::lastChange() const {
    return std::max({file.changed, journal.changed, wal.changed});
}

bool FileStamp::operator==(const FileStamp &other) const {
    return valid && other.valid && file == other.file && journal == other.journal && wal == other.wal &&
           firstPage == other.firstPage;
}

FileStamp Stamp(const Connection &connection) {
    FileStamp stamp;
    const QByteArray name = QFile::encodeName(connection.path());
    if (sqlite3 *db = connection.handle()) {
        stamp.file = stateOf(name);
        stamp.journal = stateOf(name + "-journal");
        stamp.wal = stateOf(name + "-wal");
        stamp.firstPage = storedFirstPage(db);
    } else if (connection.isJet()) {
        plainStamp(name, stamp);
    }
    stamp.valid = stamp.file.exists && !stamp.firstPage.isEmpty();
    return stamp;
}

FileStamp Stamp(const QString &path) {
    FileStamp stamp;
    const QByteArray name = QFile::encodeName(path);
    plainStamp(name, stamp);
    if (stamp.firstPage.size() == cipher::kPageSize) {
        // What a connection's stamp holds besides; a Jet file has neither.
        stamp.journal = stateOf(name + "-journal");
        stamp.wal = stateOf(name + "-wal");
    }
    stamp.valid = stamp.file.exists && !stamp.firstPage.isEmpty();
    return stamp;
}

} // namespace store
