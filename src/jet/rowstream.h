// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stream in which the Jet reader process hands a table to the program, over a pipe:
//
//   "AJRS" 0x01                          magic and version
//   'F' u32 n, n x (u32 bytes, UTF-16LE)  the field names, once, first
//   'R' per field: u32 bytes or 0xffffffff for null, then UTF-16LE    one row
//   'E' u64 rows                          the end, with the number of rows sent
//   'X' u32 bytes, UTF-8                  instead of the rest: why the reader refused the file
//
// Integers are little-endian. The program trusts nothing in it: a stream that is cut short, has
// a record out of place, a length that does not fit or bytes after its end is broken.

#include "table.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <limits>
#include <vector>

namespace jet {

class RowStreamWriter {
public:
    // `sink` takes the bytes and returns false when they cannot be delivered.
    explicit RowStreamWriter(std::function<bool(const char *, qsizetype)> sink);
    bool fields(const QStringList &names);
    // `nulls` marks the null cells; their text is not sent.
    bool row(const QStringList &cells, const std::vector<bool> &nulls);
    bool end(qint64 rows);
    bool failure(const QString &reason);
    bool flush();

private:
    void putUint32(quint32 value);
    void putText(const QString &text);
    bool maybeFlush();

    std::function<bool(const char *, qsizetype)> m_sink;
    QByteArray m_buffer;
};

class RowStreamParser {
public:
    // The table may hold at most `maxLoad` cells and characters of text together; a stream that
    // sends more is broken.
    explicit RowStreamParser(qint64 maxLoad = std::numeric_limits<qint64>::max());

    // Takes the next bytes of the stream; false once the stream is broken (see error()).
    bool feed(QByteArrayView bytes);
    // True once the end record, or the reader's refusal, was read.
    bool finished() const { return m_state == State::Done; }
    // Why the stream is broken; empty while it is not.
    const QString &error() const { return m_error; }
    // The reader's own reason for refusing the file, when it sent one.
    const QString &refusal() const { return m_refusal; }
    bool refused() const { return m_refused; }
    // The table read; only complete once finished() without a refusal.
    Table takeTable() { return std::move(m_table); }

private:
    enum class State { Magic, Fields, Rows, Done, Broken };
    // Parses one record from the front of the pending bytes: 1 done, 0 needs more bytes, -1 broken.
    int parseOne();
    bool fail(const QString &reason);
    int broken(const QString &reason);

    qint64 m_maxLoad;
    State m_state = State::Magic;
    QByteArray m_pending;
    qsizetype m_offset = 0;
    Table m_table;
    QString m_error;
    QString m_refusal;
    bool m_refused = false;
};

} // namespace jet
