// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What reading one Jet file may cost: the reader process's processor and wall-clock time, the
// pages its walk of a table may visit and the cells and text it may send. Each grows with the
// bytes the file takes on disk, not with the size it claims: a file with holes (a few pages of a
// real database stretched to gigabytes with ftruncate) earns nothing for them, so a small file
// is refused within seconds whatever its apparent size.

#include <QString>

namespace jet {

// The bytes the file at `path` takes on disk: its allocated blocks, at most its apparent size.
// A file system that reports no blocks for a non-empty file (some network and FUSE ones) is
// taken at its apparent size. -1 when the file cannot be looked at.
qint64 StoredBytes(const QString &path);
// The same from a file's apparent size and its count of 512-byte blocks (st_blocks).
qint64 StoredBytes(qint64 apparentSize, qint64 blocks);

struct ReadBudget {
    // Wall-clock time the program waits for the reader, and the processor time the reader gets.
    int timeoutMs = 0;
    // Cells and characters of text the reader may send.
    qint64 maxLoad = 0;
    // Pages the reader's walk of the table may visit; every page the table's page map names, or
    // every page of the file when the map is of an unknown kind.
    qint64 pageVisits = 0;
};

// The budget of a file that takes `storedBytes` on disk, with pages of `pageSize` bytes.
ReadBudget BudgetFor(qint64 storedBytes, int pageSize);

} // namespace jet
