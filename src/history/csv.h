// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Comma-separated values as spreadsheets and flash-card programs read and write them: fields
// separated by commas, records by CRLF, a field quoted when it holds a comma, a quote, a line
// break or spaces at its ends, and a quote inside a quoted field doubled.
namespace history::csv {

// One record as a line, ending in CRLF.
QByteArray Record(const QStringList &fields);

// The records of a file read back, or the reason and the line it stops at.
struct Table {
    QList<QStringList> records;
    QList<int> lines; // the line on which each record starts, counting from 1
    QString error;    // empty when the whole file was read
    int errorLine = 0;
};

// Reads UTF-8 text (a byte-order mark at the start is skipped). Refuses text that is not UTF-8,
// a quote inside an unquoted field, text after a closing quote, and a quoted field left open.
// Line breaks may be CRLF or LF; a final line break is optional. Blank lines are skipped.
Table Read(const QByteArray &bytes);

} // namespace history::csv
