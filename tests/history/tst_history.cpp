// SPDX-License-Identifier: GPL-3.0-or-later
// The history and favourites file: what is recorded and in what order, the CSV round trip and the
// files it refuses, and a damaged file kept aside.

#include "history/csv.h"
#include "history/historyfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using history::Entry;
using history::Favourite;
using history::HistoryFile;

namespace {

// Same scheme as the dialog tests but at hour 9; minute must stay within 0 to 59.
QDateTime At(int minute) {
    return QDateTime(QDate(2026, 12, 13), QTime(9, minute), Qt::UTC);
}

// The link is derived from the term, and with the defaults every entry gets the same time, so
// order depends on recording order alone.
Entry Shown(const QString &term, const QString &dictionary = QStringLiteral("tarot"), int minute = 0) {
    return {term, dictionary, QStringLiteral("https://example.org/") + term, At(minute)};
}

QStringList Terms(const QList<Entry> &entries) {
    QStringList terms;
    for (const Entry &entry : entries)
        terms << entry.term;
    return terms;
}

// An empty array on failure makes a missing write-ahead log count as zero bytes in the size
// comparisons below.
QByteArray Read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY here returns only from this helper; the failure is recorded but the calling
// test carries on.
void Write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void recording_data();
    void recording();
    void keptAcrossOpenings();
    void clearRemovesTheTerms();
    void filter();
    void favourites();
    void csvRoundTrip();
    void csvRefusals_data();
    void csvRefusals();
    void importMergesWithoutDuplicates();
    void damagedFileKeptAside_data();
    void damagedFileKeptAside();
    void killedWhileWriting();

private:
    // One directory serves every test function, so each test picks its own file name, from the
    // data tag where there are rows.
    QTemporaryDir m_dir;
};

void TestHistory::recording_data() {
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("most recent first")
        << QStringList{"Aries", "Taurus", "Gemini"} << 10 << QStringList{"Gemini", "Taurus", "Aries"};
    QTest::newRow("a repeat moves to the top")
        << QStringList{"Aries", "Taurus", "Aries"} << 10 << QStringList{"Aries", "Taurus"};
    QTest::newRow("the same term in another case is the same term")
        << QStringList{"Tarot", "Runes", "tarot"} << 10 << QStringList{"tarot", "Runes"};
    QTest::newRow("accents make another term")
        << QStringList{"Eliphas Levi", "Éliphas Lévi"} << 10 << QStringList{"Éliphas Lévi", "Eliphas Levi"};
    QTest::newRow("the oldest go beyond the cap")
        << QStringList{"1", "2", "3", "4", "5"} << 3 << QStringList{"5", "4", "3"};
    // At cap 3, recording 1 again replaces its older row instead of adding a fourth, so the list
    // is 1, 3, 2 and 2 is not dropped.
    QTest::newRow("a repeat at the cap drops nothing else")
        << QStringList{"1", "2", "3", "1"} << 3 << QStringList{"1", "3", "2"};
}

void TestHistory::recording() {
    QFETCH(QStringList, shown);
    QFETCH(int, cap);
    QFETCH(QStringList, expected);

    HistoryFile file(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".sqlite"), cap);
    QVERIFY(file.isOpen());
    QVERIFY(file.problem().isEmpty());
    int minute = 0;
    for (const QString &term : shown)
        QVERIFY(file.record(Shown(term, QStringLiteral("tarot"), minute++)));
    QCOMPARE(Terms(file.entries()), expected);
    // The newest entry keeps the time given to record(), not the time it was stored; after five
    // rows minute is 5, so the check is At(4).
    QCOMPARE(file.entries().first().shown, At(minute - 1));
}

void TestHistory::keptAcrossOpenings() {
    // The missing folders along the path are created when the file is opened.
    const QString path = m_dir.filePath("kept/deeper/history.sqlite");
    {
        // The inner scope closes the file before it is opened again.
        HistoryFile file(path);
        QVERIFY(file.record(Shown("Hagalaz", "runes", 1)));
        QVERIFY(file.record(Shown("Ajna", "psychic", 2)));
        QVERIFY(file.addFavourite({"Ajna", "psychic", "https://example.org/Ajna", "brow", At(3)}));
    }
    HistoryFile again(path);
    QVERIFY(again.problem().isEmpty());
    const QList<Entry> entries = again.entries();
    QCOMPARE(Terms(entries), (QStringList{"Ajna", "Hagalaz"}));
    QCOMPARE(entries.at(1).dictionary, QStringLiteral("runes"));
    QCOMPARE(entries.at(1).link, QStringLiteral("https://example.org/Hagalaz"));
    // The term is matched in any case.
    QVERIFY(again.isFavourite("ajna", "psychic"));
}

void TestHistory::clearRemovesTheTerms() {
    const QString path = m_dir.filePath("clear.sqlite");
    HistoryFile file(path);
    // Two hundred rows make the file large enough that clearing must visibly shrink it.
    for (int i = 0; i < 200; ++i)
        QVERIFY(file.record(Shown(QStringLiteral("Ophiuchus%1").arg(i))));
    // The terms may sit in the file or in its write-ahead log: neither keeps a trace.
    const auto onDisk = [&path] { return Read(path) + Read(path + "-wal"); };
    const qsizetype before = onDisk().size();
    QVERIFY(onDisk().contains("Ophiuchus"));
    QVERIFY(file.clearHistory());
    QVERIFY(file.entries().isEmpty());
    // The file must both shrink and lose every copy of the term, so rows merely marked as deleted
    // would fail here.
    QVERIFY(onDisk().size() < before);
    QVERIFY(!onDisk().contains("Ophiuchus"));
    // The file stays usable after clearing.
    QVERIFY(file.record(Shown("Aries")));
    QCOMPARE(Terms(file.entries()), QStringList{"Aries"});
}

void TestHistory::filter() {
    const QList<Entry> entries{Shown("Ophiuchus", "astrology"), Shown("Eight of Cups", "tarot"),
                               Shown("Cup", "dream interpretation")};
    QCOMPARE(Terms(history::Filter(entries, QString())), Terms(entries));
    // The text is trimmed and matched in any case against the term and the dictionary, and the
    // input order is kept: "cup" finds Eight of Cups and Cup, and "astro" finds Ophiuchus through
    // astrology.
    QCOMPARE(Terms(history::Filter(entries, "  CUP ")), (QStringList{"Eight of Cups", "Cup"}));
    QCOMPARE(Terms(history::Filter(entries, "astro")), QStringList{"Ophiuchus"});
    QVERIFY(history::Filter(entries, "zzz").isEmpty());
}

void TestHistory::favourites() {
    HistoryFile file(m_dir.filePath("favourites.sqlite"));
    QVERIFY(file.addFavourite({"The Fool", "tarot", "https://example.org/fool", "", At(1)}));
    // A favourite is keyed by term in any case plus dictionary, so the same term in another
    // dictionary is a second favourite.
    QVERIFY(!file.addFavourite({"the fool", "tarot", "https://example.org/other", "", At(2)}));
    QVERIFY(file.addFavourite({"The Fool", "psychic", "https://example.org/fool2", "", At(3)}));
    QVERIFY(file.setNote("THE FOOL", "tarot", "zero"));
    // setNote reports false when no favourite matches.
    QVERIFY(!file.setNote("Nobody", "tarot", "x"));

    const QList<Favourite> all = file.favourites();
    QCOMPARE(all.size(), 2);
    // Favourites come newest added first: the psychic one, added at minute 3, is ahead of the
    // tarot one.
    QCOMPARE(all.at(0).dictionary, QStringLiteral("psychic"));
    QCOMPARE(all.at(1).note, QStringLiteral("zero"));
    // Filtering favourites also searches the note.
    QCOMPARE(history::Filter(all, "ZER").size(), 1);

    QVERIFY(file.removeFavourite("the fool", "tarot"));
    // A second removal finds nothing and reports false.
    QVERIFY(!file.removeFavourite("the fool", "tarot"));
    QVERIFY(!file.isFavourite("The Fool", "tarot"));
    QVERIFY(file.isFavourite("The Fool", "psychic"));
}

void TestHistory::csvRoundTrip() {
    const QList<Favourite> kept{
        {"Plain", "tarot", "https://example.org/plain", "", At(1)},
        {"Comma, and \"quotes\"", "tarot", "https://example.org/a?b=1,2", "say \"hi\"", At(2)},
        {"Two\nlines", "runes", "https://example.org/two", "first\r\nsecond", At(3)},
        {"Ægir ᚺ Hagalaz", "runes", "https://example.org/ᚺ", "  spaces at both ends  ", At(4)},
        {"Ajna", "psychic", "https://example.org/ajna", "टीका", At(5)},
    };
    HistoryFile from(m_dir.filePath("export.sqlite"));
    for (const Favourite &favourite : kept)
        QVERIFY(from.addFavourite(favourite));
    const QByteArray csv = from.exportFavourites();
    QVERIFY(csv.startsWith("term,dictionary,link,note,added\r\n"));
    // A field holding a comma or quote is quoted, with inner quotes doubled.
    QVERIFY(csv.contains("\"Comma, and \"\"quotes\"\"\""));

    // What a spreadsheet reads back is the same records.
    const history::csv::Table table = history::csv::Read(csv);
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    // The extra record is the header; the favourites follow newest first, so index 3 is the one
    // added at minute 3 after those from minutes 5 and 4.
    QCOMPARE(table.records.size(), kept.size() + 1);
    QCOMPARE(table.records.at(3).at(0), QStringLiteral("Two\nlines"));

    HistoryFile into(m_dir.filePath("import.sqlite"));
    const history::ImportResult result = into.importFavourites(csv);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // ImportResult carries the error text, the count added and the count already present.
    QCOMPARE(result.added, int(kept.size()));
    const QList<Favourite> back = into.favourites();
    QCOMPARE(back.size(), kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // Favourites come back newest first, so index i matches kept in reverse; the added time
        // survives the CSV exactly.
        const Favourite &want = kept.at(kept.size() - 1 - i);
        QCOMPARE(back.at(i).term, want.term);
        QCOMPARE(back.at(i).dictionary, want.dictionary);
        QCOMPARE(back.at(i).link, want.link);
        QCOMPARE(back.at(i).note, want.note);
        QCOMPARE(back.at(i).added, want.added);
    }
}

void TestHistory::csvRefusals_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("expectedStart");

    const QByteArray header = "term,dictionary,link,note,added\r\n";
    QTest::newRow("empty file") << QByteArray() << "Line 1:";
    QTest::newRow("no term column") << QByteArray("word,dictionary,link\r\nA,b,c\r\n") << "Line 1:";
    QTest::newRow("too few fields") << header + "Aries,astrology,https://x/a,\r\n"
                                    << "Line 2:";
    QTest::newRow("too many fields") << header + "Aries,astrology,https://x/a,,,\r\n"
                                     << "Line 2:";
    QTest::newRow("empty term on line 3")
        << header + "Aries,astrology,https://x/a,,\r\n ,astrology,https://x/b,,\r\n"
        << "Line 3:";
    QTest::newRow("bad date") << header + "Aries,astrology,https://x/a,,yesterday\r\n"
                              << "Line 2:";
    QTest::newRow("quote inside a field") << header + "Ar\"ies,astrology,https://x/a,,\r\n"
                                          << "Line 2:";
    QTest::newRow("text after a closing quote") << header + "\"Aries\"x,astrology,https://x/a,,\r\n"
                                                << "Line 2:";
    QTest::newRow("quote never closed, opened on line 3")
        << header + "Aries,astrology,https://x/a,,\r\n\"Taurus,astrology,x,,\r\nmore\r\n"
        << "Line 3:";
    QTest::newRow("not UTF-8 on line 2") << header + "Ari\xff\xfes,astrology,https://x/a,,\r\n"
                                         << "Line 2:";
}

void TestHistory::csvRefusals() {
    QFETCH(QByteArray, csv);
    QFETCH(QString, expectedStart);

    // The data tag names the file, so each row starts from its own database.
    HistoryFile file(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".sqlite"));
    // The favourite already there must survive every refused import unchanged.
    QVERIFY(file.addFavourite({"Kept", "tarot", "https://x/kept", "", At(1)}));
    const history::ImportResult result = file.importFavourites(csv);
    QVERIFY2(result.error.startsWith(expectedStart), qPrintable(result.error));
    // Even rows before the bad line are not added: a refused import adds nothing.
    QCOMPARE(result.added, 0);
    QCOMPARE(file.favourites().size(), 1);
}

void TestHistory::importMergesWithoutDuplicates() {
    HistoryFile file(m_dir.filePath("merge.sqlite"));
    QVERIFY(file.addFavourite({"Aries", "astrology", "https://x/a", "mine", At(1)}));
    // Columns in another order, without "added", a byte-order mark, LF line ends, no final break,
    // one term already there in another case and one twice in the file.
    const QByteArray csv = "\xEF\xBB\xBFlink,Term,DICTIONARY,note\n"
                           "https://x/a2,ARIES,astrology,theirs\n"
                           "https://x/t,Taurus,astrology,\n"
                           "https://x/t,taurus,astrology,\n"
                           "https://x/g,Gemini,astrology,twins";
    const history::ImportResult result = file.importFavourites(csv);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.added, 2);
    QCOMPARE(result.alreadyThere, 2);
    const QList<Favourite> all = file.favourites();
    QCOMPARE(all.size(), 3);
    for (const Favourite &favourite : all) {
        if (favourite.term == QLatin1String("Aries"))
            QCOMPARE(favourite.note, QStringLiteral("mine"));
        if (favourite.term == QLatin1String("Gemini"))
            QCOMPARE(favourite.note, QStringLiteral("twins"));
    }
}

void TestHistory::damagedFileKeptAside_data() {
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("random bytes") << QByteArray(5000, '\x5a');
    // The 16 bytes include the terminating NUL; with 84 zero bytes the whole 100-byte SQLite
    // header is there and no page follows.
    QByteArray header("SQLite format 3\0", 16);
    QTest::newRow("a database header and nothing behind it") << header + QByteArray(84, '\0');

    // Another program's database in its place.
    QTemporaryDir dir;
    const QString other = dir.filePath("other.sqlite");
    {
        HistoryFile made(other);
        QVERIFY(made.record(Shown("Aries")));
    }
    QByteArray foreign = Read(other);
    // The same layout under another application id is not ours either.
    foreign[68] = 0x12;
    QTest::newRow("another program's database") << foreign;

    QByteArray cut = Read(other);
    // Half the file plus 100 bytes keeps the header but loses later pages.
    cut.truncate(cut.size() / 2 + 100);
    QTest::newRow("cut short") << cut;
}

void TestHistory::damagedFileKeptAside() {
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    Write(path, bytes);
    // A copy already at the backup name is replaced by the damaged bytes, as the check below
    // shows.
    Write(path + ".bak", "an earlier copy");

    HistoryFile file(path);
    // The file still opens, fresh and empty, with a problem text naming where the old bytes went.
    QVERIFY(file.isOpen());
    QVERIFY(!file.problem().isEmpty());
    QVERIFY2(file.problem().contains(path + ".bak"), qPrintable(file.problem()));
    QCOMPARE(Read(path + ".bak"), bytes);
    QVERIFY(file.entries().isEmpty());
    QVERIFY(file.record(Shown("Aries")));

    // The new file is sound: opening it again says nothing.
    HistoryFile again(path);
    QVERIFY(again.problem().isEmpty());
    QCOMPARE(Terms(again.entries()), QStringList{"Aries"});
}

void TestHistory::killedWhileWriting() {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    for (int round = 0; round < 5; ++round) {
        QProcess writer;
        // This same program is started in write mode, handled in main().
        writer.start(QCoreApplication::applicationFilePath(), {"--write-forever", path});
        QVERIFY(writer.waitForStarted());
        // The wait grows each round, 150, 210, 270, 330 then 390 ms, so the kill lands at
        // different moments.
        QTest::qWait(150 + 60 * round);
        writer.kill();
        writer.waitForFinished();

        // Whatever the moment, the file opens without a word and holds whole entries in order.
        HistoryFile file(path);
        QVERIFY2(file.problem().isEmpty(), qPrintable(file.problem()));
        const QList<Entry> entries = file.entries();
        // Newest first, each term is one less than the one above it, so entries are whole and none
        // is missing between the first and last.
        for (qsizetype i = 1; i < entries.size(); ++i)
            QCOMPARE(entries.at(i).term.toInt() + 1, entries.at(i - 1).term.toInt());
    }
    // At least one entry survives the five kills.
    QVERIFY(!HistoryFile(path).entries().isEmpty());
}

// Run as "--write-forever PATH", the test is the copy of the program that the test above kills
// while it records: terms counting up from the newest one in the file.
int main(int argc, char **argv) {
    // The loop has no exit; the process ends only when killed, and record() results are ignored.
    if (argc == 3 && qstrcmp(argv[1], "--write-forever") == 0) {
        QCoreApplication app(argc, argv);
        HistoryFile file(QString::fromLocal8Bit(argv[2]));
        const QList<Entry> entries = file.entries();
        // Counting resumes one past the newest term, or at 0 in an empty file, so numbers stay
        // consecutive across rounds.
        for (int next = entries.isEmpty() ? 0 : entries.first().term.toInt() + 1;; ++next)
            file.record(Shown(QString::number(next)));
    }
    // A hand-written main replaces QTEST_MAIN so that the write mode above can exist.
    QCoreApplication app(argc, argv);
    TestHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
