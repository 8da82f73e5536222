// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading one table of a Jet database with libmdb. Only the reader process runs this: libmdb was
// not made for hostile files, so the program keeps it out of its own process (see reader.h).

#include <QByteArray>
#include <QString>

namespace jet {

class RowStreamWriter;

// Reads the table `tableName` (letter case ignored) of the Jet 3 or Jet 4 database at `path` and
// writes its field names and rows to `out`, in the file's own row order: data pages in page
// order, rows in slot order, a row moved to another page read where it was first stored. Every
// value is sent as text, a null as null. Jet 3 text is decoded from `jet3Charset` (an iconv
// name). Returns false with the reason when the file cannot be read; nothing has been written
// to `out` but whole rows then.
bool ReadWithLibmdb(const QString &path, const QString &tableName, const QByteArray &jet3Charset,
                    RowStreamWriter &out, QString *problem);

} // namespace jet
