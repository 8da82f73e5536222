// SPDX-License-Identifier: GPL-3.0-or-later
#include "codepoints.h"
#include "dicttool.h"
#include "fixtures.h"
#include "merge/folderlock.h"
#include "store/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

using codepoints::fromCodePoints;

// Outcome of one run of the dictionary tool. exitCode stays -1 and the texts stay empty unless the
// run ended normally, so a crash or a timeout fails any test that compares the exit code.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray outBytes; // standard output exactly as written
};

// Starts the built tool at AUGURDEX_DICT_TOOL and blocks for up to 120 seconds. Only a normal exit
// fills the result. Standard output is kept both as raw bytes and as UTF-8 text, because several
// tests compare the bytes exactly.
ToolRun runTool(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral(AUGURDEX_DICT_TOOL), arguments);
    ToolRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.outBytes = process.readAllStandardOutput();
    run.out = QString::fromUtf8(run.outBytes);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Writes the bytes to a file, replacing what was there. A failed open records a test failure but
// returns only from this helper, so the calling test goes on and its later checks fail instead.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Names and hashes of every entry of a folder, hidden ones included.
QMap<QString, QByteArray> folderState(const QString &dir) {
    QMap<QString, QByteArray> state;
    // Hidden entries are listed too, so a lock file, a temporary file or a leftover from an
    // aborted write changes the state and shows up in comparisons.
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QFile file(QDir(dir).filePath(name));
        // A directory cannot be opened as a file, so it gets the fixed marker "folder". Each file
        // gets the SHA-256 of its contents, so any change in its bytes changes the map.
        state.insert(name, file.open(QIODevice::ReadOnly)
                               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                               : QByteArray("folder"));
    }
    return state;
}

// Key -> Link of a dictionary of a program folder.
QMap<QString, QString> linksOf(const QString &programDir, const QString &name) {
    QMap<QString, QString> links;
    // Reads each record of the file that store::DictionaryPath gives for the name. When a key
    // appears twice, the last Link seen wins, because QMap::insert replaces.
    store::ScanFile(store::DictionaryPath(programDir, name), [&](const store::Recordset &r) {
        links.insert(r.field(u"Key"), r.field(u"Link"));
        return true;
    });
    return links;
}

QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns each catalogue record as a pair, the display name from names and the file name from
// Database, in the order the file stores them.
QVector<QStringList> catalogueRows(const QString &programDir) {
    QVector<QStringList> rows;
    store::ScanFile(store::CataloguePath(programDir), [&](const store::Recordset &r) {
        rows.append({r.field(u"names"), r.field(u"Database")});
        return true;
    });
    return rows;
}

} // namespace

// QTest runs init before every slot below. Each test therefore starts in its own empty temporary
// folder and can reuse fixed names such as rows.tsv or program.
class TestDictTool final : public QObject {
    Q_OBJECT

private slots:
    void init();

    void escapesRoundTrip_data();
    void escapesRoundTrip();

    void packDumpRoundTrip();
    void everyCharacterRoundTrips_data();
    void everyCharacterRoundTrips();
    void sampleUpdatePacksAsWritten();
    void dumpShowsNullsAsEmpty();
    void packReplacesExistingOutput();
    void badRowsFiles_data();
    void badRowsFiles();

    void buildsProgramFolder();
    void buildsAlphabeticallyWithoutOrderFile();
    void badSourceFolders_data();
    void badSourceFolders();

    void buildTargetInTheWay();
    void dumpOfBadFileFails();
    void helpAndUsage();
    void version();

    void mergeReportsAndWrites();
    void mergeRefusesRows();
    void mergeTellsLinksApartByEveryCharacter();
    void mergeLeavesCostlyDictionariesAlone();
    void mergeOfUnreadableInput_data();
    void mergeOfUnreadableInput();
    void mergeUsage_data();
    void mergeUsage();
    void mergeRefusesLookalikesAndLinks();
    void mergeWaitsForAnotherMerge();
    void twoMergesAtOnce();

    void dumpsJetFiles();
    void convertsJetFolder();

    void pageSlug_data();
    void pageSlug();
    void buildWritesEntryPages();
    void badDefinitions_data();
    void badDefinitions();
    void checkFindsBrokenPages_data();
    void checkFindsBrokenPages();

private:
    // A source folder with three small dictionaries, texts for four keys, and a program folder
    // built from them with its style sheet in place; returns the program folder, or "" on failure.
    QString buildWithDefinitions();
    // Replaced in init. The old QTemporaryDir is destroyed and by default removes its folder and
    // everything in it, so nothing passes from one test or data row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Paths are relative to the current test's temporary folder, which init must have created.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A program folder listing Tarot (one entry), with the template and an unlisted runes.dll.
    QString makeProgramFolder();
};

void TestDictTool::init() {
    // A temporary folder that could not be made ends the test before any helper writes through
    // path().
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Shared by the merge tests. Tarot is listed and holds The Fool, while runes.dll exists with Fehu
// but has no catalogue row. This shows how a merge lists a file that is already present.
QString TestDictTool::makeProgramFolder() {
    const QString program = path("program");
    QDir().mkpath(program);
    fixtures::writeCatalogue(program, {QString("Tarot")});
    fixtures::writeDictionary(program, "Tarot", {"The Fool"}, {"https://example.test/fool"});
    fixtures::writeDictionary(program, "Runes", {"Fehu"}, {"https://example.test/fehu"});
    fixtures::writeTemplate(program);
    return program;
}

// Each row pairs a value with its escaped form. Tab, CR, LF, NUL and backslash get backslash
// escapes; all other text, non-ASCII included, stays as it is.
void TestDictTool::escapesRoundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "Ace of Cups"
                           << "Ace of Cups";
    QTest::newRow("tab") << "a\tb"
                         << "a\\tb";
    QTest::newRow("line breaks") << "a\r\nb"
                                 << "a\\r\\nb";
    QTest::newRow("backslash") << "C:\\tarot\\"
                               << "C:\\\\tarot\\\\";
    // A literal backslash before t must escape to a doubled backslash, so unescaping never reads
    // it as a tab. The row before NUL's neighbour does the same for backslash and 0.
    QTest::newRow("backslash before t") << "\\t"
                                        << "\\\\t";
    // fromCodePoints keeps the embedded NULs in the string; a C string literal would end at the
    // first one.
    QTest::newRow("NUL") << fromCodePoints({'a', 0, 'b', 0}) << "a\\0b\\0";
    QTest::newRow("backslash before 0") << "\\0"
                                        << "\\\\0";
    QTest::newRow("non-ASCII") << "Rider–Waite ☽"
                               << "Rider–Waite ☽";
}

// Both directions use the same pair, so escapeField and unescapeField must be exact inverses for
// every row.
void TestDictTool::escapesRoundTrip() {
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(dicttool::escapeField(value), escaped);
    QCOMPARE(dicttool::unescapeField(escaped, "f", 1), value);
}

// Values that text tools tend to change: byte-order marks at the start or inside, NULs,
// non-characters, code points beyond U+FFFF, Unicode line separators, direction controls,
// combining marks, and raw CR, LF and tab.
void TestDictTool::everyCharacterRoundTrips_data() {
    QTest::addColumn<QString>("value");
    const char32_t bom = 0xFEFF;
    QTest::newRow("byte-order mark alone") << fromCodePoints({bom});
    QTest::newRow("byte-order mark first") << fromCodePoints({bom, 'a'});
    QTest::newRow("byte-order mark after ASCII") << fromCodePoints({'a', 'b', 'c', bom, 'd', 'e', 'f'});
    QTest::newRow("byte-order mark after 16 ASCII") << QStringLiteral("abcdefghijklmnop") + QChar(bom);
    QTest::newRow("byte-order marks repeated") << fromCodePoints({bom, bom, 'x', bom});
    QTest::newRow("NUL inside") << fromCodePoints({'a', 0, 'b'});
    QTest::newRow("NUL alone") << fromCodePoints({0});
    QTest::newRow("non-characters") << fromCodePoints({0xFFFE, 'a', 0xFFFF});
    QTest::newRow("astral") << fromCodePoints({0x1F52E, 'a', 0x10FFFF});
    QTest::newRow("line separators") << fromCodePoints({0x2028, 'a', 0x2029});
    QTest::newRow("direction override") << fromCodePoints({0x202E, 'a', 0x202C});
    QTest::newRow("combining marks") << fromCodePoints({0x301, 'e', 0x301, 0x20DD});
    QTest::newRow("CR LF TAB") << QStringLiteral("\r\na\tb\r");
    QTest::newRow("backslashes") << QStringLiteral("\\0\\\\t\\");
}

// A file holding the value in every field dumps, packs back into a file with the same rows, and
// that file dumps to the same bytes: run as a user runs the tool. The value also starts a line.
void TestDictTool::everyCharacterRoundTrips() {
    QFETCH(QString, value);
    // The first row holds the value alone in all three fields, so the value starts a dump line.
    // The second row puts text before and after it. writeRows and readRows come from the test
    // fixtures, not from the tool.
    fixtures::writeRows(path("original.dll"), {{value, value, value}, {"tarot", "x" + value, value + "y"}});
    const QVector<QStringList> rows = fixtures::readRows(path("original.dll"));
    // Checks the fixture itself. If the value did not survive writing, later equalities would
    // prove nothing about the tool.
    QCOMPARE(rows.at(0), QStringList({value, value, value}));

    const ToolRun dump = runTool({"dump", path("original.dll")});
    QCOMPARE(dump.exitCode, 0);
    QVERIFY2(dump.err.isEmpty(), qPrintable(dump.err));
    // Every line ends with a line feed and holds two tabs: nothing inside a value broke it up.
    const QList<QByteArray> lines = dump.outBytes.split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.last().isEmpty());
    // The header and both rows must hold exactly two tabs, that is three fields. A raw NUL or CR
    // in any of them would mean an escape was skipped.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lines.at(i).count('\t'), 2);
        QVERIFY(!lines.at(i).contains('\0'));
        QVERIFY(!lines.at(i).contains('\r'));
    }
    // lines.at(1) is the first data row, so its field 1 is the bare value, and unescaping it must
    // give the value back exactly.
    QCOMPARE(dicttool::unescapeField(QString::fromUtf8(lines.at(1)).split('\t').at(1), "dump", 2), value);

    // The dump is written back as a rows file, so pack must accept every byte that dump writes.
    writeFile(path("rows.tsv"), dump.outBytes);
    const ToolRun pack = runTool({"pack", path("rows.tsv"), path("packed.dll")});
    QCOMPARE(pack.exitCode, 0);
    QVERIFY2(pack.err.isEmpty(), qPrintable(pack.err));
    // The repacked file must hold the same rows, and dumping it again must give identical bytes.
    // This closes the loop dump, pack, dump.
    QCOMPARE(fixtures::readRows(path("packed.dll")), rows);
    const ToolRun again = runTool({"dump", path("packed.dll")});
    QCOMPARE(again.outBytes, dump.outBytes);
}

// The sample update file has no escapes and comes back as it is written.
void TestDictTool::sampleUpdatePacksAsWritten() {
    const QString sample = QStringLiteral(AUGURDEX_SOURCE_DATA "/updates/sample-update.tsv");
    QFile file(sample);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // With no backslash the sample holds no escapes, so the packed and dumped copy can be compared
    // byte for byte with the file.
    QVERIFY(!text.contains('\\'));
    QCOMPARE(runTool({"pack", sample, path("sample.dll")}).exitCode, 0);
    QCOMPARE(runTool({"dump", path("sample.dll")}).outBytes, text);
}

void TestDictTool::packDumpRoundTrip() {
    // Four rows with an extra Notes field, a name in capitals, escapes for tab, backslash and line
    // feed, and a repeated key with a new link. Pack keeps all of these as written, duplicates and
    // case included.
    const QByteArray text = "names\tKey\tLink\tNotes\n"
                            "tarot\tThe Fool\thttps://example.test/fool\tzero\n"
                            "TAROT\tRider–Waite Tarot\thttps://example.test/rw\t\n"
                            "crystals\tTab\\there\thttps://example.test/a\\\\b\ttwo\\nlines\n"
                            "tarot\tThe Fool\thttps://example.test/fool-again\t\n";
    writeFile(path("rows.tsv"), text);
    const ToolRun pack = runTool({"pack", path("rows.tsv"), path("update.dll")});
    QCOMPARE(pack.exitCode, 0);
    QVERIFY2(pack.err.isEmpty(), qPrintable(pack.err));

    const ToolRun dump = runTool({"dump", path("update.dll")});
    QCOMPARE(dump.exitCode, 0);
    // Dump writes the header and rows back in the same order with the same escapes, so the text
    // returns unchanged.
    QCOMPARE(dump.out.toUtf8(), text);

    // The file holds the values themselves, not their escapes.
    const QVector<QStringList> rows = fixtures::readRows(path("update.dll"));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(2), QStringList({"crystals", "Tab\there", "https://example.test/a\\b"}));
    // Opened through the store layer directly to read the field list, which readRows does not
    // give.
    store::Connection connection = store::OpenDictionary(path("update.dll"));
    store::Recordset records = store::OpenRecords(connection);
    QCOMPARE(records.fieldNames(), QStringList({"names", "Key", "Link", "Notes"}));
    // MoveFirst then MoveNext lands on the second row, the TAROT one whose Notes field is empty in
    // the text.
    records.MoveFirst();
    records.MoveNext();
    // An empty field in a rows file is stored as an empty string, not as NULL.
    QVERIFY(!records.value(u"Notes").isNull);
    QVERIFY(records.value(u"Notes").isEmpty());
}

void TestDictTool::dumpShowsNullsAsEmpty() {
    // std::nullopt writes NULL. The first row has a NULL name and an empty link; the second has a
    // NULL key.
    fixtures::writeRows(path("nulls.dll"),
                        {{std::nullopt, "Key\twith tab", ""}, {"runes", std::nullopt, "l"}});
    const ToolRun dump = runTool({"dump", path("nulls.dll")});
    QCOMPARE(dump.exitCode, 0);
    // NULL and empty both dump as nothing between the tabs, and the tab inside the key dumps as
    // \t.
    QCOMPARE(dump.out, QString("names\tKey\tLink\n\tKey\\twith tab\t\nrunes\t\tl\n"));

    fixtures::writeTemplate(m_dir->path());
    // The template has the three fields and no rows, so its dump is the header line alone.
    QCOMPARE(runTool({"dump", store::TemplatePath(m_dir->path())}).out, QString("names\tKey\tLink\n"));
}

void TestDictTool::packReplacesExistingOutput() {
    fixtures::writeRows(path("update.dll"), {{"old", "Old", "l"}});
    // Fields in a rows file may come in any order; here Link comes first and names last.
    writeFile(path("rows.tsv"), "Link\tKey\tnames\nl1\tNew\ttarot\n");
    QCOMPARE(runTool({"pack", path("rows.tsv"), path("update.dll")}).exitCode, 0);
    // The old row is gone: pack replaces the output file rather than adding to it.
    QCOMPARE(fixtures::readRows(path("update.dll")), QVector<QStringList>({{"tarot", "New", "l1"}}));
    // Only rows.tsv and update.dll remain, so pack left no temporary or hidden file behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Each row gives a malformed rows file, the path:line: prefix the error must hold, and part of the
// reason.
void TestDictTool::badRowsFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty file") << QByteArray() << ":1:"
                                << "missing header";
    QTest::newRow("no header") << QByteArray("tarot\tThe Fool\thttps://example.test\n") << ":1:"
                               << "missing header: no field names, Key, Link";
    QTest::newRow("header without Link") << QByteArray("names\tKey\ntarot\tThe Fool\n") << ":1:"
                                         << "no field Link";
    // Field names match regardless of case, so key after Key counts as the same field named twice.
    QTest::newRow("field named twice") << QByteArray("names\tKey\tLink\tkey\n") << ":1:"
                                       << "named twice";
    // The third line has two fields against the header's three, and the reason gives both counts.
    QTest::newRow("too few fields") << QByteArray("names\tKey\tLink\ntarot\tA\tl\ntarot\tB\n") << ":3:"
                                    << "expected 3 tab-separated fields as in the header, found 2";
    QTest::newRow("too many fields") << QByteArray("names\tKey\tLink\ntarot\tA\tl\tx\n") << ":2:"
                                     << "found 4";
    QTest::newRow("invalid UTF-8") << QByteArray("names\tKey\tLink\ntarot\tA\tl\ntarot\t\xff\xfe\tl\n")
                                   << ":3:"
                                   << "not valid UTF-8";
    QTest::newRow("unknown escape") << QByteArray("names\tKey\tLink\ntarot\tC:\\x\tl\n") << ":2:"
                                    << "unknown escape \\x";
    // A control character after a backslash appears in the message in \x{..} form, so no raw
    // control byte is printed.
    QTest::newRow("unknown escape of a control character")
        << QByteArray("names\tKey\tLink\ntarot\ta\\\x1b[2J\tl\n") << ":2:"
        << "unknown escape \\\\x{1b}";
    // A backslash before an astral character: the message shows the character itself, followed by
    // an opening parenthesis.
    QTest::newRow("unknown escape of an astral character")
        << QByteArray("names\tKey\tLink\ntarot\ta\\\xf0\x9f\x94\xae"
                      "b\tl\n")
        << ":2:" << QString::fromUtf8("unknown escape \\\xf0\x9f\x94\xae (");
    // A backslash at the end of a field has nothing to escape. It is refused before a line feed,
    // before a tab and at the end of the file alike.
    QTest::newRow("backslash ends the line") << QByteArray("names\tKey\tLink\ntarot\tA\tl\\\n") << ":2:"
                                             << "a backslash ends the field";
    QTest::newRow("backslash ends a field before a tab")
        << QByteArray("names\tKey\tLink\ntarot\tA\\\tl\n") << ":2:"
        << "a backslash ends the field";
    QTest::newRow("backslash ends the last line") << QByteArray("names\tKey\tLink\ntarot\tA\tl\\") << ":2:"
                                                  << "a backslash ends the field";
    // The explicit length keeps the bytes after the NUL, which a constructor from a plain C string
    // would drop. The reason tells the user to write \0 instead.
    QTest::newRow("raw NUL") << QByteArray("names\tKey\tLink\ntarot\tA\0B\tl\n", 26) << ":2:"
                             << "the line holds a NUL character (write \\0 for one)";
}

void TestDictTool::badRowsFiles() {
    QFETCH(QByteArray, text);
    QFETCH(QString, where);
    QFETCH(QString, reason);
    writeFile(path("rows.tsv"), text);
    fixtures::writeRows(path("update.dll"), {{"old", "Old", "l"}});
    // Taken once both files exist. Equality afterwards shows that no output file, partial file or
    // temporary file was written.
    const auto before = folderState(m_dir->path());

    const ToolRun run = runTool({"pack", path("rows.tsv"), path("update.dll")});
    // Exit status 1 marks a bad input file; 2 is kept for wrong arguments and 0 for success.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(path("rows.tsv") + where), qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(folderState(m_dir->path()), before);
}

void TestDictTool::buildsProgramFolder() {
    const QString source = path("source");
    const QString program = path("program");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(program));
    // Comment lines, indented ones included, and blank lines are skipped; only Key<TAB>Link lines
    // make rows.
    writeFile(source + "/Tarot.txt",
              "# The major arcana\n\nThe Fool\thttps://example.test/fool\n"
              "  # an indented comment\nThe Magician\thttps://example.test/magician\n");
    // Adds a byte-order mark, CRLF line ends, and a "# name:" line that makes the display name
    // Elder Runes instead of the file name.
    writeFile(source + "/runes-source.txt",
              "\xEF\xBB\xBF# name: Elder Runes\r\nFehu\thttps://example.test/fehu\r\n");
    // The last line has no final line feed and is still read.
    writeFile(source + "/Dreams.txt",
              "Snake\thttps://example.test/snake\nFalling\thttps://example.test/falling");
    writeFile(source + "/Astrology.txt", "Aries\thttps://example.test/aries\n");
    // order.txt sets the catalogue order and matches names regardless of case. It is not a
    // dictionary itself.
    writeFile(source + "/order.txt", "# catalogue order\nTarot\n\nelder runes\n");
    // An earlier build's files are replaced; other files stay.
    fixtures::writeDictionary(program, "Tarot", {"Stale"});
    writeFile(program + "/augurdex", "the program");

    const ToolRun run = runTool({"build", source, program});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));

    // Dictionaries in order.txt come first in its order, then the rest alphabetically, so
    // Astrology precedes Dreams. Each file name is the display name in lower case plus .dll.
    QCOMPARE(catalogueRows(program), QVector<QStringList>({{"Tarot", "tarot.dll"},
                                                           {"Elder Runes", "elder runes.dll"},
                                                           {"Astrology", "astrology.dll"},
                                                           {"Dreams", "dreams.dll"}}));
    // The names field holds the display name in lower case, and the Stale row from before is gone.
    QCOMPARE(fixtures::readRows(store::DictionaryPath(program, "Tarot")),
             QVector<QStringList>({{"tarot", "The Fool", "https://example.test/fool"},
                                   {"tarot", "The Magician", "https://example.test/magician"}}));
    QCOMPARE(fixtures::readRows(program + "/elder runes.dll"),
             QVector<QStringList>({{"elder runes", "Fehu", "https://example.test/fehu"}}));
    // Dreams keeps its source order, Snake before Falling, including the unterminated last line.
    QCOMPARE(fixtures::readKeys(program + "/dreams.dll"), QStringList({"Snake", "Falling"}));

    // The build also writes the template: the three fields and no records.
    store::Connection connection = store::OpenDictionary(store::TemplatePath(program));
    store::Recordset records = store::OpenRecords(connection);
    QCOMPARE(records.fieldNames(), QStringList({"names", "Key", "Link"}));
    QCOMPARE(records.RecordCount(), 0);

    // The folder holds the four dictionaries, clone.dll and divination.dll, and augurdex
    // untouched. No file is named after runes-source.txt, because the # name line decides the file
    // name.
    QCOMPARE(QDir(program).entryList(QDir::Files | QDir::Hidden),
             QStringList({"astrology.dll", "augurdex", "clone.dll", "divination.dll", "dreams.dll",
                          "elder runes.dll", "tarot.dll"}));
}

// Without order.txt the catalogue sorts regardless of case: astrology, Dream Interpretation,
// runes, Tarot. Names keep the case of their file names.
void TestDictTool::buildsAlphabeticallyWithoutOrderFile() {
    const QString source = path("source");
    QVERIFY(QDir().mkpath(source));
    for (const char *name : {"runes", "Tarot", "astrology", "Dream Interpretation"})
        writeFile(source + "/" + name + ".txt", "Key\thttps://example.test\n");
    QCOMPARE(runTool({"build", source, path("program")}).exitCode, 0);
    QCOMPARE(catalogueRows(path("program")),
             QVector<QStringList>({{"astrology", "astrology.dll"},
                                   {"Dream Interpretation", "dream interpretation.dll"},
                                   {"runes", "runes.dll"},
                                   {"Tarot", "tarot.dll"}}));
}

// Each row adds one file beside a good Tarot.txt. The build must fail, name the file and line, and
// leave the program folder as it was.
void TestDictTool::badSourceFolders_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("three fields") << "Runes.txt" << QByteArray("Fehu\tl\nUruz\tl\textra\n") << "Runes.txt:2:"
                                  << "expected Key<TAB>Link (2 fields), found 3";
    QTest::newRow("no tab") << "Runes.txt" << QByteArray("# c\nFehu https://example.test\n") << "Runes.txt:2:"
                            << "found 1";
    QTest::newRow("empty key") << "Runes.txt" << QByteArray("Fehu\tl\n\tl\n") << "Runes.txt:2:"
                               << "the key is empty";
    // A link of a single space counts as empty, and the message quotes its key.
    QTest::newRow("empty link") << "Runes.txt" << QByteArray("Fehu\t \n") << "Runes.txt:1:"
                                << "link of \"Fehu\" is empty";
    QTest::newRow("invalid UTF-8") << "Runes.txt" << QByteArray("Fehu\tl\nUr\xc3z\tl\n") << "Runes.txt:2:"
                                   << "not valid UTF-8";
    // tarot.txt gives the same name as Tarot.txt once case is ignored. The check needs only the
    // file in the message, with no line.
    QTest::newRow("same name twice") << "tarot.txt" << QByteArray("The Fool\tl\n") << "tarot.txt:"
                                     << "also made by";
    // Divination matches the catalogue's own file, divination.dll, so the name is refused.
    QTest::newRow("name of the catalogue")
        << "Runes.txt" << QByteArray("# name: Divination\nFehu\tl\n") << "Runes.txt:1:"
        << "belongs to the dictionary catalogue or the template";
    QTest::newRow("name with a slash")
        << "Runes.txt" << QByteArray("# name: ../Runes\nFehu\tl\n") << "Runes.txt:1:"
        << "contains a path separator";
    // The display name taken from the file name, "Runes ", ends in a space.
    QTest::newRow("file name ending in a space") << "Runes .txt" << QByteArray("Fehu\tl\n") << "Runes .txt:"
                                                 << "starts or ends with a space";
    // all is refused as a dictionary name, because the list uses it for every dictionary at once.
    QTest::newRow("name of every dictionary")
        << "Runes.txt" << QByteArray("# name: all\nFehu\tl\n") << "Runes.txt:1:"
        << "the dictionary list's entry for every dictionary";
    QTest::newRow("unknown name in order") << "order.txt" << QByteArray("Tarot\nRunes\n") << "order.txt:2:"
                                           << "no dictionary is named \"Runes\"";
    QTest::newRow("twice in order") << "order.txt" << QByteArray("Tarot\ntarot\n") << "order.txt:2:"
                                    << "listed twice";
}

void TestDictTool::badSourceFolders() {
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(QString, where);
    QFETCH(QString, reason);
    const QString source = path("source");
    const QString program = path("program");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(program));
    writeFile(source + "/Tarot.txt", "The Fool\thttps://example.test/fool\n");
    writeFile(source + "/" + file, text);
    // The program folder already lists Tarot with an old key, so any write would show in the state
    // compared at the end.
    fixtures::writeCatalogue(program, {QString("Tarot")});
    fixtures::writeDictionary(program, "Tarot", {"Old"});
    const auto before = folderState(program);

    const ToolRun run = runTool({"build", source, program});
    QCOMPARE(run.exitCode, 1);
    // The expected text is the source folder joined with the file name, plus the line number where
    // there is one.
    QVERIFY2(run.err.contains(source + "/" + where), qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    // One bad source file leaves every program file unchanged.
    QCOMPARE(folderState(program), before);
}

void TestDictTool::buildTargetInTheWay() {
    const QString source = path("source");
    const QString program = path("program");
    QVERIFY(QDir().mkpath(source));
    // A directory sits where runes.dll must be written.
    QVERIFY(QDir().mkpath(program + "/runes.dll"));
    writeFile(source + "/Tarot.txt", "The Fool\thttps://example.test/fool\n");
    writeFile(source + "/Runes.txt", "Fehu\thttps://example.test/fehu\n");
    fixtures::writeCatalogue(program, {QString("Tarot")});
    const auto before = folderState(program);

    const ToolRun run = runTool({"build", source, program});
    QCOMPARE(run.exitCode, 1);
    // The error is one line with the tool's prefix. The catalogue is unchanged as well, so the
    // build stopped before writing anything.
    QCOMPARE(run.err, "augurdex-dict: " + program + "/runes.dll: cannot be replaced: it is not a file\n");
    QCOMPARE(folderState(program), before);

    writeFile(path("rows.tsv"), "names\tKey\tLink\nrunes\tUruz\tl\n");
    // pack meets the same directory and refuses it for the same reason.
    const ToolRun pack = runTool({"pack", path("rows.tsv"), program + "/runes.dll"});
    QCOMPARE(pack.exitCode, 1);
    QVERIFY2(pack.err.contains("runes.dll: cannot be replaced: it is not a file"), qPrintable(pack.err));
    QCOMPARE(folderState(program), before);
}

void TestDictTool::dumpOfBadFileFails() {
    writeFile(path("random.dll"), QByteArray(4096, 'x'));
    const ToolRun absent = runTool({"dump", path("absent.dll")});
    QCOMPARE(absent.exitCode, 1);
    // A missing file gets its own message, distinct from a file that cannot be read as a
    // dictionary.
    QCOMPARE(absent.err, "augurdex-dict: " + path("absent.dll") + ": the file does not exist\n");
    const ToolRun random = runTool({"dump", path("random.dll")});
    QCOMPARE(random.exitCode, 1);
    QVERIFY2(random.err.contains(path("random.dll") + ": not a dictionary file"), qPrintable(random.err));
    // A failed dump prints nothing on standard output.
    QVERIFY(random.out.isEmpty());
}

void TestDictTool::helpAndUsage() {
    const ToolRun help = runTool({"--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char *command :
         {"build [--definitions DIR] SOURCE_DIR PROGRAM_DIR", "check [--every-key] PROGRAM_DIR",
          "pack ROWS_FILE OUT_FILE", "merge [--wait SECONDS] UPDATE_FILE PROGRAM_DIR", "dump FILE",
          "convert SOURCE_DIR PROGRAM_DIR", "key", "--version"})
        QVERIFY2(help.out.contains(command), command);
    // Each command's own help contains an example, and "help COMMAND" prints the same text.
    for (const char *command : {"build", "check", "pack", "merge", "dump", "convert", "key"}) {
        const ToolRun commandHelp = runTool({command, "--help"});
        QCOMPARE(commandHelp.exitCode, 0);
        QVERIFY(commandHelp.out.contains("Example"));
        QCOMPARE(runTool({"help", command}).out, commandHelp.out);
    }
    // The build help documents the "# name:" line of source files.
    QVERIFY(runTool({"build", "--help"}).out.contains("# name: Display Name"));

    // Exit status 2 covers no command, an unknown command and a wrong number of arguments.
    QCOMPARE(runTool({}).exitCode, 2);
    QCOMPARE(runTool({"frobnicate"}).exitCode, 2);
    const ToolRun missing = runTool({"pack", path("rows.tsv")});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.contains("pack takes 2 argument(s), 1 given"));

    const ToolRun key = runTool({"key"});
    QCOMPARE(key.exitCode, 0);
    QCOMPARE(key.out, "PRAGMA key = \"x'" + QString::fromLatin1(store::RawKeyHex()) +
                          "'\";\nPRAGMA cipher_compatibility = 3;\nPRAGMA cipher_page_size = 4096;\n");
}

void TestDictTool::version() {
    const ToolRun run = runTool({"--version"});
    QCOMPARE(run.exitCode, 0);
    // Two lines: the tool name with AUGURDEX_VERSION, then the engine version from the store
    // layer, which must name SQLCipher.
    QCOMPARE(run.out, "augurdex-dict (Augurdex) " AUGURDEX_VERSION "\n" + store::EngineVersion() + "\n");
    QVERIFY(store::EngineVersion().startsWith("SQLCipher "));
    QVERIFY(run.err.isEmpty());
    // --version takes no further argument, so an extra one is a usage error.
    QCOMPARE(runTool({"--version", "extra"}).exitCode, 2);
}

void TestDictTool::mergeReportsAndWrites() {
    const QString program = makeProgramFolder();
    // Five rows. The Magician is new to Tarot. TAROT with The Fool's link is already present under
    // another key. crystals and Crystals form one new dictionary. runes goes to the unlisted
    // runes.dll.
    fixtures::writeRows(path("update.dll"), {{"tarot", "The Magician", "https://example.test/magician"},
                                             {"TAROT", "The Fool again", "https://example.test/fool"},
                                             {"crystals", "Amethyst", "https://example.test/amethyst"},
                                             {"runes", "Uruz", "https://example.test/uruz"},
                                             {"Crystals", "Quartz", "https://example.test/quartz"}});
    // Hash of the update file before the merge, to show that the merge only reads it.
    const QByteArray updateBefore = folderState(m_dir->path()).value("update.dll");

    const ToolRun run = runTool({"merge", path("update.dll"), program});
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // Of 5 rows, 4 are added (Magician, Amethyst, Uruz, Quartz), 1 is already present (The Fool's
    // link in Tarot) and 0 are refused. Crystals is created; the existing runes.dll is only
    // listed.
    QCOMPARE(run.out, "Update file: " + path("update.dll") + "\nProgram folder: " + program +
                          "\n"
                          "Rows in the update file: 5\n"
                          "Rows added: 4\n"
                          "Rows already in their dictionaries: 1\n"
                          "Rows refused: 0\n"
                          "Dictionary created: Crystals\n"
                          "Dictionary listed: Runes\n");
    QCOMPARE(run.exitCode, 0);

    // New entries follow Tarot in the order their first rows appear in the update: crystals (row
    // 3) before runes (row 4).
    QCOMPARE(
        catalogueRows(program),
        QVector<QStringList>({{"Tarot", "tarot.dll"}, {"Crystals", "crystals.dll"}, {"Runes", "runes.dll"}}));
    // The duplicate link left The Fool's row as it was, key included.
    QCOMPARE(fixtures::readRows(program + "/tarot.dll"),
             QVector<QStringList>({{"tarot", "The Fool", "https://example.test/fool"},
                                   {"tarot", "The Magician", "https://example.test/magician"}}));
    // Quartz, given under Crystals, is stored under crystals like Amethyst.
    QCOMPARE(fixtures::readRows(program + "/crystals.dll"),
             QVector<QStringList>({{"crystals", "Amethyst", "https://example.test/amethyst"},
                                   {"crystals", "Quartz", "https://example.test/quartz"}}));
    // The unlisted file kept Fehu and gained Uruz, so the merge adds to an existing file rather
    // than rebuilding it.
    QCOMPARE(fixtures::readKeys(program + "/runes.dll"), QStringList({"Fehu", "Uruz"}));
    QCOMPARE(folderState(m_dir->path()).value("update.dll"), updateBefore);

    // The same file again finds every row in place.
    const ToolRun again = runTool({"merge", path("update.dll"), program});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains("\nRows added: 0\nRows already in their dictionaries: 5\nRows refused: 0\n"),
             qPrintable(again.out));
    QVERIFY(!again.out.contains("Dictionary "));
    QCOMPARE(fixtures::readKeys(program + "/tarot.dll"), QStringList({"The Fool", "The Magician"}));

    // An update with no rows still merges, with exit 0 and zero counts.
    fixtures::writeRows(path("empty.dll"), {});
    const ToolRun empty = runTool({"merge", path("empty.dll"), program});
    QCOMPARE(empty.exitCode, 0);
    QVERIFY2(empty.out.contains("Rows in the update file: 0\nRows added: 0\n"), qPrintable(empty.out));
}

void TestDictTool::mergeRefusesRows() {
    const QString program = makeProgramFolder();
    // Six rows, of which only The Star is good. Names with CRs, leading or trailing spaces or a
    // path separator are refused, and so is a row whose Key is NULL. Each refusal gives its
    // 1-based row number.
    fixtures::writeRows(path("update.dll"), {{"tarot\r\rRunes", "Injected", "https://example.test/cr"},
                                             {" Tarot", "Leading", "https://example.test/leading"},
                                             {"Tarot ", "Trailing", "https://example.test/trailing"},
                                             {"tarot", "The Star", "https://example.test/star"},
                                             {"tarot", std::nullopt, "https://example.test/nokey"},
                                             {"../tarot", "Climber", "https://example.test/up"}});
    const auto before = folderState(program);

    const ToolRun run = runTool({"merge", path("update.dll"), program});
    // Exit status 3 means the merge ran but refused rows. The refusals go to standard output, not
    // standard error.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // CRs in a name are printed as \r escapes, so the report holds no raw CR.
    QVERIFY(!run.out.contains('\r'));
    const QStringList lines = run.out.split('\n');
    QCOMPARE(lines.mid(2, 4), QStringList({"Rows in the update file: 6", "Rows added: 1",
                                           "Rows already in their dictionaries: 0", "Rows refused: 5"}));
    QCOMPARE(
        lines.mid(6),
        QStringList({"Refused row 1, dictionary \"tarot\\r\\rRunes\": the dictionary name contains a "
                     "control character",
                     "Refused row 2, dictionary \" Tarot\": the dictionary name starts or ends with a space",
                     "Refused row 3, dictionary \"Tarot \": the dictionary name starts or ends with a space",
                     "Refused row 5, dictionary \"tarot\": the row has no value in Key",
                     "Refused row 6, dictionary \"../tarot\": the dictionary name contains a path separator",
                     ""}));

    // Only the good row reached a file; nothing was made for the refused names.
    QCOMPARE(fixtures::readKeys(program + "/tarot.dll"), QStringList({"The Fool", "The Star"}));
    // Refused names create neither a catalogue entry nor a file.
    QCOMPARE(catalogueRows(program), QVector<QStringList>({{"Tarot", "tarot.dll"}}));
    // Compared by name only: tarot.dll changed content, but the set of files did not.
    QCOMPARE(folderState(program).keys(), before.keys());
    // Nothing was written beside the program folder either.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"program", "update.dll"}));
}

// Links that differ only by a character that some decoders drop are different links.
void TestDictTool::mergeTellsLinksApartByEveryCharacter() {
    const QString program = makeProgramFolder();
    const QString fool = QStringLiteral("https://example.test/fool");
    // U+FEFF inside a link and at its start. A decoder that dropped it would make both links equal
    // The Fool's.
    const QString marked = QStringLiteral("https://example.test/") + QChar(0xFEFF) + QStringLiteral("fool");
    fixtures::writeRows(path("update.dll"), {{"tarot", "The Fool, marked", marked},
                                             {"tarot", "The Fool, led by a mark", QChar(0xFEFF) + fool},
                                             {"tarot", "The Fool again", fool}});
    const ToolRun run = runTool({"merge", path("update.dll"), program});
    QCOMPARE(run.exitCode, 0);
    // Only the third row, whose link equals The Fool's exactly, counts as present; both marked
    // links are added.
    QVERIFY2(run.out.contains("\nRows added: 2\nRows already in their dictionaries: 1\n"),
             qPrintable(run.out));
    QCOMPARE(fixtures::readRows(program + "/tarot.dll"),
             QVector<QStringList>({{"tarot", "The Fool", fool},
                                   {"tarot", "The Fool, marked", marked},
                                   {"tarot", "The Fool, led by a mark", QChar(0xFEFF) + fool}}));
}

// An installed dictionary whose index runs a large expression for every row written is refused
// at once, as an update file would be, and stays as it was.
void TestDictTool::mergeLeavesCostlyDictionariesAlone() {
    const QString program = makeProgramFolder();
    // runWithKey returns an error text, empty when the SQL ran. The index builds a string
    // 3,000,000 characters wide from Link for each row written.
    QCOMPARE(fixtures::runWithKey(program + "/tarot.dll",
                                  "create index big on data(printf('%.*c', 3000000, Link));"),
             QString());
    fixtures::writeRows(path("update.dll"), {{"tarot", "The Magician", "https://example.test/magician"},
                                             {"runes", "Uruz", "https://example.test/uruz"}});
    const QByteArray before = folderState(program).value("tarot.dll");

    // The Tarot row is refused with exit 3, but the runes row is still added to its own file.
    const ToolRun run = runTool({"merge", path("update.dll"), program});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.out.contains("\nRows added: 1\nRows already in their dictionaries: 0\nRows refused: 1\n"
                              "Refused row 1, dictionary \"tarot\": "),
             qPrintable(run.out));
    QVERIFY2(run.out.contains("the index \"big\" is on an expression, which a dictionary file never has\n"),
             qPrintable(run.out));
    QCOMPARE(folderState(program).value("tarot.dll"), before);

    // A partial index inside the update file stops the whole merge with exit 1, not with a refusal
    // per row.
    fixtures::writeRows(path("partial.dll"), {{"runes", "Ansuz", "https://example.test/ansuz"}});
    QCOMPARE(fixtures::runWithKey(path("partial.dll"), "create index p on data(Link) where Key <> '';"),
             QString());
    const ToolRun partial = runTool({"merge", path("partial.dll"), program});
    QCOMPARE(partial.exitCode, 1);
    QVERIFY2(partial.err.contains("the index \"p\" is partial (it has a WHERE clause)"),
             qPrintable(partial.err));
    // runes.dll holds only what the first merge added; Ansuz from the refused update is absent.
    QCOMPARE(fixtures::readKeys(program + "/runes.dll"), QStringList({"Fehu", "Uruz"}));
}

// Each row gives the update path, the program folder, and the message that must follow the
// temporary folder's path.
void TestDictTool::mergeOfUnreadableInput_data() {
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("message");
    QTest::newRow("absent file") << "absent.dll"
                                 << "program"
                                 << "absent.dll: the file does not exist";
    QTest::newRow("random bytes") << "random.dll"
                                  << "program"
                                  << "random.dll: not a dictionary file";
    QTest::newRow("rows file, not packed") << "rows.tsv"
                                           << "program"
                                           << "rows.tsv: not a dictionary file";
    // The program folder itself is given as the update; a directory is refused as not a file.
    QTest::newRow("a folder") << "program"
                              << "program"
                              << "program: not a file";
    // The catalogue opens as a dictionary but lacks a Key field, so it cannot serve as an update.
    QTest::newRow("catalogue without Key")
        << "program/divination.dll"
        << "program"
        << "program/divination.dll: the table \"data\" has no field \"Key\"";
    QTest::newRow("no program folder") << "update.dll"
                                       << "missing"
                                       << "missing: the program folder does not exist";
}

void TestDictTool::mergeOfUnreadableInput() {
    QFETCH(QString, update);
    QFETCH(QString, program);
    QFETCH(QString, message);
    makeProgramFolder();
    writeFile(path("random.dll"), QByteArray(8192, '\x5a'));
    writeFile(path("rows.tsv"), "names\tKey\tLink\ntarot\tA\tl\n");
    fixtures::writeRows(path("update.dll"), {{"tarot", "The Star", "https://example.test/star"}});
    const auto before = folderState(path("program"));
    const auto outside = folderState(m_dir->path());

    const ToolRun run = runTool({"merge", path(update), path(program)});
    QCOMPARE(run.exitCode, 1);
    // Messages start with the tool name and the full path; the expected texts start at the path
    // below the temporary folder.
    QVERIFY2(run.err.startsWith("augurdex-dict: " + m_dir->path() + "/" + message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // Neither the program folder nor the folder around it changes, so no temporary or lock file
    // remains.
    QCOMPARE(folderState(path("program")), before);
    QCOMPARE(folderState(m_dir->path()), outside);
}

void TestDictTool::mergeUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no arguments") << QStringList{"merge"} << "merge takes 2 argument(s), 0 given";
    QTest::newRow("no program folder")
        << QStringList{"merge", "update.dll"} << "merge takes 2 argument(s), 1 given";
    QTest::newRow("one too many") << QStringList{"merge", "update.dll", "program", "more"}
                                  << "merge takes 2 argument(s), 3 given";
    // --wait with nothing after it fails on the number of seconds.
    QTest::newRow("wait without seconds")
        << QStringList{"merge", "--wait"} << "--wait takes a number of seconds";
    QTest::newRow("wait of no number") << QStringList{"merge", "--wait", "soon", "update.dll", "program"}
                                       << "--wait takes a number of seconds";
    QTest::newRow("negative wait") << QStringList{"merge", "--wait", "-1", "update.dll", "program"}
                                   << "--wait takes a number of seconds";
    // --wait takes the next argument as its value, which leaves one argument for the two files.
    QTest::newRow("wait without the files")
        << QStringList{"merge", "--wait", "1", "update.dll"} << "merge takes 2 argument(s), 1 given";
}

void TestDictTool::mergeUsage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const ToolRun run = runTool(arguments);
    // Each usage error exits with 2, points to the merge help, and prints nothing on standard
    // output.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(problem), qPrintable(run.err));
    QVERIFY(run.err.contains("augurdex-dict merge --help"));
    QVERIFY(run.out.isEmpty());
}

void TestDictTool::mergeRefusesLookalikesAndLinks() {
    const QString program = makeProgramFolder();
    // runes.dll is a link to a dictionary outside the folder.
    const QString outside = path("outside");
    QDir().mkpath(outside);
    // runes.dll is moved out and replaced by a symbolic link to the moved file.
    QVERIFY(QFile::rename(program + "/runes.dll", outside + "/runes.dll"));
    QVERIFY(QFile::link(outside + "/runes.dll", program + "/runes.dll"));
    const auto outsideBefore = folderState(outside);
    // Café with a precomposed é, the same word written as e plus a combining acute, Tarot with a
    // zero-width space, a name led by a right-to-left override, and a row for the linked
    // runes.dll.
    fixtures::writeRows(path("update.dll"),
                        {{QStringLiteral("Caf\u00E9"), "Latte", "https://example.test/latte"},
                         {QStringLiteral("Cafe\u0301"), "Mocha", "https://example.test/mocha"},
                         {QStringLiteral("Tar\u200Bot"), "Hidden", "https://example.test/hidden"},
                         {QStringLiteral("\u202Etorat"), "Reversed", "https://example.test/reversed"},
                         {"runes", "Uruz", "https://example.test/uruz"}});
    const ToolRun run = runTool({"merge", path("update.dll"), program});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QVERIFY2(run.out.contains("Rows added: 1\n") && run.out.contains("Rows refused: 4\n"),
             qPrintable(run.out));
    // Only the refusal lines, in row order: rows 2, 3, 4 and 5.
    const QStringList refused = run.out.split('\n').filter(QRegularExpression("^Refused row"));
    QCOMPARE(refused.size(), 4);
    // Row 2 is refused with a reason naming Unicode normalisation, while row 1, Café, is accepted.
    QVERIFY2(refused.at(0).startsWith("Refused row 2,") && refused.at(0).contains("Unicode normalisation"),
             qPrintable(refused.at(0)));
    // Invisible or direction characters are named in the report by code point.
    QVERIFY2(refused.at(1).contains("(U+200B)"), qPrintable(refused.at(1)));
    // The override prints escaped: it cannot turn the report's line around.
    QVERIFY2(refused.at(2).contains("\\x{202e}") && refused.at(2).contains("(U+202E)"),
             qPrintable(refused.at(2)));
    QVERIFY2(refused.at(3).startsWith("Refused row 5,") && refused.at(3).contains("symbolic link"),
             qPrintable(refused.at(3)));
    // Café is listed with a lower-case file name, café.dll.
    QCOMPARE(catalogueRows(program),
             QVector<QStringList>(
                 {{"Tarot", "tarot.dll"}, {QStringLiteral("Caf\u00E9"), QStringLiteral("caf\u00E9.dll")}}));
    // The file outside the folder is untouched, and the link is still a link.
    QCOMPARE(folderState(outside), outsideBefore);
    QVERIFY(QFileInfo(program + "/runes.dll").isSymLink());
}

// While another merge holds the folder the tool says that it waits, then gives up changing nothing.
void TestDictTool::mergeWaitsForAnotherMerge() {
    const QString program = makeProgramFolder();
    fixtures::writeRows(path("update.dll"), {{"crystals", "Jade", "https://example.test/jade"}});
    const auto before = folderState(program);
    {
        // Holds the folder's merge lock from the test process without waiting. The lock is
        // released when held leaves the block.
        update::FolderLock::Outcome held = update::FolderLock::acquire(program, std::chrono::milliseconds(0));
        QVERIFY2(held.lock.isHeld(), qPrintable(held.error));
        // With --wait 0.3 the tool announces its wait on standard error, waits, then fails with
        // exit 1 naming another merge.
        const ToolRun run = runTool({"merge", "--wait", "0.3", path("update.dll"), program});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains("waiting up to 0.3 s"), qPrintable(run.err));
        QVERIFY2(lines.at(1).startsWith("augurdex-dict: " + program + ": another merge"),
                 qPrintable(run.err));
        // With --wait 0 it fails at once, without the waiting line.
        const ToolRun noWait = runTool({"merge", "--wait", "0", path("update.dll"), program});
        QCOMPARE(noWait.exitCode, 1);
        QVERIFY2(!noWait.err.contains("waiting") && noWait.err.contains("another merge"),
                 qPrintable(noWait.err));
    }
    // After the release the folder matches its earlier state, so holding the lock left no file.
    QCOMPARE(folderState(program), before);
    const ToolRun free = runTool({"merge", "--wait", "0", path("update.dll"), program});
    QCOMPARE(free.exitCode, 0);
    QCOMPARE(fixtures::readKeys(program + "/crystals.dll"), QStringList{"Jade"});
    // After the free merge the only new file is crystals.dll.
    QStringList expected = before.keys() + QStringList{"crystals.dll"};
    expected.sort();
    QCOMPARE(folderState(program).keys(), expected);
}

// Two merges of one update started together, again and again on fresh folders: whichever comes
// second finds the first one's work, so the catalogue lists every dictionary once, with its file,
// and every row of the update is in exactly one file.
void TestDictTool::twoMergesAtOnce() {
    // 28 rows over 7 names, 4 each. Tarot and tarot, Crystals and CRYSTALS fall together, leaving
    // 5 dictionaries. Each link carries its row number, so no two links are equal.
    QVector<fixtures::Row> rows;
    const QStringList names{"Tarot", "Crystals", "Oracle", "runes", "tarot", "CRYSTALS", "I Ching"};
    for (int i = 0; i < 28; ++i) {
        const QString name = names.at(i % names.size());
        rows.append({name, QStringLiteral("Key %1").arg(i),
                     QStringLiteral("https://c.test/%1/%2").arg(name.toLower()).arg(i)});
    }
    fixtures::writeRows(path("update.dll"), rows);
    // Fifty rounds on fresh folders give the two processes many chances to overlap.
    for (int round = 0; round < 50; ++round) {
        const QString program = path(QStringLiteral("program-%1").arg(round));
        QDir().mkpath(program);
        fixtures::writeCatalogue(program, {QString("Tarot")});
        fixtures::writeDictionary(program, "Tarot", {"The Fool"}, {"https://example.test/fool"});
        fixtures::writeTemplate(program);

        QProcess first;
        QProcess second;
        // Both merges start back to back without waiting, so they may run together or one after
        // the other.
        first.start(QStringLiteral(AUGURDEX_DICT_TOOL), {"merge", path("update.dll"), program});
        second.start(QStringLiteral(AUGURDEX_DICT_TOOL), {"merge", path("update.dll"), program});
        for (QProcess *process : {&first, &second}) {
            QVERIFY(process->waitForFinished(60000));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            const QString err = QString::fromUtf8(process->readAllStandardError());
            // Refused only for the other merge: status 1 and that reason.
            if (process->exitCode() == 1)
                QVERIFY2(err.contains("another merge"), qPrintable(err));
            else
                QVERIFY2(process->exitCode() == 0, qPrintable(QString::number(process->exitCode()) + err));
        }

        QSet<QString> listed;
        QMap<QString, int> links;
        // Each catalogue name must appear only once when compared in lower case. Every row of
        // every listed file has its link counted.
        for (const QStringList &entry : catalogueRows(program)) {
            QVERIFY2(!listed.contains(entry.at(0).toLower()), qPrintable(entry.at(0)));
            listed.insert(entry.at(0).toLower());
            for (const QStringList &row : fixtures::readRows(program + "/" + entry.at(1)))
                ++links[row.at(2)];
        }
        // Exactly the five dictionaries, whichever merge created them.
        QCOMPARE(listed, (QSet<QString>{"tarot", "crystals", "oracle", "runes", "i ching"}));
        // Each update row's link appears in exactly one file: none lost and none written twice.
        for (const fixtures::Row &row : rows)
            QVERIFY2(links.value(*row.link) == 1, qPrintable(*row.link));
        // Nothing but the dictionaries, the catalogue and the template: no lock file, no leftovers.
        QCOMPARE(QDir(program)
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                     .size(),
                 2 + 5);
        QDir(program).removeRecursively();
    }
}

// The tool's reader process is found beside it; Jet files print like the program's own.
void TestDictTool::dumpsJetFiles() {
    // jetFixture gives an empty path when the Jet sample files are not available, and the test is
    // then skipped.
    const QString catalogue = fixtures::jetFixture(QStringLiteral("jet4-pw-data-catalogue.mdb"));
    if (catalogue.isEmpty())
        QSKIP(fixtures::kNoJetFixtures);
    const ToolRun dump = runTool({"dump", catalogue});
    QCOMPARE(dump.exitCode, 0);
    // Two catalogue rows print with an empty names field, and non-ASCII names come through as
    // UTF-8.
    QCOMPARE(dump.out, QStringLiteral("names\tDatabase\nSample\tsample.dll\n\tempty.dll\n\tnull.dll\n"
                                      "Zweite \u00dcbersicht\tzweite \u00fcbersicht.dll\n"));
    // A Jet file under another password is refused with exit 1.
    const ToolRun refused =
        runTool({"dump", fixtures::jetFixture(QStringLiteral("jet4-pw-V2003_with-password.mdb"))});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("protected by another password"), qPrintable(refused.err));
}

void TestDictTool::convertsJetFolder() {
    const QString catalogue = fixtures::jetFixture(QStringLiteral("jet4-pw-data-catalogue.mdb"));
    if (catalogue.isEmpty())
        QSKIP(fixtures::kNoJetFixtures);
    const QString source = path("old");
    QVERIFY(QDir().mkpath(source));
    // An old install laid out from Jet files: catalogue, one dictionary named sample, and the
    // template, at the paths the store layer gives.
    QVERIFY(QFile::copy(catalogue, store::CataloguePath(source)));
    QVERIFY(QFile::copy(fixtures::jetFixture(QStringLiteral("jet4-pw-data-dictionary.mdb")),
                        store::DictionaryPath(source, QStringLiteral("sample"))));
    QVERIFY(QFile::copy(fixtures::jetFixture(QStringLiteral("jet4-pw-data-empty-template.mdb")),
                        store::TemplatePath(source)));
    const ToolRun run = runTool({"convert", source, path("program")});
    QCOMPARE(run.exitCode, 0);
    // The 4 catalogue rows dumped above plus the 8 keys of sample make 12, so the template adds no
    // row.
    QVERIFY2(run.out.contains("Converted 3 file(s), 12 row(s)"), qPrintable(run.out));
    // The converted catalogue dumps the same as the Jet original.
    QCOMPARE(runTool({"dump", store::CataloguePath(path("program"))}).out, runTool({"dump", catalogue}).out);
    QCOMPARE(fixtures::readKeys(store::DictionaryPath(path("program"), QStringLiteral("sample"))).size(), 8);

    // A file that cannot be read stops it, with its name, and nothing is written.
    writeFile(store::DictionaryPath(source, QStringLiteral("broken")),
              QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01", 21) + QByteArray(300, '\0'));
    const ToolRun failed = runTool({"convert", source, path("second")});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.contains(store::DictionaryPath(source, QStringLiteral("broken"))),
             qPrintable(failed.err));
    // The failed conversion leaves no file in second.
    QCOMPARE(QDir(path("second")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Page names are lower case with accents folded to ASCII. Each run of other characters becomes one
// hyphen, with none at the ends. The name is "entry" when nothing is left, and at most 80
// characters long.
void TestDictTool::pageSlug_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("slug");
    QTest::newRow("words") << "The Fool"
                           << "the-fool";
    QTest::newRow("accents folded") << "Caf\u00e9 Cr\u00e8me"
                                    << "cafe-creme";
    QTest::newRow("punctuation runs") << "  Ace of Wands (reversed)!"
                                      << "ace-of-wands-reversed";
    // Dots, slashes and backslashes are treated like any punctuation, so the slug holds no path.
    QTest::newRow("path characters") << "../x/y\\z"
                                     << "x-y-z";
    QTest::newRow("nothing ASCII") << "\u16a0\u16a2"
                                   << "entry";
    QTest::newRow("long") << QString(200, QLatin1Char('a')) << QString(80, QLatin1Char('a'));
}

void TestDictTool::pageSlug() {
    QFETCH(QString, text);
    QFETCH(QString, slug);
    QCOMPARE(dicttool::PageSlug(text), slug);
}

// Called more than once in a test. It rewrites the same folders each time, so a second call
// rebuilds in place.
QString TestDictTool::buildWithDefinitions() {
    const QString source = path("source");
    const QString definitions = path("definitions");
    const QString program = path("program");
    QDir().mkpath(source);
    QDir().mkpath(definitions);
    // Four Tarot keys. The-Fool gives the same slug as The Fool, and Fool's Journey is given no
    // text, so it keeps its web link.
    writeFile(source + "/Tarot.txt",
              "The Fool\thttps://example.test/fool\nThe Magician\thttps://example.test/mag\n"
              "Fool's Journey\thttps://example.test/journey\nThe-Fool\thttps://example.test/f2\n");
    // The "# name:" line makes the display name Star Lore, which names the page folder star-lore.
    writeFile(source + "/Astrology.txt", "# name: Star Lore\nSun\thttps://example.test/sun\n");
    // QFile::copy does not overwrite, so the old copy goes first. Otherwise a second call would
    // keep the appended entry and add it again, defining The-Fool twice.
    QFile::remove(definitions + "/Tarot.txt");
    QFile::copy(QStringLiteral(AUGURDEX_TEST_DEFINITIONS "/Tarot.txt"), definitions + "/Tarot.txt");
    // Once the test renames Astrology.txt to Astrology.txt.gone, later calls leave it out, and the
    // build runs without Sun's text.
    if (!QFileInfo::exists(definitions + "/Astrology.txt.gone"))
        QFile::copy(QStringLiteral(AUGURDEX_TEST_DEFINITIONS "/Astrology.txt"),
                    definitions + "/Astrology.txt");
    // A key whose page name the first key takes already.
    QFile extra(definitions + "/Tarot.txt");
    if (extra.open(QIODevice::Append))
        extra.write("\n@ The-Fool\nAnother spelling, written to take the same page name as the first.\n");
    extra.close();
    // Major Arcana has no text, so cross-references to it go to its web article.
    writeFile(source + "/Major.txt", "Major Arcana\thttps://example.test/major\n");
    QDir().mkpath(program + "/pages");
    // The style sheet sits in pages beside entries and survives each rebuild of entries.
    writeFile(program + "/pages/entry.css", "body {}\n");
    const ToolRun run = runTool({"build", "--definitions", definitions, source, program});
    // The tool's errors are logged so that a failed build can be read in the test output.
    if (run.exitCode != 0)
        qWarning() << run.err;
    return run.exitCode == 0 ? program : QString();
}

void TestDictTool::buildWritesEntryPages() {
    const QString program = buildWithDefinitions();
    QVERIFY(!program.isEmpty());
    const QMap<QString, QString> tarot = linksOf(program, "Tarot");
    // Links become paths relative to pages: entries/<dictionary slug>/<key slug>.html. The-Fool
    // also slugs to the-fool, which The Fool holds, so it gets the-fool-2.
    QCOMPARE(tarot.value("The Fool"), "entries/tarot/the-fool.html");
    QCOMPARE(tarot.value("The-Fool"), "entries/tarot/the-fool-2.html");
    QCOMPARE(tarot.value("The Magician"), "entries/tarot/the-magician.html");
    // Keys without a text keep their web article.
    QCOMPARE(tarot.value("Fool's Journey"), "https://example.test/journey");
    QCOMPARE(linksOf(program, "Star Lore").value("Sun"), "entries/star-lore/sun.html");

    const QString fool = readText(program + "/pages/entries/tarot/the-fool.html");
    QVERIFY(fool.contains("<title>The Fool</title>"));
    QVERIFY(fool.contains("<p class=\"dictionary\">Tarot</p>"));
    // Cross-references: the same dictionary, another one, and a key not yet written (its article).
    QVERIFY2(fool.contains("<a href=\"the-magician.html\">the card that follows</a>"), qPrintable(fool));
    QVERIFY(fool.contains("<a href=\"../star-lore/sun.html\">Sun</a>"));
    QVERIFY(fool.contains("<a href=\"https://example.test/major\">Major Arcana</a>"));
    // Text is HTML-escaped: & becomes &amp;, and < and > become &lt; and &gt;.
    QVERIFY(fool.contains("trust &amp; spontaneity"));
    // Each page links to its key's web article, labelled with the host.
    QVERIFY(fool.contains("<a href=\"https://example.test/fool\">Read more on example.test</a>"));
    QVERIFY(fool.contains("written for Augurdex"));
    // Lines join within a paragraph; a blank line parts them.
    QVERIFY(fool.contains("<p>The first card of the "));
    QVERIFY(fool.contains("a bundle over one shoulder.</p>\n<p>Readers take it"));
    QVERIFY(readText(program + "/pages/entries/star-lore/sun.html").contains("It rules &lt;Leo&gt;"));

    // A second build replaces the pages whole: a text taken away takes its page along.
    QVERIFY(QFile::rename(path("definitions/Astrology.txt"), path("definitions/Astrology.txt.gone")));
    QVERIFY(!buildWithDefinitions().isEmpty());
    // The rebuild replaced entries: Sun's page is gone and its link reverts to the web article,
    // which The Fool's page now uses as well.
    QVERIFY(!QFileInfo::exists(program + "/pages/entries/star-lore/sun.html"));
    QCOMPARE(linksOf(program, "Star Lore").value("Sun"), "https://example.test/sun");
    QVERIFY(readText(program + "/pages/entries/tarot/the-fool.html")
                .contains("<a href=\"https://example.test/sun\">Sun</a>"));
    // Only entries and entry.css remain in pages, nothing left over from the first build.
    QCOMPARE(QDir(program + "/pages").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"entries", "entry.css"}));
}

void TestDictTool::badDefinitions_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    // Padding that gives entry A enough words.
    const QByteArray words = " words to fill a line\n";
    QTest::newRow("text before an entry")
        << QByteArray("# c\nStray text\n@ The Fool\nText.\n") << "Tarot.txt:2:"
        << "text before the first entry";
    QTest::newRow("no space after @") << QByteArray("@The Fool\nText.\n") << "Tarot.txt:1:"
                                      << "\"@ Key\"";
    QTest::newRow("empty key") << QByteArray("@ \nText.\n") << "Tarot.txt:1:"
                               << "\"@ Key\"";
    QTest::newRow("key twice") << QByteArray("@ The Fool\nA" + words + "\n@ The Fool\nB\n") << "Tarot.txt:4:"
                               << "defined twice (first on line 1)";
    QTest::newRow("entry without text")
        << QByteArray("@ The Fool\n\n@ The Magician\nText.\n") << "Tarot.txt:1:"
        << "\"The Fool\" has no text";
    QTest::newRow("last entry without text")
        << QByteArray("@ The Fool\nText.\n@ The Magician\n") << "Tarot.txt:3:"
        << "has no text";
    // The Tower is in no source file, so there is no key for its text.
    QTest::newRow("key not in the dictionary")
        << QByteArray("@ The Fool\nText.\n\n@ The Tower\nText.\n") << "Tarot.txt:4:"
        << "\"The Tower\" is no key of the dictionary Tarot";
    // A cross-reference must name a key of some dictionary, and it is reported at the line of the
    // reference.
    QTest::newRow("unknown cross-reference")
        << QByteArray("@ The Fool\nText.\nSee [[The Tower]].\n") << "Tarot.txt:3:"
        << "names \"The Tower\", which no dictionary holds";
    QTest::newRow("unclosed cross-reference")
        << QByteArray("@ The Fool\nSee [[The Magician.\n") << "Tarot.txt:2:"
        << "[[Key]] or [[Key|words shown]]";
    QTest::newRow("empty cross-reference") << QByteArray("@ The Fool\nSee [[|x]].\n") << "Tarot.txt:2:"
                                           << "names no key";
    QTest::newRow("cross-reference without words")
        << QByteArray("@ The Fool\nSee [[Sun| ]].\n") << "Tarot.txt:2:"
        << "shows no words";
    QTest::newRow("control character") << QByteArray("@ The Fool\nText\x07.\n") << "Tarot.txt:2:"
                                       << "control character";
    QTest::newRow("invalid UTF-8") << QByteArray("@ The Fool\nT\xc3xt.\n") << "Tarot.txt:2:"
                                   << "not valid UTF-8";
}

void TestDictTool::badDefinitions() {
    QFETCH(QByteArray, text);
    QFETCH(QString, where);
    QFETCH(QString, reason);
    const QString source = path("source");
    const QString definitions = path("definitions");
    const QString program = path("program");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(definitions));
    QVERIFY(QDir().mkpath(program));
    // Two source dictionaries; the definitions folder holds only a Tarot.txt with the text under
    // test.
    writeFile(source + "/Tarot.txt",
              "The Fool\thttps://example.test/fool\nThe Magician\thttps://example.test/m\n");
    writeFile(source + "/Astrology.txt", "Sun\thttps://example.test/sun\n");
    writeFile(definitions + "/Tarot.txt", text);
    const auto before = folderState(program);

    const ToolRun run = runTool({"build", "--definitions", definitions, source, program});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(definitions + "/" + where), qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    // Like other build errors, bad definitions leave the program folder untouched.
    QCOMPARE(folderState(program), before);
}

// Each row picks a page under entries and a text to replace in it (empty means remove the page),
// with part of the report that check must give.
void TestDictTool::checkFindsBrokenPages_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("reason");
    QTest::newRow("page gone") << "tarot/the-magician.html"
                               << ""
                               << ""
                               << "is not in the pages folder";
    QTest::newRow("title not the key") << "tarot/the-magician.html"
                                       << "<title>The Magician"
                                       << "<title>Magus"
                                       << "title is not the key";
    // the-fool-2.html comes from the short appended entry, so it is left as built and fails the
    // word count.
    QTest::newRow("too few words") << "tarot/the-fool-2.html"
                                   << ""
                                   << ""
                                   << "word(s), fewer than 40";
    QTest::newRow("broken link") << "tarot/the-fool.html"
                                 << "the-magician.html"
                                 << "the-magus.html"
                                 << "the link \"the-magus.html\" leads to no page";
    // This link climbs out of the pages folder and is reported as leading to no page.
    QTest::newRow("link out of the folder") << "tarot/the-fool.html"
                                            << "the-magician.html"
                                            << "../../../Tarot.txt"
                                            << "leads to no page";
    // Removing the style sheet breaks the link each page has to it, two folders up.
    QTest::newRow("style sheet gone") << "../entry.css"
                                      << ""
                                      << ""
                                      << "\"../../entry.css\" leads to no page";
}

void TestDictTool::checkFindsBrokenPages() {
    QFETCH(QString, page);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, reason);
    const QString program = buildWithDefinitions();
    QVERIFY(!program.isEmpty());
    // For the style-sheet row this path climbs from entries to pages/entry.css.
    const QString file = program + "/pages/entries/" + page;
    // The short entry aside, the pages as built pass; every key is no page, though.
    QFile::remove(program + "/pages/entries/tarot/the-fool-2.html");
    ToolRun run = runTool({"check", program});
    // With the short page removed, plain check reports one problem, on one line, naming The-Fool.
    QVERIFY2(run.err.contains("The-Fool") && run.err.count('\n') == 1, qPrintable(run.err));
    // --every-key also reports keys without a page, such as Fool's Journey.
    run = runTool({"check", "--every-key", program});
    QVERIFY2(run.err.contains("\"Fool's Journey\": no page of its own"), qPrintable(run.err));

    // Rebuilt so the short page is back before the row's change.
    QVERIFY(!buildWithDefinitions().isEmpty());
    // Rows without a from text delete the page. The short-page row is the exception, because it
    // needs the page as built.
    if (from.isEmpty() && !page.contains("fool-2")) {
        QVERIFY(QFile::remove(file));
    } else if (!from.isEmpty()) {
        const QString html = readText(file);
        QVERIFY(html.contains(from));
        writeFile(file, QString(html).replace(from, to).toUtf8());
    }
    // Each breakage makes check exit with 1 and give the reason on standard error.
    run = runTool({"check", program});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication, which is enough for QProcess and the file
// work.
QTEST_GUILESS_MAIN(TestDictTool)
#include "tst_dicttool.moc"
