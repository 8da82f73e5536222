// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builders of real dictionary files for tests.

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class QAbstractItemModel;

namespace fixtures {

// One row of a dictionary or update file; std::nullopt stores a database null.
struct Row {
    std::optional<QString> names;
    std::optional<QString> key;
    std::optional<QString> link;
};

// Writes a file with table data(names, Key, Link) holding the rows in order.
void writeRows(const QString &path, const QVector<Row> &rows);
// A dictionary file for `name` in the program folder, with the given keys; each link is
// "https://example.test/<name>/<key>" unless links are given.
void writeDictionary(const QString &programDir, const QString &name, const QStringList &keys,
                     const QStringList &links = {});
// The catalogue with one row per name (names, Database); a null name is stored as null.
void writeCatalogue(const QString &programDir, const QVector<std::optional<QString>> &names);
// The empty template "clone.dll".
void writeTemplate(const QString &programDir);
// Runs SQL on a file (made when absent) keyed as the program keys its files, through the engine
// alone: none of the program's checks or defences apply, so a test can craft any file an attacker
// could. Returns the engine's error message, or an empty text on success.
QString runWithKey(const QString &path, const QByteArray &sql);
// The first column's text of every row of a view's model, in order, as stored (the edit role):
// the keys a list holds, without the escapes of their display.
QStringList modelRows(const QAbstractItemModel *model);
// Writes `bytes` at `offset` into the plaintext of page `page` (from 1) of a file keyed as the program
// keys its files, then encrypts and signs the page again, as anyone holding the program's key can:
// the engine reads the changed page as authentic. Returns false, changing nothing, when the page
// does not decrypt (no such page, another key, another page size).
bool editPage(const QString &path, int page, int offset, const QByteArray &bytes);
// Keys of a file, in record-set order.
QStringList readKeys(const QString &path);
// Whole rows (names, Key, Link as text) of a file, in record-set order.
QVector<QStringList> readRows(const QString &path);

// The Jet test files in tests/data/jet (LICENSES.txt there says where each comes from): the path
// of one, or an empty text when the folder is absent (a source tree cut down by hand). Tests copy what they
// change into a temporary folder; the files themselves stay read-only.
QString jetFixture(const QString &name);
// The QSKIP message for an absent fixture folder.
inline constexpr char kNoJetFixtures[] = "the Jet test files are absent (tests/data/jet); skipped";

} // namespace fixtures
