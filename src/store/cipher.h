// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every dictionary file is keyed with, and the engine that reads them.

#include <QByteArray>
#include <QString>

namespace store {

// The hex raw key the program opens files with.
QByteArray RawKeyHex();

// The statements that open a dictionary file after sqlite3_open, in this order: the raw key, the
// cipher's compatibility settings, the page size; one statement per line. The sqlcipher shell
// opens a file with the same statements.
QByteArray KeyStatements();

// The linked engine, e.g. "SQLCipher 4.6.1 community (SQLite 3.46.1)".
QString EngineVersion();

} // namespace store
