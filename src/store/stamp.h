// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stamp of a dictionary file: what tells one version of the file from another without
// reading its rows.

#include "connection.h"

#include <QByteArray>
#include <QtGlobal>

namespace store {

// One file as the system describes it (stat); all zero for a file that is not there.
struct FileState {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    quint32 mode = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    // The status change time: set by the system on every write, rename, chmod or time change,
    // and never set back by a program.
    qint64 changed = 0;

    bool operator==(const FileState &other) const;
    bool operator!=(const FileState &other) const { return !(*this == other); }
};

// What tells one version of a dictionary file from another without reading its rows: the file's
// identity and times, those of the engine's journal and write-ahead log beside it, and its first
// page as stored. The engine counts every commit in the first page, and SQLCipher writes each page
// with a fresh random IV, so the stored first page of one of the program's files changes with
// every commit (the counter itself is encrypted, and PRAGMA data_version only counts what one
// connection saw). Another file, even a copy of the same rows, has another salt and so another
// first page. A Jet file's first page is its header. A write that keeps the size, the first page
// and, within one tick of the file system's clock, the times goes unseen: see KeyCache.
struct FileStamp {
    FileState file;
    FileState journal; // <file>-journal
    FileState wal;     // <file>-wal
    QByteArray firstPage;
    // False when the file could not be examined; such a stamp equals no other.
    bool valid = false;

    // The latest status change of the file, its journal and its log, in nanoseconds since the epoch.
    qint64 lastChange() const;
    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The stamp of the file an open connection reads, taken now. For the program's own files the
// first page is read through the connection's own file handle, so it belongs to the file whose
// rows the connection reads, even when the name was given to another file since it was opened.
FileStamp Stamp(const Connection &connection);

// The stamp of the file at `path` as it stands now, taken without opening it as a dictionary: the
// file is examined through a plain handle of its own, so the first page and the identity belong
// to one file. For a file that has not changed it equals the stamp a connection to it gives; a
// file that is not there, not a plain file or cannot be read gives an invalid stamp. What tells a
// reader that rows kept from an earlier read still stand, for the price of a few system calls.
FileStamp Stamp(const QString &path);

} // namespace store
