// SPDX-License-Identifier: GPL-3.0-or-later
#include "codepoints.h"
#include "files.h"
#include "fixtures.h"
#include "store/logging.h"
#include "store/pagecipher.h"
#include "store/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

using fixtures::Row;

Q_DECLARE_METATYPE(store::Access)
Q_DECLARE_METATYPE(store::cipher::Digest)

namespace {

using codepoints::fromCodePoints;
using files::fileHash;
using files::writeBytes;

// Writes a database with SQLCipher's own interface: keyPragma empty makes a plain SQLite file.
void writeForeignDatabase(const QString &path, const QByteArray &keyPragma, const QByteArray &sql) {
    // A failed QCOMPARE or QVERIFY returns from this void helper at once, so the caller should
    // check QTest::currentTestFailed() if it must stop too; each later step runs only while the
    // earlier ones passed.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
             SQLITE_OK);
    if (!keyPragma.isEmpty())
        QCOMPARE(sqlite3_exec(db, keyPragma.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    char *error = nullptr;
    // The statement text may hold several statements separated by semicolons; sqlite3_exec runs
    // them in turn and stops at the first error, whose text lands in error.
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    // The message is copied into a QString before sqlite3_free releases the engine's buffer, so
    // the failure text stays readable for QVERIFY2 below.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Builds count rows that are all different and fairly long: the Link is the numbered URL plus 60
// 'x' characters, so a few thousand rows spread over many 4096-byte pages.
QVector<Row> manyRows(int count) {
    QVector<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.append(Row{QStringLiteral("tarot"), QStringLiteral("Key %1").arg(i),
                        QStringLiteral("https://example.test/%1/").arg(i) + QString(60, QLatin1Char('x'))});
    return rows;
}

// The bytes the engine holds for a cell, through the program's own open of the file.
QByteArray storedBytes(store::Connection &connection, int rowid, const char *field) {
    // Casting to blob makes the engine hand back the stored bytes as they are, with no text
    // conversion, so the caller sees the exact UTF-8 the file holds. The field name is put in
    // double quotes as an identifier.
    const QByteArray sql = QByteArray("select cast(\"") + field +
                           "\" as blob) from data where rowid = " + QByteArray::number(rowid);
    sqlite3_stmt *stmt = nullptr;
    QByteArray bytes;
    // If the statement cannot be prepared or the row does not exist, bytes stays empty, and the
    // caller's comparison against the expected UTF-8 fails instead of crashing.
    if (sqlite3_prepare_v2(connection.handle(), sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)),
                           sqlite3_column_bytes(stmt, 0));
    }
    // sqlite3_finalize accepts a null statement, so it runs on every path, including a failed
    // prepare.
    sqlite3_finalize(stmt);
    return bytes;
}

} // namespace

// Each private slot is one Qt Test case; a slot whose name ends in _data supplies the rows that
// the slot of the same name without the suffix runs once per row.
class TestStore final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function, so each case works in its own fresh temporary
    // folder and files from earlier cases never leak in.
    void init();

    void rowsComeInInsertionOrder();
    void fieldNamesIgnoreCase_data();
    void fieldNamesIgnoreCase();
    void extraFieldsAreKept();
    void emptyTableVisitsNothing();
    void nullAndEmptyAreTold();
    void addedRowsPersistAcrossReopen();
    void recordsetOutlivesItsConnection();
    void recordsetsKeepTheirOwnText();
    void failedUpdateLeavesRecordsetUnchanged();
    void unknownFieldAndQueryFail();
    void textRoundTrips_data();
    void textRoundTrips();
    void fieldNamesKeepEveryCharacter();

    void openFailures_data();
    void openFailures();

    void fileNamesAreLowerCase_data();
    void fileNamesAreLowerCase();
    void mixedCaseFileIsNotFound();
    void plainFileCheck();

    void readingNeverChangesTheFile();
    void stampsTellVersionsApart();
    void stampByPathIsTheOpenFilesStamp_data();
    void stampByPathIsTheOpenFilesStamp();
    void scanStopsEarly();
    void loadsOnlyTheFieldsAsked();

    void filesOfEarlierBuildsOpen();
    void readersCreateNothingBesideTheFile_data();
    void readersCreateNothingBesideTheFile();
    void costlySchemasAreRefused_data();
    void costlySchemasAreRefused();
    void ordinaryIndexesAndCollationsOpen_data();
    void ordinaryIndexesAndCollationsOpen();
    void craftedHeadersAreRefused_data();
    void craftedHeadersAreRefused();
    void tablesReadingBeyondTheirFileAreRefused_data();
    void tablesReadingBeyondTheirFileAreRefused();
    void printableEscapesLineBreaks_data();
    void printableEscapesLineBreaks();

    void keyDerivation_data();
    void keyDerivation();
    void keyIsTheOneEveryBuildUsed();
    void passedOverFailuresAreLogged();

private:
    // Held by pointer so init can replace it; resetting the unique_ptr destroys the previous
    // QTemporaryDir, which removes its folder and everything the earlier case wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Every file a test makes is placed inside the current temporary folder through this helper.
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestStore::init() {
    // The old folder is deleted when the new QTemporaryDir replaces it here, before the next case
    // starts.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStore::rowsComeInInsertionOrder() {
    const QString file = path("tarot.dll");
    // Two rows share the key "The Tower", so the test also shows that duplicate keys are kept as
    // separate rows and not merged.
    fixtures::writeRows(file, {{"tarot", "The Tower", "l1"},
                               {"tarot", "Ace of Cups", "l2"},
                               {"tarot", "The Tower", "l3"},
                               {"tarot", "Death", "l4"}});

    store::Connection connection = store::OpenDictionary(file);
    store::Recordset records = store::OpenRecords(connection, "select * from data");
    QCOMPARE(records.RecordCount(), 4);
    QStringList links;
    records.MoveFirst();
    // The loop walks exactly RecordCount rows from MoveFirst; after the fourth MoveNext the
    // recordset must report atEnd.
    for (int i = 0; i < records.RecordCount(); ++i) {
        links << records.field(u"Link");
        records.MoveNext();
    }
    QCOMPARE(links, QStringList({"l1", "l2", "l3", "l4"}));
    QVERIFY(records.atEnd());
    // readKeys opens the file through the fixtures, independent of the recordset, and must list
    // the keys in the same insertion order.
    QCOMPARE(fixtures::readKeys(file), QStringList({"The Tower", "Ace of Cups", "The Tower", "Death"}));
}

// Each row names the field in a different letter case; the file's fields are spelled names, Key
// and Link, and every spelling must find the same cell.
void TestStore::fieldNamesIgnoreCase_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("names") << "names"
                           << "runes";
    QTest::newRow("NAMES") << "NAMES"
                           << "runes";
    QTest::newRow("key") << "key"
                         << "Fehu";
    QTest::newRow("KEY") << "KEY"
                         << "Fehu";
    QTest::newRow("LiNk") << "LiNk"
                          << "https://example.test/fehu";
}

void TestStore::fieldNamesIgnoreCase() {
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const QString file = path("runes.dll");
    fixtures::writeRows(file, {{"runes", "Fehu", "https://example.test/fehu"}});
    store::Connection connection = store::OpenDictionary(file);
    store::Recordset records = store::OpenRecords(connection);
    records.MoveFirst();
    QCOMPARE(records.field(field), expected);
}

void TestStore::extraFieldsAreKept() {
    const QString file = path("extra.dll");
    {
        // The dictionary is created with five fields, two of which (Id and Notes) are not among
        // the three the fixtures write, to show extra fields survive a write and a reopen.
        store::Connection connection = store::CreateDictionary(file, {"Id", "names", "Key", "Notes", "Link"});
        store::Recordset records = store::OpenRecords(connection);
        records.AddNew();
        // The field names passed to setField are spelled in other cases than at creation ("key",
        // "link"), and each still lands in the right field.
        records.setField(u"names", "tarot");
        records.setField(u"key", "The Star");
        records.setField(u"link", "https://example.test/star");
        records.setField(u"Notes", "a note");
        records.Update();
    }
    store::Connection connection = store::OpenDictionary(file);
    store::Recordset records = store::OpenRecords(connection);
    // fieldNames reports the spelling and order given at creation, not the spelling used by
    // setField.
    QCOMPARE(records.fieldNames(), QStringList({"Id", "names", "Key", "Notes", "Link"}));
    records.MoveFirst();
    QCOMPARE(records.field(u"Key"), QString("The Star"));
    QCOMPARE(records.field(u"Link"), QString("https://example.test/star"));
    QCOMPARE(records.field(u"notes"), QString("a note"));
    // Id was never set, so its cell is SQL NULL, which value reports through isNull.
    QVERIFY(records.value(u"Id").isNull);
}

void TestStore::emptyTableVisitsNothing() {
    fixtures::writeTemplate(m_dir->path());
    // TemplatePath must give the template file inside the folder, named clone.dll, and the
    // fixture's template holds a table with no rows.
    const QString file = store::TemplatePath(m_dir->path());
    QCOMPARE(QFileInfo(file).fileName(), QString("clone.dll"));
    store::Connection connection = store::OpenDictionary(file);
    store::Recordset records = store::OpenRecords(connection);
    QCOMPARE(records.RecordCount(), 0);
    QVERIFY(records.atEnd());
    int visited = 0;
    // The callback counts every row it is handed; ScanFile still returns true because no callback
    // call asked it to stop, and the count stays 0.
    QVERIFY(store::ScanFile(file, [&](const store::Recordset &) { return ++visited, true; }));
    QCOMPARE(visited, 0);
}

void TestStore::nullAndEmptyAreTold() {
    const QString file = path("nulls.dll");
    // std::nullopt writes SQL NULL and "" writes empty text, so the two rows set up every pair of
    // null and empty across the fields.
    fixtures::writeRows(file, {{std::nullopt, "", "link"}, {"", std::nullopt, std::nullopt}});
    store::Connection connection = store::OpenDictionary(file);
    store::Recordset records = store::OpenRecords(connection);
    QCOMPARE(records.RecordCount(), 2);
    records.MoveFirst();
    QVERIFY(records.value(u"names").isNull);
    // A NULL cell also counts as empty, while an empty text cell is empty without being null:
    // isEmpty covers both, isNull only the first.
    QVERIFY(records.value(u"names").isEmpty());
    QVERIFY(!records.value(u"Key").isNull);
    QVERIFY(records.value(u"Key").isEmpty());
    QCOMPARE(records.field(u"Link"), QString("link"));
    records.MoveNext();
    QVERIFY(!records.value(u"names").isNull);
    QVERIFY(records.value(u"Key").isNull);
    // Reading a NULL cell through field gives an empty QString, so callers that need to tell NULL
    // from "" must use value instead.
    QCOMPARE(records.field(u"Key"), QString());
    QVERIFY(records.value(u"Link").isNull);
}

void TestStore::addedRowsPersistAcrossReopen() {
    const QString file = path("tarot.dll");
    fixtures::writeRows(file, {{"tarot", "The Fool", "l0"}});
    {
        // ReadWrite access is needed here because the rows are added through the recordset.
        store::Connection connection = store::OpenDictionary(file, store::Access::ReadWrite);
        store::Recordset records = store::OpenRecords(connection);
        records.AddNew();
        // "NAMES" in capitals still writes the names field, as the later null check on the third
        // row shows by contrast.
        records.setField(u"NAMES", "tarot");
        records.setField(u"key", "The Magician");
        records.setField(u"Link", "l1");
        records.Update();
        QCOMPARE(records.RecordCount(), 2);
        records.AddNew();
        // A null QString is stored as empty text, not as NULL: the reopen below finds the third
        // row's Key not null, while names, never set, is null.
        records.setField(u"Key", QString());
        records.setField(u"Link", "Ünïcödé → ☽");
        records.Update();
        QCOMPARE(records.RecordCount(), 3);
        records.MoveFirst();
        records.MoveNext();
        QCOMPARE(records.field(u"Key"), QString("The Magician"));
        // The row is in the file when Update returns, before the connection is released.
        QCOMPARE(fixtures::readKeys(file), QStringList({"The Fool", "The Magician", ""}));
    }
    store::Connection connection = store::OpenDictionary(file);
    store::Recordset records = store::OpenRecords(connection);
    QCOMPARE(records.RecordCount(), 3);
    records.MoveFirst();
    records.MoveNext();
    records.MoveNext();
    QVERIFY(records.value(u"names").isNull);
    QVERIFY(!records.value(u"Key").isNull);
    QCOMPARE(records.field(u"Link"), QString("Ünïcödé → ☽"));
}

void TestStore::recordsetOutlivesItsConnection() {
    const QString file = path("runes.dll");
    fixtures::writeRows(file, {{"runes", "Fehu", "l0"}});
    store::Recordset records;
    {
        store::Connection connection = store::OpenDictionary(file, store::Access::ReadWrite);
        // The recordset is taken from the connection, then the connection is moved into moved and
        // destroyed at the end of the block; the recordset must still be able to write afterwards.
        records = store::OpenRecords(connection);
        store::Connection moved = std::move(connection);
    }
    // Writing after the last Connection object is gone must still reach the file, so the test
    // expects the recordset to keep what it needs of the connection alive on its own.
    records.AddNew();
    records.setField(u"Key", "Uruz");
    records.Update();
    QCOMPARE(fixtures::readKeys(file), QStringList({"Fehu", "Uruz"}));
}

void TestStore::recordsetsKeepTheirOwnText() {
    // Large, small and non-ASCII tables opened and released in turn, some alive at once.
    fixtures::writeRows(path("big.dll"), manyRows(3000));
    fixtures::writeRows(path("small.dll"), {{"runes", "Ærø ᚠ", "l"}, {"runes", "b", std::nullopt}});
    store::Connection big = store::OpenDictionary(path("big.dll"));
    store::Connection small = store::OpenDictionary(path("small.dll"));
    // valueAt takes a row index and a field index, so this reads the Key of the first row
    // regardless of the cursor's position.
    auto firstKey = [](const store::Recordset &r) { return r.valueAt(0, r.fieldIndex(u"Key")).toString(); };

    auto a = std::make_unique<store::Recordset>(store::OpenRecords(big));
    store::Recordset b = store::OpenRecords(small);
    // Releasing the first big recordset before c is opened checks that c, opened on the same
    // connection, does not share text freed with a.
    a.reset();
    store::Recordset c = store::OpenRecords(big);
    store::Recordset d = store::OpenRecords(small);
    QCOMPARE(firstKey(b), QString("Ærø ᚠ"));
    QCOMPARE(firstKey(c), QString("Key 0"));
    // Row 2999 is the last of 3000 (indices start at 0), and field index 2 is Link: the numbered
    // URL followed by 60 'x' characters.
    QCOMPARE(c.valueAt(2999, 2).toString(), QString("https://example.test/2999/") + QString(60, 'x'));
    QCOMPARE(firstKey(d), QString("Ærø ᚠ"));
    QVERIFY(d.valueAt(1, 2).isNull);
    // The bound is 3 × 3000 × 126 × 2 = 2,268,000 bytes for c; a copy of the big table per live or
    // released recordset would pass it.
    QVERIFY(c.memoryUsed() < 3 * 3000 * (100 + 26) * 2);
}

void TestStore::failedUpdateLeavesRecordsetUnchanged() {
    const QString file = path("strict.dll");
    // The table is written with the program's own key statements but with a NOT NULL rule on Key
    // that the program's own files lack, so a row without a Key must be refused by the engine.
    writeForeignDatabase(file, store::KeyStatements(),
                         "create table data (names text, Key text not null, Link text);"
                         "insert into data values ('runes', 'Fehu', 'l0');");
    store::Connection connection = store::OpenDictionary(file, store::Access::ReadWrite);
    store::Recordset records = store::OpenRecords(connection);
    records.AddNew();
    // Only Link is set, so Key stays NULL and breaks the table's NOT NULL rule when Update runs.
    records.setField(u"Link", "l1");
    try {
        records.Update();
        QFAIL("a row that breaks the table's rule was stored");
    } catch (const store::StoreError &error) {
        QCOMPARE(error.file(), file);
        QVERIFY2(error.reason().startsWith("the row cannot be stored: "), qPrintable(error.message()));
    }
    // After the refused Update the recordset still holds only the original row, and the cursor can
    // move to it normally; the file also keeps just "Fehu".
    QCOMPARE(records.RecordCount(), 1);
    records.MoveFirst();
    QCOMPARE(records.field(u"Key"), QString("Fehu"));
    QCOMPARE(fixtures::readKeys(file), QStringList({"Fehu"}));
}

void TestStore::unknownFieldAndQueryFail() {
    const QString file = path("runes.dll");
    fixtures::writeRows(file, {{"runes", "Fehu", "l0"}});
    store::Connection connection = store::OpenDictionary(file);
    // A statement other than a select is refused with a StoreError instead of being run, so the
    // row in the file is not deleted.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, store::OpenRecords(connection, "delete from data"));
    // Upper case and surrounding spaces are accepted, so the check on the statement must not
    // depend on exact spelling.
    store::Recordset records = store::OpenRecords(connection, " SELECT * FROM data ");
    records.MoveFirst();
    // fieldIndex answers -1 for an unknown field without throwing, while value and field throw
    // with the table and field named in the reason.
    QCOMPARE(records.fieldIndex(u"meaning"), -1);
    try {
        records.value(u"meaning");
        QFAIL("an unknown field was read");
    } catch (const store::StoreError &error) {
        QCOMPARE(error.reason(), QString("the table \"data\" has no field \"meaning\""));
    }
    // The table has one row, so one MoveNext leaves the cursor at the end, and reading any field
    // there throws.
    records.MoveNext();
    QVERIFY_THROWS_EXCEPTION(store::StoreError, records.value(u"Key"));
}

void TestStore::textRoundTrips_data() {
    QTest::addColumn<QString>("value");
    // U+FEFF is the byte-order mark; the rows place it alone, first, last, repeated and at
    // different distances into the text, because a reader that drops a leading mark would lose
    // characters.
    const char32_t bom = 0xFEFF;
    const QString sixteen = QStringLiteral("abcdefghijklmnop");
    QTest::newRow("byte-order mark alone") << fromCodePoints({bom});
    QTest::newRow("byte-order mark first") << fromCodePoints({bom, 'a', 'b', 'c'});
    QTest::newRow("byte-order mark after ASCII") << fromCodePoints({'a', 'b', 'c', bom, 'd', 'e', 'f'});
    QTest::newRow("byte-order mark last") << fromCodePoints({'a', 'b', 'c', bom});
    // The mark after 8, 16 and 24 ASCII characters puts it at different offsets into the text,
    // which a reader handling text in fixed-size pieces would reach at different points.
    QTest::newRow("byte-order mark after 8 ASCII") << QStringLiteral("abcdefgh") + QChar(bom) + "i";
    QTest::newRow("byte-order mark after 16 ASCII") << sixteen + QChar(bom) + "q";
    QTest::newRow("byte-order mark after 24 ASCII") << sixteen + "qrstuvwx" + QChar(bom);
    QTest::newRow("byte-order marks repeated") << fromCodePoints({bom, bom, 'x', bom, bom});
    QTest::newRow("byte-order mark after non-ASCII") << fromCodePoints({0xE9, bom});
    // U+FFFE and U+FFFF are noncharacters; they must still come back unchanged rather than be
    // replaced.
    QTest::newRow("U+FFFE first") << fromCodePoints({0xFFFE, 'a', 'b'});
    QTest::newRow("U+FFFE after ASCII") << fromCodePoints({'a', 0xFFFE, 'b'});
    QTest::newRow("U+FFFF") << fromCodePoints({0xFFFF, 'a', 0xFFFF});
    // Embedded NUL characters must survive, so neither side may treat the text as a NUL-terminated
    // C string.
    QTest::newRow("NUL inside") << fromCodePoints({'a', 0, 'b'});
    QTest::newRow("NUL alone") << fromCodePoints({0});
    QTest::newRow("NUL then byte-order mark") << fromCodePoints({0, bom});
    // Characters above U+FFFF take two UTF-16 units in QString and four bytes in UTF-8; U+10FFFF
    // is the highest code point.
    QTest::newRow("astral first") << fromCodePoints({0x1F52E, 'a'});
    QTest::newRow("astral after ASCII") << fromCodePoints({'a', 0x1F52E, 0x10FFFF});
    QTest::newRow("line separator") << fromCodePoints({'a', 0x2028, 'b', 0x2029});
    QTest::newRow("direction override") << fromCodePoints({0x202E, 'a', 'b', 0x202C});
    QTest::newRow("combining marks") << fromCodePoints({'e', 0x301, 0x20DD, 'o', 0x308});
    QTest::newRow("CR LF TAB") << QStringLiteral("a\r\nb\tc\r");
    QTest::newRow("backslashes") << QStringLiteral("C:\\tarot\\0\\");
}

// What a cell reads back is what was written, character for character, and the engine holds its
// exact UTF-8: whether the program wrote the row or another writer stored the bytes.
void TestStore::textRoundTrips() {
    QFETCH(QString, value);
    const QString file = path("text.dll");
    // The value is written once as Key (row 1) and once as Link (row 2), each time with plain
    // ASCII in the other field.
    fixtures::writeRows(file, {{"tarot", value, "ascii first"}, {"tarot", "ascii", value}});
    const QByteArray utf8 = value.toUtf8();
    // The third row is written by another writer as a hex blob cast to text, so the engine stores
    // exactly the UTF-8 bytes with no conversion by the program; runWithKey returns an empty
    // string on success.
    QCOMPARE(fixtures::runWithKey(file, "insert into data values ('tarot', cast(x'" + utf8.toHex() +
                                            "' as text), 'foreign');"),
             QString());

    store::Connection connection = store::OpenDictionary(file, store::Access::ReadWrite);
    // Rowids 1, 2 and 3 follow the insertion order: the fixture's two rows, then the foreign row.
    QCOMPARE(storedBytes(connection, 1, "Key"), utf8);
    QCOMPARE(storedBytes(connection, 2, "Link"), utf8);
    QCOMPARE(storedBytes(connection, 3, "Key"), utf8);
    store::Recordset records = store::OpenRecords(connection);
    QCOMPARE(records.RecordCount(), 3);
    // In valueAt the first index is the row and the second the field: 1 is Key and 2 is Link in
    // the names, Key, Link layout.
    QCOMPARE(records.valueAt(0, 1).toString(), value);
    QCOMPARE(records.valueAt(1, 2).toString(), value);
    QCOMPARE(records.valueAt(2, 1).toString(), value);
    // Only the fields asked for: the value is the first cell of its row.
    store::Recordset keys = store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll), {"Key"});
    // With only Key loaded, Key becomes field 0, so the value is read at index 0 of rows 0 and 2.
    QCOMPARE(keys.valueAt(0, 0).toString(), value);
    QCOMPARE(keys.valueAt(2, 0).toString(), value);
}

// A field whose name starts with U+FEFF is another field than the one without it.
void TestStore::fieldNamesKeepEveryCharacter() {
    const QString file = path("fields.dll");
    // The marked name is Key with a leading byte-order mark, which a case-blind or mark-stripping
    // lookup would confuse with the plain Key field.
    const QString marked = QChar(0xFEFF) + QStringLiteral("Key");
    store::CreateDictionary(file, {"names", marked, "Key", "Link"});
    // The insert follows creation order: names, then the marked field, then Key, then Link, so
    // "decoy" goes into the marked field.
    QCOMPARE(fixtures::runWithKey(file, "insert into data values ('tarot', 'decoy', 'The Fool', 'l');"),
             QString());
    store::Connection connection = store::OpenDictionary(file);
    store::Recordset records = store::OpenRecords(connection);
    QCOMPARE(records.fieldNames(), QStringList({"names", marked, "Key", "Link"}));
    records.MoveFirst();
    QCOMPARE(records.field(u"Key"), QString("The Fool"));
    QCOMPARE(records.field(marked), QString("decoy"));
    // readKeys must pick the plain Key field and so return "The Fool", not the decoy.
    QCOMPARE(fixtures::readKeys(file), QStringList({"The Fool"}));
}

void TestStore::openFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Three kinds of failure are told apart: a file whose first page cannot be read with the
    // program's key, a file whose size is not a whole number of pages, and a file whose pages read
    // but whose content is malformed.
    const QString notOurs = "not a dictionary file, damaged, or protected with another password";
    const QString truncated = "not a dictionary file, or the file is damaged (truncated)";
    QTest::newRow("absent") << "absent"
                            << "the file does not exist";
    QTest::newRow("folder") << "folder"
                            << "not a file";
    QTest::newRow("empty file") << "empty" << truncated;
    QTest::newRow("other key") << "other key" << notOurs;
    QTest::newRow("password instead of key") << "passphrase" << notOurs;
    QTest::newRow("plain SQLite") << "plain" << notOurs;
    QTest::newRow("random bytes") << "random" << notOurs;
    QTest::newRow("random bytes, odd size") << "random odd" << truncated;
    QTest::newRow("cut inside a page") << "cut mid-page" << truncated;
    QTest::newRow("cut at a page boundary") << "cut at page"
                                            << "the file is damaged (database disk image is malformed)";
    QTest::newRow("first page damaged") << "damaged" << notOurs;
    QTest::newRow("no table data") << "no table"
                                   << "the file has no table \"data\"";
}

void TestStore::openFailures() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file = path("tarot.dll");
    // A raw hex key of 64 'a' digits, a 32-byte key that is not the program's, with the same page
    // size, so only the key differs.
    const QByteArray otherKey =
        "PRAGMA key = \"x'" + QByteArray(64, 'a') + "'\"; PRAGMA cipher_page_size = 4096;";
    const QByteArray table = "create table data (names text, Key text, Link text);"
                             "insert into data values ('tarot', 'The Fool', 'l');";
    // A fixed seed makes the random bytes the same on every run, so the expected reason stays the
    // same.
    QRandomGenerator random(7);
    auto randomBytes = [&](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        return bytes;
    };

    if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("tarot.dll"));
    } else if (kind == "empty") {
        writeBytes(file, {});
    } else if (kind == "other key") {
        writeForeignDatabase(file, otherKey, table);
    } else if (kind == "passphrase") {
        writeForeignDatabase(file, "PRAGMA key = 'Hb8TqW2mKx5RvN7pLc'; PRAGMA cipher_page_size = 4096;",
                             table);
    } else if (kind == "plain") {
        writeForeignDatabase(file, {}, "PRAGMA page_size = 4096;" + table);
    } else if (kind == "random") {
        // 2 × 4096 bytes is a whole number of pages, so this fails on the first page's content
        // rather than on the size.
        writeBytes(file, randomBytes(2 * 4096));
    } else if (kind == "random odd") {
        // 5000 bytes is not a multiple of 4096, so this is reported as truncated.
        writeBytes(file, randomBytes(5000));
    } else if (kind.startsWith("cut") || kind == "damaged") {
        fixtures::writeRows(file, manyRows(2000));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // More than 8 pages guarantees the halving below still leaves at least 4 whole pages.
        QVERIFY(f.size() > 8 * 4096);
        if (kind == "cut mid-page") {
            // Cutting 1000 bytes leaves a size that is not a multiple of 4096, hence "truncated".
            QVERIFY(f.resize(f.size() - 1000));
        } else if (kind == "cut at page") {
            // Halving and then rounding down to a multiple of 4096 keeps whole pages: 40,960 bytes
            // (10 pages) becomes 20,480 (5 pages), so the size check passes and the malformed
            // content is what gets reported.
            QVERIFY(f.resize(f.size() / 2 / 4096 * 4096));
        } else {
            // 64 random bytes written at offset 100 land inside the first page, which then no
            // longer reads with the program's key.
            f.seek(100);
            f.write(randomBytes(64));
        }
    } else if (kind == "no table") {
        store::CreateDictionary(file, {"Key"});
        // The table is renamed with the program's key statements, so the file opens but lacks the
        // data table.
        writeForeignDatabase(file, store::KeyStatements(), "alter table data rename to words;");
    }

    try {
        store::OpenDictionary(file);
        QFAIL("OpenDictionary succeeded");
    } catch (const store::StoreError &error) {
        QCOMPARE(error.file(), file);
        QCOMPARE(error.reason(), reason);
        // what() joins the file path and the reason with ": ", so a message shown without file and
        // reason still names both.
        QCOMPARE(QString::fromStdString(error.what()), file + ": " + reason);
    }
}

void TestStore::fileNamesAreLowerCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("Tarot") << "Tarot"
                           << "tarot.dll";
    QTest::newRow("two words") << "Dream Interpretation"
                               << "dream interpretation.dll";
    QTest::newRow("lower") << "runes"
                           << "runes.dll";
    QTest::newRow("accents") << "ÉSOTÉRISME"
                             << "ésotérisme.dll";
}

void TestStore::fileNamesAreLowerCase() {
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    const QString dir = m_dir->path();
    // DictionaryPath lowers the name's case, accented capitals included, and appends ".dll" inside
    // the folder.
    QCOMPARE(store::DictionaryPath(dir, name), dir + "/" + fileName);
    fixtures::writeDictionary(dir, name, {"one"});
    QVERIFY(QFileInfo::exists(dir + "/" + fileName));
    QStringList keys;
    // Scanning with the name in upper case must find the lowercase file, because the path is built
    // from the lowered name.
    store::ScanDictionary(dir, name.toUpper(), [&](const store::Recordset &r) {
        keys << r.field(u"Key");
        return true;
    });
    QCOMPARE(keys, QStringList({"one"}));
    QCOMPARE(store::CataloguePath(dir), dir + "/divination.dll");
    QCOMPARE(store::TemplatePath(dir), dir + "/clone.dll");
}

void TestStore::mixedCaseFileIsNotFound() {
    const QString dir = m_dir->path();
    fixtures::writeRows(dir + "/Tarot.dll", {{"tarot", "The Fool", "l"}});
    // On a file system that ignores case, Tarot.dll and tarot.dll are the same file, and the test
    // cannot show anything.
    if (QFileInfo::exists(dir + "/tarot.dll"))
        QSKIP("the file system ignores case");
    // On a case-sensitive file system only Tarot.dll exists, so the lowercase path that
    // DictionaryPath builds is not found.
    QVERIFY(!store::IsPlainFile(store::DictionaryPath(dir, "Tarot")));
    QVERIFY_THROWS_EXCEPTION(
        store::StoreError,
        store::ScanDictionary(dir, "Tarot", [](const store::Recordset &) { return true; }));
}

void TestStore::plainFileCheck() {
    const QString dir = m_dir->path();
    writeBytes(path("plain.dll"), "x");
    writeBytes(path(".hidden.dll"), "x");
    QVERIFY(QDir(dir).mkdir("folder.dll"));
    QVERIFY(store::IsPlainFile(path("plain.dll")));
    // A name beginning with a dot, a folder and a missing path all count as not plain, even though
    // each ends in ".dll".
    QVERIFY(!store::IsPlainFile(path(".hidden.dll")));
    QVERIFY(!store::IsPlainFile(path("folder.dll")));
    QVERIFY(!store::IsPlainFile(path("absent.dll")));
}

void TestStore::readingNeverChangesTheFile() {
    const QString dir = m_dir->path();
    fixtures::writeDictionary(dir, "Tarot", {"The Fool", "The Magician", "The High Priestess"});
    const QString file = store::DictionaryPath(dir, "Tarot");
    const QByteArray before = fileHash(file);
    const QDateTime modified = QFileInfo(file).lastModified();
    // Hidden entries are included so that a journal, log or lock file left by an open would show
    // up in the comparison.
    const QStringList entriesBefore =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Three rounds of open, read and scan; any of them writing the file would change its hash, its
    // modification time or the folder listing.
    for (int i = 0; i < 3; ++i) {
        store::Connection connection = store::OpenDictionary(file);
        store::Recordset records = store::OpenRecords(connection);
        QCOMPARE(records.RecordCount(), 3);
        store::ScanDictionary(dir, "Tarot", [](const store::Recordset &) { return true; });
    }
    QCOMPARE(fileHash(file), before);
    QCOMPARE(QFileInfo(file).lastModified(), modified);
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
}

// What the key cache relies on: the same file opened again has the same stamp, and a commit that
// keeps the size, or another file with the same rows, has another first page as stored.
void TestStore::stampsTellVersionsApart() {
    const QString dir = m_dir->path();
    fixtures::writeDictionary(dir, "Tarot", {"The Fool", "The Magician"});
    const QString path = store::DictionaryPath(dir, "Tarot");
    const store::FileStamp first = store::Stamp(store::OpenDictionary(path));
    QVERIFY(first.valid);
    // The stamp keeps the whole first page as stored, 4096 bytes, along with the file's size,
    // inode and whether a journal or write-ahead log lies beside it.
    QCOMPARE(first.firstPage.size(), 4096);
    QCOMPARE(first.file.size, QFileInfo(path).size());
    QVERIFY(!first.journal.exists && !first.wal.exists);
    // A lazy open of the same unchanged file must give a stamp equal to the full open's.
    QVERIFY(store::Stamp(store::OpenDictionaryLazily(path)) == first);

    // Replacing 'The Fool' with 'The Foal' keeps the row the same length, so the file's size and
    // inode stay the same and only the stored first page tells the versions apart.
    QCOMPARE(fixtures::runWithKey(path, "update data set Key = 'The Foal' where Key = 'The Fool'"),
             QString());
    const store::FileStamp committed = store::Stamp(store::OpenDictionary(path));
    QCOMPARE(committed.file.size, first.file.size);
    QCOMPARE(committed.file.inode, first.file.inode);
    QVERIFY(committed.firstPage != first.firstPage);

    fixtures::writeDictionary(dir, "Runes", {"The Foal", "The Magician"});
    const store::FileStamp copy = store::Stamp(store::OpenDictionary(store::DictionaryPath(dir, "Runes")));
    QCOMPARE(copy.file.size, first.file.size);
    // Another file with the same rows and the same size still has a different stored first page,
    // so a stamp is never shared between two files.
    QVERIFY(copy.firstPage != committed.firstPage);

    // A journal beside the file is part of its state.
    writeBytes(path + "-journal", QByteArray());
    // An empty journal file is enough to make the stamp differ.
    QVERIFY(store::Stamp(store::OpenDictionary(path)) != committed);
    // Two stamps of connections that hold no file never compare equal, so an invalid stamp can
    // never match a kept one.
    QVERIFY(store::Stamp(store::Connection()) != store::Stamp(store::Connection()));
}

// A stamp taken by path, without opening the file as a dictionary, is the one an open connection
// gives for the same file: what lets the key cache serve kept rows after a stat. What cannot be
// opened gives an invalid stamp, and a pipe does not hold the caller.
void TestStore::stampByPathIsTheOpenFilesStamp_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("valid");
    QTest::newRow("dictionary") << "dictionary" << true;
    QTest::newRow("dictionary, then a journal beside it") << "journal" << true;
    QTest::newRow("Jet file") << "jet" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("pipe") << "pipe" << false;
}

void TestStore::stampByPathIsTheOpenFilesStamp() {
    QFETCH(QString, kind);
    QFETCH(bool, valid);
    const QString dir = m_dir->path();
    const QString path = store::DictionaryPath(dir, "Tarot");
    if (kind == "dictionary" || kind == "journal") {
        fixtures::writeDictionary(dir, "Tarot", {"The Fool", "The Magician"});
    } else if (kind == "jet") {
        // A Jet database file is copied under the dictionary's name; the case is skipped when the
        // fixture files are not installed.
        const QString jet = fixtures::jetFixture("jet4-pw-data-dictionary.mdb");
        if (jet.isEmpty())
            QSKIP(fixtures::kNoJetFixtures);
        QVERIFY(QFile::copy(jet, path));
    } else if (kind == "folder") {
        QVERIFY(QDir(dir).mkdir("tarot.dll"));
    } else if (kind == "pipe") {
        // A named pipe at the path: taking a stamp by path must not open it for reading and wait
        // on a writer, and it must give an invalid stamp.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    const store::FileStamp byPath = store::Stamp(path);
    QCOMPARE(byPath.valid, valid);
    if (!valid)
        return;
    const store::FileStamp opened = store::Stamp(store::OpenDictionaryLazily(path));
    QVERIFY(opened.valid);
    QVERIFY(byPath == opened);
    if (kind == "journal") {
        // A journal that appears beside the file changes the stamp by path too.
        writeBytes(path + "-journal", QByteArray());
        // The stamp by path sees the journal too, just as a stamp of an open connection does.
        QVERIFY(store::Stamp(path) != byPath);
    }
    // Another version of the file, the same size: another stamp by path.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Writing one byte at offset 0 overwrites the first byte of a file that already has content,
    // so the size stays the same and only the content changes.
    QCOMPARE(file.write("x"), qint64(1));
    file.close();
    QVERIFY(store::Stamp(path) != byPath);
}

void TestStore::scanStopsEarly() {
    const QString dir = m_dir->path();
    fixtures::writeDictionary(dir, "Runes", {"Fehu", "Uruz", "Thurisaz", "Ansuz"});
    QStringList seen;
    // The callback returns false on the second key, so the scan stops there and ScanDictionary
    // returns false.
    const bool finished = store::ScanDictionary(dir, "Runes", [&](const store::Recordset &r) {
        seen << r.field(u"Key");
        return r.field(u"Key") != "Uruz";
    });
    QVERIFY(!finished);
    QCOMPARE(seen, QStringList({"Fehu", "Uruz"}));

    seen.clear();
    // With a callback that always returns true every row is visited and the scan returns true.
    QVERIFY(store::ScanDictionary(dir, "Runes", [&](const store::Recordset &r) {
        seen << r.field(u"Key");
        return true;
    }));
    QCOMPARE(seen.size(), 4);
}

// A file written by the first releases' engine (SQLCipher 3.4 on SQLite 3.15), keyed and paged as
// the program keyed its files then.
void TestStore::filesOfEarlierBuildsOpen() {
    // The file lies in the test data folder given at build time; readRows must read both rows in
    // order, the non-ASCII key included.
    const QString file = QStringLiteral(AUGURDEX_STORE_TEST_DATA "/earlier-build.dll");
    QCOMPARE(
        fixtures::readRows(file),
        QVector<QStringList>({{"tarot", "The Fool", "https://en.wikipedia.org/wiki/The_Fool_(tarot_card)"},
                              {"tarot", QString::fromUtf8("Ærø ᚠ"), ""}}));
}

void TestStore::readersCreateNothingBesideTheFile_data() {
    QTest::addColumn<store::Access>("access");
    QTest::newRow("read-only") << store::Access::ReadOnly;
    QTest::newRow("immutable") << store::Access::Immutable;
}

// A stray journal stays, and nothing is created beside the file.
void TestStore::readersCreateNothingBesideTheFile() {
    QFETCH(store::Access, access);
    const QString file = path("tarot.dll");
    fixtures::writeRows(file, {{"tarot", "The Fool", "l0"}});
    // A stray journal of 512 zero bytes: a reader must neither roll it back into the file nor
    // delete it.
    writeBytes(file + "-journal", QByteArray(512, '\0'));
    const QByteArray before = fileHash(file);
    const QStringList entries =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    {
        store::Connection connection = store::OpenDictionary(file, access);
        QCOMPARE(store::OpenRecords(connection).RecordCount(), 1);
    }
    // The folder listing, hidden entries included, must be unchanged, so no journal, log or
    // shared-memory file is created and the stray journal remains.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
    QCOMPARE(fileHash(file), before);
}

void TestStore::costlySchemasAreRefused_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("reason");
    const QByteArray table = "create table data (names text, Key text, Link text);";
    // The two endings of the expected reasons: "never" for constructs that dictionary files do not
    // have, "unknown" for collations the program does not know.
    const QString never = "which a dictionary file never has";
    const QString unknown = "which the program does not know";
    // Every row written made megabytes of index entry: a merge of a hundred rows took minutes.
    QTest::newRow("index on an expression")
        << table + "create index big on data(printf('%.*c', 3000000, Link));"
        << "the index \"big\" is on an expression, " + never;
    // An expression after a plain field in the same index is refused the same way as one in first
    // place.
    QTest::newRow("expression after a plain field") << table + "create index i on data(Key, lower(Link));"
                                                    << "the index \"i\" is on an expression, " + never;
    QTest::newRow("expression index on another table")
        << table + "create table notes (a text); create index n on notes(a || 'x');"
        << "the index \"n\" is on an expression, " + never;
    // The text no longer starts "create virtual", but the engine still makes a virtual table of it.
    QTest::newRow("virtual table behind a comment")
        << QByteArray("create virtual table data using fts4(names, Key, Link);"
                      "PRAGMA writable_schema = ON;"
                      "update sqlite_schema set sql = replace(sql, 'CREATE VIRTUAL', 'CREATE /**/ VIRTUAL') "
                      "where name = 'data';")
        << "the file holds a virtual table (\"%1\"), " + never;
    QTest::newRow("partial index") << table + "create index p on data(Link) where Key <> '';"
                                   << "the index \"p\" is partial (it has a WHERE clause), " + never;
    // The engine refuses to create a schema with a collation it lacks; anyone may edit the text.
    auto renamed = [](const QByteArray &sql, const QByteArray &collation) {
        return sql +
               "PRAGMA writable_schema = ON; update sqlite_schema set sql = replace(sql, 'collate nocase', "
               "'collate " +
               collation + "');";
    };
    QTest::newRow("unknown collation on an index")
        << renamed(table + "create index c on data(Link collate nocase);", "reverse")
        << "the index \"c\" uses the collation \"reverse\", " + unknown;
    QTest::newRow("unknown collation on a field")
        << renamed("create table data (names text, Key text collate nocase, Link text);", "klingon")
        << "the field \"Key\" of the table \"data\" uses the collation \"klingon\", " + unknown;
    QTest::newRow("unknown collation on an indexed field")
        << renamed("create table data (names text, Key text, Link text collate nocase);"
                   "create index l on data(Link);",
                   "x")
        << "the field \"Link\" of the table \"data\" uses the collation \"x\", " + unknown;
    // The unique constraint makes an automatic index, named by the engine sqlite_autoindex_data_1,
    // whose collation is checked like any other index's.
    QTest::newRow("unknown collation in a unique constraint")
        << renamed("create table data (names text, Key text, Link text, unique (Link collate nocase));", "y")
        << "the index \"sqlite_autoindex_data_1\" uses the collation \"y\", " + unknown;
    QTest::newRow("index name with control characters")
        << table + "create index \"a\x1b[2J\" on data(Key) where Link is null;"
        << "the index \"a\\x{1b}[2J\" is partial (it has a WHERE clause), " + never;
}

// Files that anyone holding the key can make, whose writes or comparisons would run expressions or
// collations of the file's choosing: every access refuses them, before the first query, and nothing
// is written.
void TestStore::costlySchemasAreRefused() {
    QFETCH(QByteArray, sql);
    QFETCH(QString, reason);
    const QString file = path("tarot.dll");
    QCOMPARE(fixtures::runWithKey(file, sql), QString());
    // The hash taken before the three opens must match afterwards, so even ReadWrite refuses
    // before writing anything.
    const QByteArray before = fileHash(file);
    // Every access mode is tried on the same file; each must throw a StoreError.
    for (const store::Access access :
         {store::Access::ReadOnly, store::Access::Immutable, store::Access::ReadWrite}) {
        try {
            store::OpenDictionary(file, access);
            QFAIL("OpenDictionary succeeded");
        } catch (const store::StoreError &error) {
            QCOMPARE(error.file(), file);
            // Shadow tables come in the engine's own order: %1 stands for any name.
            const QStringList parts = reason.split("%1");
            QVERIFY2(error.reason().startsWith(parts.first()) && error.reason().endsWith(parts.last()),
                     qPrintable(error.reason()));
        }
    }
    QCOMPARE(fileHash(file), before);
}

void TestStore::ordinaryIndexesAndCollationsOpen_data() {
    QTest::addColumn<QByteArray>("sql");
    const QByteArray table = "create table data (names text, Key text, Link text);";
    // Plain and unique indexes with no expression, no WHERE clause and no collation must not be
    // refused.
    QTest::newRow("plain indexes") << table + "create index k on data(Key); create unique index l on "
                                              "data(Link, names desc);";
    // The built-in collations NOCASE, RTRIM and BINARY, in any letter case, are known and must
    // open.
    QTest::newRow("built-in collations")
        << QByteArray("create table data (names text collate NOCASE, Key text collate rtrim, Link text "
                      "collate Binary);"
                      "create index k on data(Key collate nocase, Link collate RTRIM);");
    QTest::newRow("constraints") << QByteArray("create table data (names text, Key text, Link text unique, "
                                               "primary key (names, Key));");
    // A second table with its own constraints and index must not be refused.
    QTest::newRow("another table") << table + "create table notes (a integer primary key, b text collate "
                                              "nocase unique); create index n on notes(b, a);";
}

void TestStore::ordinaryIndexesAndCollationsOpen() {
    QFETCH(QByteArray, sql);
    const QString file = path("tarot.dll");
    QCOMPARE(fixtures::runWithKey(file, sql + "insert into data values ('tarot', 'The Fool', 'l0');"),
             QString());
    {
        // Opening read-write and adding a row makes the engine update every index, so this shows
        // writes work with these schemas.
        store::Connection connection = store::OpenDictionary(file, store::Access::ReadWrite);
        store::Recordset records = store::OpenRecords(connection);
        records.AddNew();
        records.setField(u"names", "tarot");
        records.setField(u"Key", "The Magician");
        records.setField(u"Link", "l1");
        records.Update();
    }
    QCOMPARE(fixtures::readKeys(file), QStringList({"The Fool", "The Magician"}));
}

void TestStore::craftedHeadersAreRefused_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QString damaged = "the file is damaged (its header states %1-byte pages with %2 reserved bytes; a "
                            "dictionary file has 4096-byte pages with at least 48)";
    // Smaller pages made the engine read and write past its page buffers: a crash on every open.
    QTest::newRow("512-byte pages") << 16 << QByteArray("\x02\x00", 2) << damaged.arg(512).arg(80);
    QTest::newRow("2048-byte pages") << 16 << QByteArray("\x08\x00", 2) << damaged.arg(2048).arg(80);
    QTest::newRow("8192-byte pages") << 16 << QByteArray("\x20\x00", 2) << damaged.arg(8192).arg(80);
    QTest::newRow("65536-byte pages") << 16 << QByteArray("\x00\x01", 2) << damaged.arg(65536).arg(80);
    // Byte 20 of the SQLite header holds the reserved bytes per page: 0x2f is 47, one below the
    // minimum of 48 the message states.
    QTest::newRow("fewer reserved bytes than the cipher's")
        << 20 << QByteArray("\x2f") << damaged.arg(4096).arg(47);
    // The engine wrote the file in its write-ahead-log mode; read-only readers created the log and
    // its shared-memory file beside it.
    QTest::newRow("write-ahead log")
        << -1 << QByteArray() << "the file keeps a write-ahead log, which a dictionary file never does";
}

// Files that anyone holding the program's key can make, with a header no dictionary file has: every
// access refuses them before the engine reads a page, and nothing is changed or made beside them.
void TestStore::craftedHeadersAreRefused() {
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString file = path("tarot.dll");
    if (offset < 0) {
        QCOMPARE(fixtures::runWithKey(file, "PRAGMA journal_mode = WAL;"
                                            "create table data (names text, Key text, Link text);"
                                            "insert into data values ('tarot', 'The Fool', 'l0');"),
                 QString());
    } else {
        fixtures::writeRows(file, {{"tarot", "The Fool", "l0"}});
        // editPage changes the given bytes at this offset of page 1, which holds the file's
        // header.
        QVERIFY(fixtures::editPage(file, 1, offset, bytes));
    }
    const QByteArray before = fileHash(file);
    const QStringList entries =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // All three access modes must be refused with the same reason, and none may create a log or
    // shared-memory file beside the file.
    for (const store::Access access :
         {store::Access::ReadOnly, store::Access::Immutable, store::Access::ReadWrite}) {
        try {
            store::OpenDictionary(file, access);
            QFAIL("OpenDictionary succeeded");
        } catch (const store::StoreError &error) {
            QCOMPARE(error.file(), file);
            QCOMPARE(error.reason(), reason);
        }
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
    QCOMPARE(fileHash(file), before);
}

void TestStore::tablesReadingBeyondTheirFileAreRefused_data() {
    QTest::addColumn<QByteArray>("sql");
    // Rows of one field, and a schema, edited in place, that gives the table more.
    const QByteArray rows = "create table data (names text);"
                            "with recursive c(n) as (select 1 union all select n + 1 from c where n < %1) "
                            "insert into data select 'tarot' from c;"
                            "PRAGMA writable_schema = ON;";
    // 1000 rows each lacking two fields whose defaults are 50,000 characters each: reading them
    // all would produce 100 million characters from a small file.
    QTest::newRow("defaults the rows lack")
        << QByteArray(rows).replace("%1", "1000") +
               "update sqlite_master set sql = 'CREATE TABLE data(names text, Key text DEFAULT ''' || "
               "printf('%.*c', 50000, 'k') || ''', Link text DEFAULT ''' || printf('%.*c', 50000, 'l') || "
               "''')' "
               "where name = 'data';";
    QByteArray fields = "names text, Key text, Link text";
    // Fields f4 to f200 bring the table to 200 fields, so each of the 20,000 rows lacks 197 of
    // them.
    for (int i = 4; i <= 200; ++i)
        fields += ", f" + QByteArray::number(i);
    QTest::newRow("fields the rows lack") << QByteArray(rows).replace("%1", "20000") +
                                                 "update sqlite_master set sql = 'CREATE TABLE data(" +
                                                 fields + ")' where name = 'data';";
}

// A file of a few hundred kilobytes that would load hundreds of megabytes: the engine fills in the
// fields every row lacks. The load stops with a message instead.
void TestStore::tablesReadingBeyondTheirFileAreRefused() {
    QFETCH(QByteArray, sql);
    const QString file = path("tarot.dll");
    QCOMPARE(fixtures::runWithKey(file, sql), QString());
    // The file is under 1 MiB (1 << 20 bytes), so the refusal is not because of the file's size.
    QVERIFY(QFileInfo(file).size() < 1 << 20);
    // Opening the connection succeeds; only loading the records must fail with the reason below.
    store::Connection connection = store::OpenDictionary(file);
    try {
        store::OpenRecords(connection);
        QFAIL("OpenRecords succeeded");
    } catch (const store::StoreError &error) {
        QCOMPARE(error.file(), file);
        QCOMPARE(error.reason(),
                 QString("the file is damaged (its table reads as far more than the file holds)"));
    }
    // The fixtures' own reader fails on this file too.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, fixtures::readRows(file));
}

void TestStore::printableEscapesLineBreaks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Dream Interpretation"
                           << "Dream Interpretation";
    QTest::newRow("carriage returns") << "x\rAugurdex Successfully Updated\r"
                                      << "x\\rAugurdex Successfully Updated\\r";
    QTest::newRow("line feed and tab") << "a\nb\tc"
                                       << "a\\nb\\tc";
    // Other control and format characters are shown as \x{...} with lowercase hex digits, while
    // ordinary non-ASCII letters stay as they are.
    QTest::newRow("escape") << QStringLiteral("a") + QChar(0x1b) + "[2J"
                            << "a\\x{1b}[2J";
    QTest::newRow("line separator") << QStringLiteral("a") + QChar(0x2028) + "b"
                                    << "a\\x{2028}b";
    QTest::newRow("direction override") << QStringLiteral("a") + QChar(0x202e) + "b"
                                        << "a\\x{202e}b";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Ögham ᚠ") << QString::fromUtf8("Ögham ᚠ");
}

void TestStore::printableEscapesLineBreaks() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(store::Printable(text), shown);
}

void TestStore::keyDerivation_data() {
    QTest::addColumn<store::cipher::Digest>("digest");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expectedHex");
    using store::cipher::Digest;
    // The published PBKDF2 vectors: one block, several rounds, a key longer than one block of the
    // digest, and bytes that a C string would end at.
    QTest::newRow("HMAC-SHA1, one round") << Digest::Sha1 << QByteArray("password") << QByteArray("salt") << 1
                                          << QByteArray("0c60c80f961f0e71f3a9b524af6012062fe037a6");
    // Two iterations of HMAC-SHA1 on the same password and salt as the one-round row.
    QTest::newRow("HMAC-SHA1, two rounds (a page's HMAC key)")
        << Digest::Sha1 << QByteArray("password") << QByteArray("salt") << 2
        << QByteArray("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
    QTest::newRow("HMAC-SHA1, two blocks")
        << Digest::Sha1 << QByteArray("passwordPASSWORDpassword")
        << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
        << QByteArray("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    // The password and salt contain zero bytes, so DeriveKey must use the QByteArray lengths and
    // not stop at the first zero byte.
    QTest::newRow("HMAC-SHA1, zero bytes inside")
        << Digest::Sha1 << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096
        << QByteArray("56fa6aa75548099dcc37d7f03425e0c3");
    QTest::newRow("HMAC-SHA256, two blocks")
        << Digest::Sha256 << QByteArray("passwd") << QByteArray("salt") << 1
        << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

void TestStore::keyDerivation() {
    QFETCH(store::cipher::Digest, digest);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expectedHex);
    // The requested key length is half the expected hex length: 40 hex digits ask for a 20-byte
    // key, 128 digits for 64 bytes, which is more than one SHA-256 block.
    QCOMPARE(
        store::cipher::DeriveKey(digest, password, salt, iterations, int(expectedHex.size() / 2)).toHex(),
        expectedHex);
}

// Every file ever written was keyed with this key, derived from the shared password by the
// program's own code before the cipher library derived it: a different key opens none of them.
void TestStore::keyIsTheOneEveryBuildUsed() {
    QCOMPARE(store::RawKeyHex(),
             QByteArray("1bef658e633fe1e7c684c6c108275ce3cc2716a5d1aa15ba321a9641f565c955"));
    // The key statements begin with the raw key given as a hex blob literal, followed by a
    // newline.
    QVERIFY(store::KeyStatements().startsWith("PRAGMA key = \"x'" + store::RawKeyHex() + "'\";\n"));

    // A file of the first releases' engine: its first page carries the HMAC of a key derived from
    // that key, and its header states the program's page layout.
    const QString earlier = QStringLiteral(AUGURDEX_STORE_TEST_DATA "/earlier-build.dll");
    // AuthenticHeader returns an empty QByteArray when the file's first page does not check out,
    // as the altered copy below shows.
    const QByteArray header = store::cipher::AuthenticHeader(earlier);
    QCOMPARE(header.size(), 16);
    QCOMPARE(uchar(header.at(0)) << 8 | uchar(header.at(1)) << 16, store::cipher::kPageSize);
    // The reserved-bytes count must be at least the cipher's reserve, the same limit the
    // crafted-header cases enforce.
    QVERIFY(uchar(header.at(4)) >= store::cipher::kReserveBytes);
    {
        // Immutable access reads the bundled file without touching it.
        store::Connection connection = store::OpenDictionary(earlier, store::Access::Immutable);
        const store::Recordset records = store::OpenRecords(connection);
        QCOMPARE(records.fieldNames(), QStringList({"names", "Key", "Link"}));
        QCOMPARE(records.RecordCount(), 2);
    }

    // One changed byte of its first page, and the page is not the program's any more.
    const QString copy = path("earlier-build.dll");
    QVERIFY(QFile::copy(earlier, copy));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(100));
    // Flips the lowest bit of the byte at offset 100 of the copy; one changed bit is enough to
    // make its first page fail the check.
    const char byte = file.read(1).at(0);
    QVERIFY(file.seek(100));
    QCOMPARE(file.write(QByteArray(1, char(byte ^ 1))), 1);
    file.close();
    QCOMPARE(store::cipher::AuthenticHeader(copy), QByteArray());
}

// What the store passes over is told at debug level, and only when asked for.
void TestStore::passedOverFailuresAreLogged() {
    // Debug output of the store's category is off by default, so passed-over failures are silent
    // unless enabled.
    QVERIFY(!lcStore().isDebugEnabled());
    // A journal beside bytes that are no dictionary file: the roll-back of the merge it seems to
    // be left from fails, and the open that follows tells the user why.
    const QString file = path("tarot.dll");
    QByteArray noise(4096, Qt::Uninitialized);
    // Fills the 4096 bytes with 1024 random 32-bit words from a fixed seed.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeBytes(file, noise);
    // A 512-byte journal beside the noise looks like one left from an interrupted write, which the
    // open first tries to roll back.
    writeBytes(file + "-journal", QByteArray(512, 'j'));

    // Turns on debug output for the store's category; the scope guard clears the rules again when
    // the function returns, even after a failure.
    QLoggingCategory::setFilterRules(QStringLiteral("augurdex.store.debug=true"));
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // QTest fails the case if this debug message never appears, and the message matching the
    // pattern is not printed.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^an interrupted merge was not rolled back: .*/tarot.dll: "
                                            "not a dictionary file"));
    try {
        store::OpenDictionary(file);
        QFAIL("OpenDictionary succeeded");
    } catch (const store::StoreError &error) {
        // The rollback failure is only logged; the error thrown is the ordinary one for a file
        // that cannot be read with the program's key.
        QCOMPARE(error.reason(), "not a dictionary file, damaged, or protected with another password");
    }
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"

// A reader that names its fields gets only those, in table order, whatever the spelling.
void TestStore::loadsOnlyTheFieldsAsked() {
    const QString file = path("runes.dll");
    fixtures::writeRows(file, {{"runes", "Fehu", "l0"}, {std::nullopt, "Uruz", std::nullopt}});
    store::Connection connection = store::OpenDictionary(file, store::Access::ReadWrite);
    // Field names are matched regardless of case, names the table lacks are ignored, and the
    // loaded fields keep the table's order and spelling.
    store::Recordset records = store::OpenRecords(connection, store::kSelectAll, {"LINK", "key", "missing"});
    QCOMPARE(records.fieldNames(), QStringList({"Key", "Link"}));
    QCOMPARE(records.RecordCount(), 2);
    records.MoveFirst();
    QCOMPARE(records.field(u"Key"), QString("Fehu"));
    QCOMPARE(records.field(u"Link"), QString("l0"));
    // names was not loaded, so reading it throws just like a field the table lacks.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, records.value(u"names"));
    records.MoveNext();
    QVERIFY(records.value(u"Link").isNull);

    // A row added through it leaves the fields it did not load null.
    records.AddNew();
    records.setField(u"Key", "Thurisaz");
    records.setField(u"Link", "l2");
    records.Update();
    const QVector<QStringList> rows = fixtures::readRows(file);
    // The names field was not loaded, so the added row leaves it null, which readRows reports as
    // an empty string.
    QCOMPARE(rows.last(), QStringList({"", "Thurisaz", "l2"}));

    QStringList keys;
    // The callback returns true only while the recordset holds exactly the Key field, so all three
    // keys are collected only if ScanFile honours the field list for every row.
    store::ScanFile(file,
                    [&](const store::Recordset &r) {
                        keys << r.field(u"Key");
                        return r.fieldNames() == QStringList{"Key"};
                    },
                    {"Key"});
    QCOMPARE(keys, QStringList({"Fehu", "Uruz", "Thurisaz"}));
}
