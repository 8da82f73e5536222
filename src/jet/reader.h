// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a table of a Jet database safely: the file's header is checked here, then the rows are
// read by a separate reader process (augurdex-jet-read) with limits on its time and memory, and
// taken over a pipe in a stream that is checked strictly (rowstream.h). A file that crashes or
// hangs the reader, or makes it send anything inconsistent, is refused with a plain reason.

#include "table.h"

#include <QString>

#include <stdexcept>

namespace jet {

// Why a Jet file cannot be read; the reason is in plain words, without the file name.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const QString &reason);
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

struct ReaderLimits {
    // Wall-clock and processor time of the reader process; 0 takes a limit that grows with the
    // bytes the file takes on disk (budget.h).
    int timeoutMs = 0;
    // Address space of the reader process.
    qint64 memoryBytes = qint64(1) << 30;
};

// The reader program: $AUGURDEX_JET_READER when set (tests), otherwise augurdex-jet-read beside
// the running executable.
QString ReaderProgram();

// The iconv name of the code page that Jet 3 text is decoded from: $AUGURDEX_JET3_CODEPAGE when
// set (a number such as 936, or a name such as GBK), otherwise the code page the file's header
// names. A Jet 3 file keeps the code page of the machine that wrote it only there, and a
// machine that wrote Chinese text may still have stored 1252.
QByteArray Jet3Charset(quint16 headerCodePage);

// Reads the table `tableName` (letter case ignored) of the Jet file at `path`, rows in the file's
// own order. A file protected by a database password other than `password` is refused, as a
// driver given that password would refuse it; a file without one is read. Throws ReadError.
Table ReadTable(const QString &path, const QString &tableName, const QString &password,
                const ReaderLimits &limits = {});

} // namespace jet
