// SPDX-License-Identifier: GPL-3.0-or-later
#include "benchdata.h"

#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace benchdata {

namespace {

// The fixed seed each dictionary's generator starts from, plus the dictionary's index, so
// dictionary d gets the same random sequence and so the same rows on every run.
constexpr quint32 kSeed = 20261212;
const QString kMarker = QStringLiteral("bench-data.txt");

// The text holds both sizes, so a folder made for other sizes fails the comparison in isComplete
// and is made again.
QString markerText(int dictionaries, int rows) {
    return QStringLiteral("augurdex bench data v1: %1 dictionaries of %2 rows\n").arg(dictionaries).arg(rows);
}

QString makeWord(QRandomGenerator &random) {
    const int length = 1 + int(random.bounded(9));
    // Style 0 to 5 capitalises the first letter (6 words in 10), 8 makes every letter upper case,
    // 9 picks each letter's case at random, and 6 and 7 set no upper case, so those words are all
    // lower case.
    const int style = int(random.bounded(10));
    QString word;
    for (int i = 0; i < length; ++i) {
        bool upper = false;
        if (style < 6)
            upper = i == 0; // Capitalised
        else if (style == 8)
            upper = true; // UPPER
        else if (style == 9)
            upper = random.bounded(2) == 0; // mIxEd
        // Each letter is 'A' or 'a' plus 0 to 25.
        word += QChar((upper ? 'A' : 'a') + int(random.bounded(26)));
    }
    return word;
}

// 2 to 40 characters: words separated by blanks, now and then a blank at the end.
QString makeKey(QRandomGenerator &random) {
    // bounded(39) gives 0 to 38, so the key is 2 to 40 characters long.
    const int length = 2 + int(random.bounded(39));
    QString key;
    // Words are added until the key reaches the length, and then the last word is cut: for length
    // 5, the words "Ab" and "Cdef" give "Ab Cdef", which is cut to "Ab Cd".
    while (key.size() < length) {
        if (!key.isEmpty())
            key += QLatin1Char(' ');
        key += makeWord(random);
    }
    key.truncate(length);
    // About one key in 50 gets a blank as its last character; any other key that a cut left ending
    // in a blank gets 'e' there instead, so "Ab " becomes "Abe".
    const bool trailingBlank = random.bounded(50) == 0;
    if (key.endsWith(QLatin1Char(' ')) && !trailingBlank)
        key[length - 1] = QLatin1Char('e');
    else if (trailingBlank)
        key[length - 1] = QLatin1Char(' ');
    return key;
}

// About 60 characters: an encyclopedia-style address made from the key.
QString makeLink(QRandomGenerator &random, const QString &key, int row) {
    // The prefix is 38 characters, so the key "Ab Cd" gives 43; trimmed() keeps a key's trailing
    // blank out of the link.
    QString link = QStringLiteral("https://encyclopedia.example.org/wiki/") + key.trimmed();
    link.replace(QLatin1Char(' '), QLatin1Char('_'));
    // The target is 55 to 65 characters. A shorter link gets "_(row)" and is then padded with 'x';
    // a longer one, from a long key, is only cut.
    const int length = 55 + int(random.bounded(11));
    if (link.size() < length)
        link += QStringLiteral("_(%1)").arg(row);
    while (link.size() < length)
        link += QLatin1Char('x');
    link.truncate(length);
    return link;
}

// Any older file is removed first, and all rows go in within one transaction that is committed
// after fill returns.
void writeFile(const QString &path, const QStringList &fields,
               const std::function<void(store::Recordset &)> &fill) {
    QFile::remove(path);
    store::Connection connection = store::CreateDictionary(path, fields);
    store::Recordset records = store::OpenRecords(connection);
    connection.beginTransaction();
    fill(records);
    connection.commit();
}

} // namespace

QStringList dictionaryNames(int dictionaries) {
    QStringList names;
    for (int i = 1; i <= dictionaries; ++i)
        names << QStringLiteral("Bench %1").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

// Only the marker's text and the existence of each file are checked, not the rows inside the
// files.
bool isComplete(const QString &dir, int dictionaries, int rows) {
    QFile marker(QDir(dir).filePath(kMarker));
    if (!marker.open(QIODevice::ReadOnly) ||
        QString::fromUtf8(marker.readAll()) != markerText(dictionaries, rows))
        return false;
    if (!store::IsPlainFile(store::CataloguePath(dir)) || !store::IsPlainFile(store::TemplatePath(dir)))
        return false;
    for (const QString &name : dictionaryNames(dictionaries)) {
        if (!store::IsPlainFile(store::DictionaryPath(dir, name)))
            return false;
    }
    return true;
}

void makeProgramFolder(const QString &dir, int dictionaries, int rows) {
    if (isComplete(dir, dictionaries, rows))
        return;
    QDir().mkpath(dir);
    // The marker goes last, so an interrupted run is made again next time.
    QFile::remove(QDir(dir).filePath(kMarker));

    const QStringList names = dictionaryNames(dictionaries);
    for (int d = 0; d < names.size(); ++d) {
        const QString lower = names.at(d).toLower();
        // Seeding per dictionary makes each file's rows depend only on its index and the row
        // count.
        QRandomGenerator random(kSeed + quint32(d));
        writeFile(store::DictionaryPath(dir, names.at(d)), {"names", "Key", "Link"},
                  [&](store::Recordset &records) {
                      for (int row = 0; row < rows; ++row) {
                          const QString key = makeKey(random);
                          records.AddNew();
                          // Every row's names field holds the dictionary's name in lower case.
                          records.setField(u"names", lower);
                          records.setField(u"Key", key);
                          records.setField(u"Link", makeLink(random, key, row));
                          records.Update();
                      }
                  });
    }
    // The catalogue lists each dictionary under its display name, with the lower-case name plus
    // ".dll" as its Database field.
    writeFile(store::CataloguePath(dir), {"names", "Database"}, [&](store::Recordset &records) {
        for (const QString &name : names) {
            records.AddNew();
            records.setField(u"names", name);
            records.setField(u"Database", name.toLower() + QStringLiteral(".dll"));
            records.Update();
        }
    });
    // The template gets the dictionaries' fields and no rows.
    writeFile(store::TemplatePath(dir), {"names", "Key", "Link"}, [](store::Recordset &) {});

    QFile marker(QDir(dir).filePath(kMarker));
    // If the marker cannot be written, isComplete is false and the next run makes the folder
    // again.
    if (marker.open(QIODevice::WriteOnly))
        marker.write(markerText(dictionaries, rows).toUtf8());
}

qint64 rawRead(const QString &dir, const QStringList &names, QString &error) {
    const QByteArray statements = store::KeyStatements();
    qint64 bytes = 0;
    for (const QString &name : names) {
        sqlite3 *db = nullptr;
        // Each file is opened read-only, and the store's key statements are run on it before any
        // row is read.
        sqlite3_open_v2(QFile::encodeName(store::DictionaryPath(dir, name)).constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, statements.constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        // A failed prepare ends the whole read at that file with -1, so the bytes of files read
        // before it are not returned.
        if (sqlite3_prepare_v2(db, "select * from data", -1, &stmt, nullptr) != SQLITE_OK) {
            error = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            return -1;
        }
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // Calling sqlite3_column_text before sqlite3_column_bytes makes the count the
                // length of the cell's UTF-8 text; a NULL cell adds 0.
                sqlite3_column_text(stmt, c);
                bytes += sqlite3_column_bytes(stmt, c);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    return bytes;
}

} // namespace benchdata
