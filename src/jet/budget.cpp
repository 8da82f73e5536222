// SPDX-License-Identifier: GPL-3.0-or-later
#include "budget.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace jet {

namespace {

// A dictionary of 10 MB reads in well under a second; a small file gets a few seconds, whatever
// it claims to be, and nothing gets more than ten minutes.
constexpr qint64 kTimeFloorMs = 5000;
constexpr qint64 kTimePerMiBMs = 1000;
constexpr qint64 kTimeCapMs = 10 * 60 * 1000;

// Every cell and character of a table comes from bytes of the file. The densest field, a yes/no,
// is a bit of a row's null mask: a row of 255 of them reads as about 14 cells and characters per
// byte. A reader that sends far more was made to repeat itself (a row or a memo's pages pointed
// to over and over) and would fill the program's memory from a small file.
constexpr qint64 kLoadPerByte = 32;
constexpr qint64 kLoadAllowance = qint64(1) << 20;

// A table's walk names each page at most once, so a genuine file names no more pages than it
// holds. The slack is for file systems that compress (the blocks then count fewer bytes than the
// pages hold; mostly empty Jet pages compress well), the floor for the smallest files.
constexpr qint64 kVisitsPerStoredPage = 64;
constexpr qint64 kVisitsFloor = 4096;

} // namespace

qint64 StoredBytes(qint64 apparentSize, qint64 blocks) {
    if (apparentSize <= 0)
        return 0;
    if (blocks <= 0)
        return apparentSize;
    // Blocks round up to the file system's block size, and space reserved past the end counts
    // too; neither is worth more than the file's own bytes.
    return blocks >= apparentSize / 512 ? apparentSize : blocks * 512;
}

qint64 StoredBytes(const QString &path) {
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return StoredBytes(qint64(info.st_size), qint64(info.st_blocks));
}

ReadBudget BudgetFor(qint64 storedBytes, int pageSize) {
    const qint64 stored = std::max<qint64>(storedBytes, 0);
    ReadBudget budget;
    budget.timeoutMs = int(std::min(kTimeFloorMs + stored / (1 << 20) * kTimePerMiBMs, kTimeCapMs));
    budget.maxLoad = stored * kLoadPerByte + kLoadAllowance;
    budget.pageVisits = (pageSize > 0 ? stored / pageSize : stored) * kVisitsPerStoredPage + kVisitsFloor;
    return budget;
}

} // namespace jet
