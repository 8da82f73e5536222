// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Large program folders for benchmarks: a catalogue, many big dictionaries and the template,
// made from a fixed seed so that every run measures the same bytes.

#include <QString>
#include <QStringList>

namespace benchdata {

// The large folder the benchmarks share: 20 dictionaries of 50,000 rows, 1,000,000 keys in all.
constexpr int kDictionaries = 20;
constexpr int kRows = 50000;

// Display names of the generated dictionaries, in catalogue order ("Bench 01", "Bench 02", ...).
QStringList dictionaryNames(int dictionaries);

// True when dir already holds the complete data for these sizes.
bool isComplete(const QString &dir, int dictionaries, int rows);

// Fills dir (made when absent) with the catalogue, `dictionaries` dictionary files of `rows` rows
// each and the empty template. Keys are 2 to 40 characters of mixed case, some with blanks;
// links are about 60 characters. Does nothing when the folder is already complete.
void makeProgramFolder(const QString &dir, int dictionaries = kDictionaries, int rows = kRows);

// The engine's own read of the dictionaries: every cell of every row of each file, keyed and
// opened as the program opens them, with none of the program's work. Returns the bytes read, or
// -1 with `error` set when a file cannot be read.
qint64 rawRead(const QString &dir, const QStringList &names, QString &error);

} // namespace benchdata
