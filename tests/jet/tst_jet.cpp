// SPDX-License-Identifier: GPL-3.0-or-later
#include "files.h"
#include "fixtures.h"
#include "jet/budget.h"
#include "jet/jetformat.h"
#include "jet/reader.h"
#include "jet/rowstream.h"
#include "store/jetconvert.h"
#include "store/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The Jet reader: the fixtures read with their expected contents (from the source projects'
// own tests, checked against mdb-export), the store reading Jet files as its own, hostile files
// and a failing reader process refused with a reason, and the conversion of a program folder.

namespace {

using files::readAll;
using files::writeAll;

const QString kNull = QStringLiteral("<null>");
constexpr char kPassword[] = "Hb8TqW2mKx5RvN7pLc";

#define JET_FIXTURE(variable, name)                                                                          \
    const QString variable = fixtures::jetFixture(QStringLiteral(name));                                     \
    if (variable.isEmpty())                                                                                  \
        QSKIP(fixtures::kNoJetFixtures);

QVector<QStringList> rowsOf(const jet::Table &table) {
    QVector<QStringList> rows;
    for (qsizetype row = 0; row < table.rows; ++row) {
        QStringList cells;
        for (int c = 0; c < table.fields.size(); ++c) {
            bool isNull = false;
            const QStringView text = table.cell(row, c, &isNull);
            cells << (isNull ? kNull : text.toString());
        }
        rows << cells;
    }
    return rows;
}

QVector<QStringList> rowsOf(const store::Recordset &records) {
    QVector<QStringList> rows;
    for (qsizetype row = 0; row < records.RecordCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < records.fieldNames().size(); ++c) {
            const store::Value value = records.valueAt(row, c);
            cells << (value.isNull ? kNull : value.toString());
        }
        rows << cells;
    }
    return rows;
}

// Every file under a folder, hidden ones too, with a hash of its bytes.
QMap<QString, QByteArray> folderState(const QString &dir) {
    QMap<QString, QByteArray> state;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        state.insert(QDir(dir).relativeFilePath(path),
                     QFileInfo(path).isDir()
                         ? QByteArray("<dir>")
                         : QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256));
    }
    return state;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// The table stream of a table, as the reader writes it.
QByteArray streamOf(const QStringList &fields, const QVector<QStringList> &rows, qint64 count = -1) {
    QByteArray bytes;
    jet::RowStreamWriter writer([&bytes](const char *data, qsizetype size) {
        bytes.append(data, size);
        return true;
    });
    writer.fields(fields);
    for (const QStringList &row : rows) {
        std::vector<bool> nulls;
        for (const QString &cell : row)
            nulls.push_back(cell == kNull);
        writer.row(row, nulls);
    }
    writer.end(count < 0 ? rows.size() : count);
    return bytes;
}

// A stand-in for the reader program: a shell script.
QString fakeReader(const QTemporaryDir &dir, const QByteArray &body) {
    const QString path =
        dir.filePath(QStringLiteral("fake-reader-%1").arg(QRandomGenerator::global()->generate()));
    writeAll(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// What row N of the code-page test file holds between its "AA"s: the character of byte N. Its
// writer stored "?" for the characters of 0x80 to 0x9f it could not encode and "-" for 0x1a; the
// five bytes that code page 1252 leaves undefined are stored as they are and read as the control
// characters of their number, as Windows reads them. From 0xa0 on, code page 1252 is Latin-1.
QChar codePageTestCharacter(int byte) {
    if (byte == 0x1a)
        return QLatin1Char('-');
    if (byte >= 0x80 && byte < 0xa0 && !QList<int>{0x81, 0x8d, 0x8f, 0x90, 0x9d}.contains(byte))
        return QLatin1Char('?');
    return QChar(byte);
}

const QStringList kOverflowFields{"data1", "data3", "data4", "data5", "data6",
                                  "data7", "data8", "data9", "data10"};

QVector<QStringList> overflowRows() {
    auto row = [](QMap<int, QString> cells) {
        QStringList out(9, kNull);
        for (auto it = cells.cbegin(); it != cells.cend(); ++it)
            out[it.key()] = it.value();
        return out;
    };
    return {row({{0, "row1col1"}}),
            row({{0, "row2col1"}, {1, "row2col3"}}),
            row({{1, "row3col3"}, {7, "row3col9"}}),
            row({{0, "row4col1"}, {1, "row4col2"}}),
            row({{1, "row5col2"}}),
            row({{1, "row6col2"}, {2, "row6col3"}}),
            row({{0, "row7col1"}, {5, "row7col7"}})};
}

QVector<QStringList> dictionaryRows() {
    const QString base = QStringLiteral("http://example.com/sample/");
    return {{"sample", "apple", base + "apple.htm"},
            {"sample", "Apple pie", base + "apple-pie.htm"},
            {"sample", QStringLiteral("caf\u00e9"), base + "cafe.htm"},
            {"sample", QStringLiteral("\u00d6lk\u00fcre \u00df"), base + "oelkuere.htm"},
            {"sample", QStringLiteral("\u041c\u0438\u0440"), base + "mir.htm"},
            {"sample", QStringLiteral("\u6f22\u5b57"), base + "kanji.htm"},
            {"sample", "apple", base + "apple-2.htm"},
            {"sample", "  padded  ", base + "padded.htm"}};
}

// A copy of the dictionary fixture whose table walk visits every page of the file: the first byte
// of its page map (row 0 of page 25) names a kind of map that libmdb does not know.
constexpr qint64 kPageMapKind = 25 * 4096 + 0xfbb;

// Makes `path` a copy of the dictionary fixture that walks every page, `padding` bytes longer:
// written as zeros, or left as a hole. False, with `why`, when the file cannot be made so.
bool paddedDictionary(const QString &fixture, const QString &path, qint64 padding, bool holes, QString *why) {
    QByteArray bytes = readAll(fixture);
    if (bytes.size() <= kPageMapKind || bytes.at(kPageMapKind) != 1) {
        *why = QStringLiteral("the fixture's page map is not where it was");
        return false;
    }
    bytes[kPageMapKind] = 2;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *why = file.errorString();
        return false;
    }
    if (!holes) {
        const QByteArray zeros(1 << 20, '\0');
        for (qint64 left = padding; left > 0; left -= zeros.size())
            file.write(zeros.constData(), std::min<qint64>(left, zeros.size()));
        return file.flush();
    }
    // A file system without holes would write every byte: try a small one first.
    file.close();
    if (!file.resize(bytes.size() + (64 << 20)) || jet::StoredBytes(path) > 16 << 20) {
        *why = QStringLiteral("the file system keeps no holes");
        return false;
    }
    return file.resize(bytes.size() + padding);
}

} // namespace

class TestJet final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(jet::ReaderProgram()).isExecutable(), qPrintable(jet::ReaderProgram()));
    }

    void header_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("password");
        const int jet3 = int(jet::Format::Jet3);
        const int jet4 = int(jet::Format::Jet4);
        QTest::newRow("Jet 4, password of its own")
            << "jet4-pw-V2003_with-password.mdb" << jet4 << "password";
        QTest::newRow("Jet 4, the shared password") << "jet4-pw-data-dictionary.mdb" << jet4 << kPassword;
        QTest::newRow("Jet 4 template") << "jet4-pw-data-empty-template.mdb" << jet4 << kPassword;
        QTest::newRow("Jet 3, the shared password") << "jet3-pw-overflowTestV1997.mdb" << jet3 << kPassword;
        QTest::newRow("Jet 3, none") << "jet3-text-overflowTestV1997.mdb" << jet3 << "";
        QTest::newRow("Jet 4, none") << "jet4-unicode-testUnicodeCompV2003.mdb" << jet4 << "";
        QTest::newRow("Jet 3 RC4") << "jet3-rc4-db97-enc.mdb" << jet3 << "";
        QTest::newRow("Jet 4 RC4") << "jet4-rc4-db-enc.mdb" << jet4 << "";
    }
    void header() {
        QFETCH(QString, file);
        QFETCH(int, format);
        QFETCH(QString, password);
        JET_FIXTURE(path, "jet4-pw-data-dictionary.mdb");
        const QByteArray bytes = readAll(QFileInfo(path).absolutePath() + QLatin1Char('/') + file);
        QCOMPARE(int(jet::FormatOf(bytes)), format);
        // The whole file, and the header bytes alone as ReadTable reads them: the decoding stays
        // inside them (tst_jet_memcheck runs this under valgrind).
        for (const QByteArray &read : {bytes, bytes.left(jet::kHeaderBytes)}) {
            const jet::Header header = jet::ParseHeader(read);
            QCOMPARE(int(header.format), format);
            QCOMPARE(header.password, password);
            QCOMPARE(header.pageSize, format == int(jet::Format::Jet3) ? 2048 : 4096);
        }
        QString problem;
        QCOMPARE(jet::ParseHeader(bytes.left(jet::kHeaderBytes - 1), &problem).format, jet::Format::NotJet);
        QVERIFY(problem.contains(QLatin1String("too short")));
    }

    void notJet_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray jet(jet::kHeaderBytes, '\0');
        jet.replace(0, 20, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20));
        QByteArray ace = jet;
        ace.replace(4, 15, "Standard ACE DB");
        QByteArray later = jet;
        later[0x14] = 2;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("SQLite") << QByteArray("SQLite format 3\0", 16) + QByteArray(100, 'x');
        QTest::newRow("random") << QByteArray(4096, char(0x5a));
        QTest::newRow("magic cut short") << jet.left(12);
        QTest::newRow("ACE") << ace;
        QTest::newRow("unknown version") << later;
    }
    void notJet() {
        QFETCH(QByteArray, bytes);
        QString problem;
        const jet::Header header = jet::ParseHeader(bytes, &problem);
        QCOMPARE(header.format, jet::Format::NotJet);
        QVERIFY(!problem.isEmpty());
    }

    void fixtureContents_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QVector<QStringList>>("rows");

        const QVector<QStringList> helloWorld{{"1", "hello", "0"}, {"2", "world", "42"}};
        QTest::newRow("Jet 3 RC4") << "jet3-rc4-db97-enc.mdb"
                                   << "Table1"
                                   << "" << QByteArray() << QStringList{"ID", "col1", "col2"} << helloWorld;
        QTest::newRow("Jet 4 RC4") << "jet4-rc4-db-enc.mdb"
                                   << "table1"
                                   << "" << QByteArray() << QStringList{"ID", "col1", "col2"} << helloWorld;
        QTest::newRow("Jet 4, own password")
            << "jet4-pw-V2003_with-password.mdb"
            << "Table1"
            << "password" << QByteArray() << QStringList{"ID", "Data"}
            << QVector<QStringList>{{"1", "One"}, {"2", "Two"}, {"3", "Three"}};
        QString allCodes;
        for (int c = 1; c <= 255; ++c)
            allCodes += QChar(c);
        QTest::newRow("Jet 4 compressed Unicode")
            << "jet4-unicode-testUnicodeCompV2003.mdb"
            << "Table"
            << "" << QByteArray() << QStringList{"ID", "Unicode"}
            << QVector<QStringList>{
                   {"1", "only ascii chars"},
                   {"2", QStringLiteral("\u00e4\u00e4kk\u00f6si\u00e4")},
                   {"3", QStringLiteral("\u041c\u0438\u0440")},
                   {"4", QStringLiteral("\u03f0\u03b1\u1f76 \u03c4\u1f79\u03c4' \u1f10\u03b3\u1f7c "
                                        "\u039a\u1f7b\u03f0\u03bb\u03c9\u03c0\u03b1")},
                   {"5", QStringLiteral("\u6f22\u5b57\u4eee\u540d\u4ea4\u3058\u308a\u6587")},
                   {"6", QStringLiteral("3L9\u001d52\u0002_AB(\u00a5\u0005!!V")},
                   {"7", QStringLiteral("\u00fcmlaut")},
                   {"8", allCodes}};
        QTest::newRow("Jet 3, rows as stored") << "jet3-text-overflowTestV1997.mdb"
                                               << "Table1"
                                               << "" << QByteArray() << kOverflowFields << overflowRows();
        QTest::newRow("Jet 3, shared password")
            << "jet3-pw-overflowTestV1997.mdb"
            << "TABLE1" << kPassword << QByteArray() << kOverflowFields << overflowRows();
        // Rows 3 and 5 were moved to pages of their own; the file's order is still 1 to 7.
        QTest::newRow("Jet 4, rows moved to other pages")
            << "jet4-text-overflowTestV2000.mdb"
            << "Table1"
            << "" << QByteArray() << kOverflowFields << overflowRows();
        QTest::newRow("Jet 3 in GBK, told") << "jet3-gbk-charsetGBK.mdb"
                                            << "table1"
                                            << "" << QByteArray("GBK") << QStringList{"ID", "field1"}
                                            << QVector<QStringList>{{"2", QStringLiteral("GBK\u7f16\u7801")}};
        QTest::newRow("Jet 3 in GBK, as its header says")
            << "jet3-gbk-charsetGBK.mdb"
            << "table1"
            << "" << QByteArray() << QStringList{"ID", "field1"}
            << QVector<QStringList>{{"2", QStringLiteral("GBK\u00b1\u00e0\u00c2\u00eb")}};
        QTest::newRow("dictionary") << "jet4-pw-data-dictionary.mdb"
                                    << "data" << kPassword << QByteArray("936")
                                    << QStringList{"names", "Key", "Link"} << dictionaryRows();
        QTest::newRow("catalogue, empty and null names")
            << "jet4-pw-data-catalogue.mdb"
            << "Data" << kPassword << QByteArray() << QStringList{"names", "Database"}
            << QVector<QStringList>{
                   {"Sample", "sample.dll"},
                   {"", "empty.dll"},
                   {kNull, "null.dll"},
                   {QStringLiteral("Zweite \u00dcbersicht"), QStringLiteral("zweite \u00fcbersicht.dll")}};
        QTest::newRow("empty template") << "jet4-pw-data-empty-template.mdb"
                                        << "data" << kPassword << QByteArray()
                                        << QStringList{"names", "Key", "Link"} << QVector<QStringList>{};
    }
    void fixtureContents() {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QString, password);
        QFETCH(QByteArray, codePage);
        QFETCH(QStringList, fields);
        QFETCH(QVector<QStringList>, rows);
        const QString path = fixtures::jetFixture(file);
        if (path.isEmpty())
            QSKIP(fixtures::kNoJetFixtures);
        const ScopedEnv env("AUGURDEX_JET3_CODEPAGE", codePage);
        const jet::Table read = jet::ReadTable(path, table, password);
        QCOMPARE(read.fields, fields);
        QCOMPARE(read.rows, rows.size());
        QCOMPARE(rowsOf(read), rows);
    }

    // Rows "row1" to "row255" hold "AA", the byte of their number in code page 1252, "AA" (with
    // the exceptions its writer made).
    void jet3CodePage1252() {
        JET_FIXTURE(path, "jet3-cp1252-testIndexCodesV1997.mdb");
        const jet::Table table = jet::ReadTable(path, QStringLiteral("Table1"), QString());
        QCOMPARE(table.fields, (QStringList{"name", "data"}));
        int checked = 0;
        for (qsizetype row = 0; row < table.rows; ++row) {
            bool number = false;
            const int byte = table.cell(row, 0).mid(3).toInt(&number);
            if (!table.cell(row, 0).startsWith(u"row") || !number || byte < 1 || byte > 255)
                continue;
            QCOMPARE(table.cell(row, 1).toString(),
                     QStringLiteral("AA") + codePageTestCharacter(byte) + QStringLiteral("AA"));
            ++checked;
        }
        QCOMPARE(checked, 255);

        // Replication IDs read as Access shows them.
        const jet::Table ids = jet::ReadTable(path, QStringLiteral("Table13"), QString());
        QCOMPARE(ids.cell(0, 0).toString(), QStringLiteral("row0"));
        QCOMPARE(ids.cell(0, 1).toString(), QStringLiteral("{8E39276A-BCA8-4AC4-891E-49911D8438DD}"));
    }

    void storeReadsJetFiles() {
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        // Recognised by content: the name says nothing.
        const QString path = store::DictionaryPath(dir.path(), QStringLiteral("sample"));
        QVERIFY(QFile::copy(fixture, path));
        QVERIFY(store::IsJetFile(path));

        for (const store::Access access : {store::Access::ReadOnly, store::Access::Immutable}) {
            store::Connection connection = store::OpenDictionary(path, access);
            QVERIFY(connection.isOpen());
            QVERIFY(connection.isJet());
            store::QuickCheck(connection);
            store::Recordset records = store::OpenRecords(connection);
            QCOMPARE(records.RecordCount(), 8);
            QCOMPARE(rowsOf(records), dictionaryRows());
            records.MoveFirst();
            records.MoveNext();
            QCOMPARE(records.field(u"KEY"), QStringLiteral("Apple pie"));
            QCOMPARE(records.field(u"link"), QStringLiteral("http://example.com/sample/apple-pie.htm"));
            QVERIFY_THROWS_EXCEPTION(store::StoreError, records.field(u"Nothing"));
        }

        // Only the asked-for fields, in the table's order.
        store::Connection connection = store::OpenDictionary(path);
        const store::Recordset keys = store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll),
                                                         {QStringLiteral("key"), QStringLiteral("NAMES")});
        QCOMPARE(keys.fieldNames(), (QStringList{"names", "Key"}));
        QCOMPARE(keys.valueAt(7, 1).toString(), QStringLiteral("  padded  "));

        QStringList scanned;
        QVERIFY(store::ScanDictionary(dir.path(), QStringLiteral("Sample"), [&](const store::Recordset &r) {
            scanned << r.field(u"Key");
            return true;
        }));
        QCOMPARE(scanned.size(), 8);
        QCOMPARE(scanned.first(), QStringLiteral("apple"));
        QCOMPARE(scanned.last(), QStringLiteral("  padded  "));
        QCOMPARE(readAll(path), readAll(fixture));
    }

    void jetFilesAreNeverWritten() {
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sample.dll"));
        QVERIFY(QFile::copy(fixture, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        try {
            store::OpenDictionary(path, store::Access::ReadWrite);
            QFAIL("a Jet file opened for writing");
        } catch (const store::StoreError &error) {
            QCOMPARE(error.file(), path);
            QVERIFY2(error.reason().contains(QLatin1String("convert")), qPrintable(error.reason()));
        }
        store::Connection connection = store::OpenDictionary(path);
        store::Recordset records = store::OpenRecords(connection);
        QVERIFY_THROWS_EXCEPTION(store::StoreError, records.AddNew());
        QVERIFY_THROWS_EXCEPTION(store::StoreError, connection.beginTransaction());
        QCOMPARE(records.RecordCount(), 8);
        QCOMPARE(readAll(path), readAll(fixture));
    }

    // Files the store refuses, each with its reason and the file named; the test process lives on.
    void refusedFiles_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another password") << "jet4-pw-V2003_with-password.mdb"
                                          << ""
                                          << "another password";
        QTest::newRow("no table data") << "jet4-rc4-db-enc.mdb"
                                       << ""
                                       << "no table \"data\"";
        QTest::newRow("Access 2007 header") << "jet4-pw-data-dictionary.mdb"
                                            << "ace"
                                            << "Access 2007";
        QTest::newRow("cut to two pages") << "jet4-pw-data-dictionary.mdb"
                                          << "cut:8192"
                                          << "truncated";
        QTest::newRow("cut inside a page") << "jet4-pw-data-dictionary.mdb"
                                           << "cut:50000"
                                           << "truncated";
        QTest::newRow("cut before the table") << "jet4-pw-data-dictionary.mdb"
                                              << "cut:40960"
                                              << "";
        QTest::newRow("garbage after the header") << "jet4-pw-data-dictionary.mdb"
                                                  << "garbage"
                                                  << "";
        QTest::newRow("zeroed catalogue") << "jet4-pw-data-dictionary.mdb"
                                          << "zero:2"
                                          << "";
        // One byte of the table definition: the page map's pointer. libmdb crashes on it.
        QTest::newRow("reader crashes") << "jet4-pw-data-dictionary.mdb"
                                        << "poke:98359:155"
                                        << "abnormally";
    }
    void refusedFiles() {
        QFETCH(QString, fixture);
        QFETCH(QString, change);
        QFETCH(QString, reason);
        const QString source = fixtures::jetFixture(fixture);
        if (source.isEmpty())
            QSKIP(fixtures::kNoJetFixtures);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarot.dll"));
        QByteArray bytes = readAll(source);
        const QStringList parts = change.split(QLatin1Char(':'));
        if (parts.first() == QLatin1String("ace")) {
            bytes.replace(4, 15, "Standard ACE DB");
        } else if (parts.first() == QLatin1String("cut")) {
            bytes.truncate(parts.at(1).toInt());
        } else if (parts.first() == QLatin1String("garbage")) {
            QRandomGenerator random(7);
            for (qsizetype i = 4096; i < bytes.size(); ++i)
                bytes[i] = char(random.generate());
        } else if (parts.first() == QLatin1String("zero")) {
            bytes.replace(parts.at(1).toInt() * 4096, 4096, QByteArray(4096, '\0'));
        } else if (parts.first() == QLatin1String("poke")) {
            bytes[parts.at(1).toInt()] = char(parts.at(2).toInt());
        }
        QVERIFY(writeAll(path, bytes));
        QString refusal;
        try {
            store::Connection connection = store::OpenDictionary(path);
            QFAIL("the file was read");
        } catch (const store::StoreError &error) {
            QCOMPARE(error.file(), path);
            QVERIFY(!error.reason().isEmpty());
            QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
            refusal = error.message();
        }
        // Opened lazily, the file is refused by the first read, in the same words.
        try {
            store::Connection connection = store::OpenDictionaryLazily(path);
            store::OpenRecords(connection);
            QFAIL("the file was read lazily");
        } catch (const store::StoreError &error) {
            QCOMPARE(error.message(), refusal);
        }
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"tarot.dll"});
    }

    // Damaged copies of a dictionary: each one is read or refused with a reason, never more.
    void damagedCopies() {
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        const QByteArray original = readAll(fixture);
        QRandomGenerator random(20240611);
        int read = 0;
        int refused = 0;
        for (int copy = 0; copy < 120; ++copy) {
            QByteArray bytes = original;
            // The table's definition and its data page, where damage reaches the reader.
            const int changes = 1 + int(random.bounded(30));
            for (int i = 0; i < changes; ++i) {
                const int page = random.bounded(2) ? 24 : 26;
                bytes[page * 4096 + int(random.bounded(4096))] = char(random.bounded(256));
            }
            const QString path = dir.filePath(QStringLiteral("copy%1.dll").arg(copy));
            QVERIFY(writeAll(path, bytes));
            try {
                store::Connection connection = store::OpenDictionary(path);
                const store::Recordset records = store::OpenRecords(connection);
                QVERIFY(records.RecordCount() >= 0);
                ++read;
            } catch (const store::StoreError &error) {
                QCOMPARE(error.file(), path);
                QVERIFY(!error.reason().isEmpty());
                ++refused;
            }
        }
        QCOMPARE(read + refused, 120);
        QVERIFY(refused > 0);
    }

    // The reader process failing in every way it can: each is a ReadError with a plain reason.
    void readerFailures_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason");
        QTest::newRow("crash") << QByteArray("kill -SEGV $$") << "abnormally";
        QTest::newRow("abort") << QByteArray("kill -ABRT $$") << "abnormally";
        QTest::newRow("hang") << QByteArray("exec sleep 30") << "longer than";
        QTest::newRow("hang after some rows")
            << QByteArray("printf 'AJRS\\001F\\001\\000\\000\\000'; exec sleep 30") << "longer than";
        QTest::newRow("garbage") << QByteArray("printf 'hello world'") << "inconsistent";
        QTest::newRow("nothing") << QByteArray("exit 0") << "ends before";
        QTest::newRow("cut short")
            << QByteArray("printf 'AJRS\\001F\\001\\000\\000\\000\\002\\000\\000\\000K\\000R'")
            << "ends before";
        QTest::newRow("row count wrong") << QByteArray("printf "
                                                       "'AJRS\\001F\\001\\000\\000\\000\\002\\000\\000\\000K"
                                                       "\\000E\\005\\000\\000\\000\\000\\000\\000\\000'")
                                         << "inconsistent";
        QTest::newRow("odd value length")
            << QByteArray(
                   "printf "
                   "'AJRS\\001F\\001\\000\\000\\000\\002\\000\\000\\000K\\000R\\003\\000\\000\\000abc'")
            << "inconsistent";
        QTest::newRow("bytes after the end")
            << QByteArray("printf "
                          "'AJRS\\001F\\001\\000\\000\\000\\002\\000\\000\\000K\\000E\\000\\000\\000\\000\\00"
                          "0\\000\\000\\000!'")
            << "inconsistent";
        // 8 million characters in one value, from a file of 112 KiB.
        QTest::newRow("more than the file holds")
            << QByteArray(
                   "printf 'AJRS\\001F\\001\\000\\000\\000\\002\\000\\000\\000K\\000R\\000\\000\\000\\001'; "
                   "exec head -c 16777216 /dev/zero")
            << "more rows and text than the file can hold";
        QTest::newRow("failure status") << QByteArray("exit 7") << "exit status 7";
        QTest::newRow("its own refusal")
            << QByteArray("printf 'AJRS\\001X\\011\\000\\000\\000no reason'; exit 1") << "no reason";
        QTest::newRow("rows, then a zero status without an end")
            << QByteArray(
                   "printf "
                   "'AJRS\\001F\\001\\000\\000\\000\\002\\000\\000\\000K\\000R\\002\\000\\000\\000a\\000'")
            << "ends before";
    }
    void readerFailures() {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        const ScopedEnv env("AUGURDEX_JET_READER", QFile::encodeName(fakeReader(dir, script)));
        jet::ReaderLimits limits;
        limits.timeoutMs = 700;
        QElapsedTimer clock;
        clock.start();
        try {
            jet::ReadTable(fixture, QStringLiteral("data"), QString::fromLatin1(kPassword), limits);
            QFAIL("the reader's output was taken");
        } catch (const jet::ReadError &error) {
            QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
        }
        QVERIFY(clock.elapsed() < 10000);
    }

    void readerMissing() {
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        const ScopedEnv env("AUGURDEX_JET_READER", QFile::encodeName(dir.filePath(QStringLiteral("absent"))));
        try {
            store::OpenDictionary(fixture);
            QFAIL("read without a reader");
        } catch (const store::StoreError &error) {
            QVERIFY2(error.reason().contains(QLatin1String("cannot be started")), qPrintable(error.reason()));
        }
    }

    // With too little memory the real reader fails, and that is a refusal like any other.
    void readerMemoryLimit() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a reader built with AddressSanitizer runs without a memory limit");
#endif
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        jet::ReaderLimits limits;
        limits.memoryBytes = 4 << 20;
        QVERIFY_THROWS_EXCEPTION(jet::ReadError, jet::ReadTable(fixture, QStringLiteral("data"),
                                                                QString::fromLatin1(kPassword), limits));
        limits.memoryBytes = qint64(1) << 30;
        QCOMPARE(jet::ReadTable(fixture, QStringLiteral("data"), QString::fromLatin1(kPassword), limits).rows,
                 8);
    }

    // A small Jet file stretched with holes to 125 GiB, whose table walk visits every page: 32
    // million empty pages. It is refused by the walk, long before any time limit, and the same
    // file padded with written pages (a large dictionary, as far as its size goes) still reads.
    void paddedFiles_data() {
        QTest::addColumn<qint64>("padding");
        QTest::addColumn<bool>("holes");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("125 GiB of holes")
            << (qint64(125) << 30) << true << "names more pages than the 112 KiB";
        QTest::newRow("24 MiB written") << qint64(24 << 20) << false << "";
    }
    void paddedFiles() {
        QFETCH(qint64, padding);
        QFETCH(bool, holes);
        QFETCH(QString, refusal);
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        const QString path = store::DictionaryPath(dir.path(), QStringLiteral("tarot"));
        QString why;
        if (!paddedDictionary(fixture, path, padding, holes, &why))
            QSKIP(qPrintable(why));
        QCOMPARE(QFileInfo(path).size(), readAll(fixture).size() + padding);
        try {
            store::Connection connection = store::OpenDictionary(path);
            const store::Recordset records = store::OpenRecords(connection);
            QVERIFY2(refusal.isEmpty(), "the stretched file was read");
            QCOMPARE(rowsOf(records), dictionaryRows());
        } catch (const store::StoreError &error) {
            QVERIFY2(!refusal.isEmpty(), qPrintable(error.message()));
            QCOMPARE(error.file(), path);
            QVERIFY2(error.reason().contains(refusal), qPrintable(error.reason()));
        }
    }

    // The reader process's processor time follows the bytes the file takes on disk: a fake reader
    // reports its limit as its refusal.
    void readerTimeFollowsStoredBytes_data() {
        QTest::addColumn<qint64>("padding");
        QTest::addColumn<bool>("holes");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        QTest::newRow("125 GiB of holes") << (qint64(125) << 30) << true << 1 << 10;
        QTest::newRow("24 MiB written") << qint64(24 << 20) << false << 20 << 600;
    }
    void readerTimeFollowsStoredBytes() {
        QFETCH(qint64, padding);
        QFETCH(bool, holes);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        JET_FIXTURE(fixture, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("padded.mdb"));
        QString why;
        if (!paddedDictionary(fixture, path, padding, holes, &why))
            QSKIP(qPrintable(why));
        const ScopedEnv env("AUGURDEX_JET_READER",
                            QFile::encodeName(fakeReader(
                                dir, "r=\"cpu $(ulimit -t)\"\n"
                                     "printf \"AJRS\\001X\\\\$(printf %03o ${#r})\\000\\000\\000%s\" "
                                     "\"$r\"; exit 1")));
        try {
            jet::ReadTable(path, QStringLiteral("data"), QString::fromLatin1(kPassword));
            QFAIL("the fake reader's refusal was not taken");
        } catch (const jet::ReadError &error) {
            QVERIFY2(error.reason().startsWith(QLatin1String("cpu ")), qPrintable(error.reason()));
            const int seconds = error.reason().mid(4).toInt();
            QVERIFY2(seconds >= atLeast && seconds <= atMost, qPrintable(error.reason()));
        }
    }

    void streamRoundTrip() {
        const QStringList fields{"names", "Key", "Link"};
        const QVector<QStringList> rows{{"tarot", "", kNull},
                                        {kNull, QStringLiteral("\U0001F0A1 ace"), "x\ty"}};
        const QByteArray bytes = streamOf(fields, rows);
        // Whole, and byte by byte: the same table.
        for (const int chunk : {int(bytes.size()), 1, 7}) {
            jet::RowStreamParser parser;
            for (qsizetype at = 0; at < bytes.size(); at += chunk)
                QVERIFY2(parser.feed(bytes.mid(at, chunk)), qPrintable(parser.error()));
            QVERIFY(parser.finished());
            QVERIFY(!parser.refused());
            const jet::Table table = parser.takeTable();
            QCOMPARE(table.fields, fields);
            QCOMPARE(rowsOf(table), rows);
        }
        // Cut anywhere, the stream is unfinished.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            jet::RowStreamParser parser;
            parser.feed(bytes.left(cut));
            QVERIFY(!parser.finished());
        }
    }

    void streamBroken_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = streamOf({"Key"}, {{"a"}});
        QByteArray twice = streamOf({"Key", "KEY"}, {});
        QTest::newRow("wrong magic") << QByteArray("AJRT\x01") + good.mid(5);
        QTest::newRow("row before the fields") << QByteArray("AJRS\x01R\x00\x00\x00\x00", 10);
        QTest::newRow("a field named twice") << twice;
        QTest::newRow("no fields") << QByteArray("AJRS\x01"
                                                 "F\x00\x00\x00\x00",
                                                 10);
        QTest::newRow("too many fields") << QByteArray("AJRS\x01"
                                                       "F\x00\x10\x00\x00",
                                                       10);
        QTest::newRow("huge value") << streamOf({"Key"}, {}).chopped(9) + QByteArray("R\xfe\xff\xff\x7f", 5);
        QTest::newRow("count too high") << streamOf({"Key"}, {{"a"}}, 2);
        QTest::newRow("unknown record") << streamOf({"Key"}, {}).chopped(9) + "Q";
        QTest::newRow("after the end") << good + "R";
    }
    void streamBroken() {
        QFETCH(QByteArray, bytes);
        jet::RowStreamParser parser;
        QVERIFY(!parser.feed(bytes));
        QVERIFY(!parser.error().isEmpty());
        QVERIFY(!parser.finished());
        QVERIFY(!parser.feed("more"));
    }

    void conversionInPlace() {
        JET_FIXTURE(catalogue, "jet4-pw-data-catalogue.mdb");
        JET_FIXTURE(dictionary, "jet4-pw-data-dictionary.mdb");
        JET_FIXTURE(clone, "jet4-pw-data-empty-template.mdb");
        QTemporaryDir dir;
        const QString programDir = dir.path();
        QVERIFY(QFile::copy(catalogue, store::CataloguePath(programDir)));
        QVERIFY(QFile::copy(dictionary, store::DictionaryPath(programDir, QStringLiteral("Sample"))));
        QVERIFY(QFile::copy(clone, store::TemplatePath(programDir)));
        // One dictionary is already in the program's own format; it stays as it is.
        fixtures::writeDictionary(programDir, QStringLiteral("Tarot"), {QStringLiteral("Fool")});
        const QByteArray tarot = readAll(store::DictionaryPath(programDir, QStringLiteral("tarot")));
        QVERIFY(store::HoldsJetFiles(programDir));

        QStringList steps;
        const store::JetConversion result =
            store::ConvertJetFolder(programDir, programDir, [&](int done, int total, const QString &name) {
                steps << QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(name);
            });
        QCOMPARE(result.converted, (QStringList{"sample.dll", "clone.dll", "divination.dll"}));
        QCOMPARE(steps, (QStringList{"0/3 sample.dll", "1/3 clone.dll", "2/3 divination.dll", "3/3 "}));
        QCOMPARE(result.leftAlone, QStringList{"tarot.dll"});
        QCOMPARE(result.rows, 12);
        QCOMPARE(result.originalsDir,
                 QFileInfo(programDir).canonicalFilePath() + QStringLiteral("/jet-originals"));
        QVERIFY(!store::HoldsJetFiles(programDir));

        // The originals, untouched, in the subfolder; the program's own files in their place.
        QCOMPARE(readAll(result.originalsDir + QStringLiteral("/divination.dll")), readAll(catalogue));
        QCOMPARE(readAll(result.originalsDir + QStringLiteral("/sample.dll")), readAll(dictionary));
        QCOMPARE(readAll(result.originalsDir + QStringLiteral("/clone.dll")), readAll(clone));
        QCOMPARE(readAll(store::DictionaryPath(programDir, QStringLiteral("tarot"))), tarot);
        QCOMPARE(QDir(programDir).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"clone.dll", "divination.dll", "sample.dll", "tarot.dll"}));
        for (const QString &name : result.converted)
            QVERIFY(!store::IsJetFile(QDir(programDir).filePath(name)));
        store::Connection converted =
            store::OpenDictionary(store::CataloguePath(programDir), store::Access::ReadWrite);
        QCOMPARE(rowsOf(store::OpenRecords(converted)),
                 (QVector<QStringList>{{"Sample", "sample.dll"},
                                       {"", "empty.dll"},
                                       {kNull, "null.dll"},
                                       {QStringLiteral("Zweite \u00dcbersicht"),
                                        QStringLiteral("zweite \u00fcbersicht.dll")}}));
        store::Connection sample =
            store::OpenDictionary(store::DictionaryPath(programDir, QStringLiteral("sample")));
        QCOMPARE(rowsOf(store::OpenRecords(sample)), dictionaryRows());

        // A second Jet folder converted in place keeps its originals apart from the first's.
        QVERIFY(QFile::copy(dictionary, dir.filePath(QStringLiteral("more.dll"))));
        const store::JetConversion second = store::ConvertJetFolder(programDir, programDir);
        QCOMPARE(second.converted, QStringList{"more.dll"});
        QCOMPARE(QFileInfo(second.originalsDir).fileName(), QStringLiteral("jet-originals-2"));
    }

    void conversionToAnotherFolder() {
        JET_FIXTURE(catalogue, "jet4-pw-data-catalogue.mdb");
        JET_FIXTURE(dictionary, "jet4-pw-data-dictionary.mdb");
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("old"));
        const QString target = dir.filePath(QStringLiteral("new/program"));
        QVERIFY(QDir().mkpath(source));
        QVERIFY(QFile::copy(catalogue, store::CataloguePath(source)));
        QVERIFY(QFile::copy(dictionary, store::DictionaryPath(source, QStringLiteral("sample"))));
        const auto before = folderState(source);
        const store::JetConversion result = store::ConvertJetFolder(source, target);
        QCOMPARE(result.converted, (QStringList{"sample.dll", "divination.dll"}));
        QVERIFY(result.originalsDir.isEmpty());
        QCOMPARE(folderState(source), before);
        QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"divination.dll", "sample.dll"}));
        store::Connection sample =
            store::OpenDictionary(store::DictionaryPath(target, QStringLiteral("sample")));
        QCOMPARE(rowsOf(store::OpenRecords(sample)), dictionaryRows());
    }

    // A file that fails part-way: the folder stays exactly as it was, and the error names it.
    void conversionFailsPartWay_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("in place") << true;
        QTest::newRow("to another folder") << false;
    }
    void conversionFailsPartWay() {
        QFETCH(bool, inPlace);
        JET_FIXTURE(catalogue, "jet4-pw-data-catalogue.mdb");
        JET_FIXTURE(dictionary, "jet4-pw-data-dictionary.mdb");
        JET_FIXTURE(otherPassword, "jet4-pw-V2003_with-password.mdb");
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("program"));
        const QString target = inPlace ? source : dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(source));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::copy(catalogue, store::CataloguePath(source)));
        // Converted before the failure: "a..." and "m..." come first.
        QVERIFY(QFile::copy(dictionary, store::DictionaryPath(source, QStringLiteral("astrology"))));
        QVERIFY(QFile::copy(dictionary, store::DictionaryPath(source, QStringLiteral("mirror"))));
        QByteArray damaged = readAll(dictionary);
        damaged[98359] = char(155);
        QVERIFY(writeAll(store::DictionaryPath(source, QStringLiteral("runes")), damaged));
        QVERIFY(QFile::copy(otherPassword, store::DictionaryPath(source, QStringLiteral("tarot"))));
        if (!inPlace)
            fixtures::writeDictionary(target, QStringLiteral("Astrology"), {QStringLiteral("Sun")});
        const auto sourceBefore = folderState(source);
        const auto targetBefore = folderState(target);
        try {
            store::ConvertJetFolder(source, target);
            QFAIL("a damaged file was converted");
        } catch (const store::StoreError &error) {
            QCOMPARE(error.file(), store::DictionaryPath(source, QStringLiteral("runes")));
            QVERIFY2(error.reason().contains(QLatin1String("abnormally")), qPrintable(error.reason()));
        }
        QCOMPARE(folderState(source), sourceBefore);
        QCOMPARE(folderState(target), targetBefore);

        // Without it, the next file with another password stops the conversion in turn.
        QVERIFY(QFile::remove(store::DictionaryPath(source, QStringLiteral("runes"))));
        const auto sourceNow = folderState(source);
        try {
            store::ConvertJetFolder(source, target);
            QFAIL("a file with another password was converted");
        } catch (const store::StoreError &error) {
            QCOMPARE(error.file(), store::DictionaryPath(source, QStringLiteral("tarot")));
            QVERIFY2(error.reason().contains(QLatin1String("another password")), qPrintable(error.reason()));
        }
        QCOMPARE(folderState(source), sourceNow);
        QCOMPARE(folderState(target), inPlace ? sourceNow : targetBefore);
    }

    void conversionWithoutJetFiles() {
        QTemporaryDir dir;
        fixtures::writeCatalogue(dir.path(), {QStringLiteral("Tarot")});
        QVERIFY(!store::HoldsJetFiles(dir.path()));
        QVERIFY_THROWS_EXCEPTION(store::StoreError, store::ConvertJetFolder(dir.path(), dir.path()));
        QVERIFY_THROWS_EXCEPTION(store::StoreError,
                                 store::ConvertJetFolder(dir.filePath(QStringLiteral("absent")), dir.path()));
    }
};

QTEST_GUILESS_MAIN(TestJet)
#include "tst_jet.moc"
