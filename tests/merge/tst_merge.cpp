// SPDX-License-Identifier: GPL-3.0-or-later
// The update merge on real dictionary files in a temporary program folder.
#include "files.h"
#include "fixtures.h"

#include "merge/folderlock.h"
#include "merge/logging.h"
#include "merge/merge.h"
#include "store/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <optional>
#include <thread>

using fixtures::Row;
using update::MergeResult;
using update::MergeStatus;

// Registers std::optional<QString> with Qt's meta-type system, so that QTest::addColumn and QFETCH
// in emptyFieldsAreRefused can carry a field that is absent apart from one that holds an empty
// string.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using files::fileHash;
using files::writeBytes;

// Every row of a file, all fields as text ("<null>" for a database null), in record-set order.
QVector<QStringList> allRows(const QString &path) {
    // Rows are collected in the order ScanFile hands them to the callback. Any field count is
    // accepted, so the helper also reads the catalogue and the template.
    QVector<QStringList> rows;
    store::ScanFile(path, [&](const store::Recordset &r) {
        QStringList row;
        for (int f = 0; f < r.fieldNames().size(); ++f) {
            const store::Value v = r.value(f);
            // A database null turns into the marker text, so a null field and an empty text
            // compare as different when two snapshots are compared.
            row << (v.isNull ? QStringLiteral("<null>") : v.toString());
        }
        // The callback returns true after every record, so each record ScanFile delivers is
        // appended.
        rows.append(row);
        return true;
    });
    return rows;
}

// The whole state of a program folder: every ".dll" file and its rows.
QMap<QString, QVector<QStringList>> folderState(const QString &dir) {
    QMap<QString, QVector<QStringList>> state;
    // Only "*.dll" files directly in the folder are read. The lock file, hidden working files and
    // update files are left out of the snapshot. QMap keeps keys sorted by file name, so two
    // snapshots compare equal however the directory lists its entries.
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.dll")}, QDir::Files);
    for (const QString &file : files)
        state.insert(file, allRows(dir + QLatin1Char('/') + file));
    return state;
}

// Makes every insert into the file's table fail inside the database engine, as a file that cannot
// take rows would: a field that must not be null, which the merge leaves null.
void refuseInserts(const QString &path) {
    // The file is opened for writing because its table is about to be altered.
    store::Connection connection = store::OpenDictionary(path, store::Access::ReadWrite);
    char *error = nullptr;
    // SQLite refuses to add a NOT NULL column without a non-null default. The default 'x' fills
    // the rows already present, so the file stays readable and only new inserts are affected.
    const int rc =
        sqlite3_exec(connection.handle(), "alter table data add column refuse text not null default 'x'",
                     nullptr, nullptr, &error);
    // error is set only when sqlite3_exec fails. sqlite3_free accepts a null pointer, so it is
    // freed on both paths before the check.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// The merge as a row-by-row walk: for every update row, find its dictionary in the catalogue,
// reopen the target and look for the Link from its first row. Used to check that the fast merge
// gives the same files on well-formed input.
void referenceMerge(const QString &programDir, const QString &updatePath) {
    // The update file is opened with the default access, while the catalogue is opened for writing
    // because new dictionaries are listed in it as the walk goes.
    store::Connection updateConnection = store::OpenDictionary(updatePath);
    store::Recordset updates = store::OpenRecords(updateConnection);
    store::Connection catalogueConnection =
        store::OpenDictionary(store::CataloguePath(programDir), store::Access::ReadWrite);
    store::Recordset catalogue = store::OpenRecords(catalogueConnection);
    updates.MoveFirst();
    // RecordCount is read on each pass. The loop advances the index and the cursor together, so
    // row i of the update is the one under the cursor.
    for (int i = 0; i < updates.RecordCount(); ++i, updates.MoveNext()) {
        const QString names = updates.field(u"names");
        const QString key = updates.field(u"Key");
        const QString link = updates.field(u"Link");
        bool listed = false;
        // The catalogue is searched again from its first record for every update row. The
        // comparison lowercases both sides, so "TAROT" finds the entry "Tarot".
        catalogue.MoveFirst();
        for (int c = 0; c < catalogue.RecordCount() && !listed; ++c, catalogue.MoveNext())
            listed = catalogue.field(u"names").toLower() == names.toLower();
        // The file path comes from the update's names, not from the catalogue's Database field. A
        // listed name therefore opens the file its lowercased name leads to.
        const QString path = store::DictionaryPath(programDir, names);
        store::Connection target;
        if (listed) {
            target = store::OpenDictionary(path, store::Access::ReadWrite);
            store::Recordset rows = store::OpenRecords(target);
            bool found = false;
            rows.MoveFirst();
            // Links are compared exactly, case included, and Key plays no part. A repeat of a Link
            // in the same file is skipped, as the merge does.
            for (int r = 0; r < rows.RecordCount() && !found; ++r, rows.MoveNext())
                found = rows.field(u"Link") == link;
            if (found)
                continue;
        } else {
            // The display name gets only its first character uppercased. For example "nUMEROLOGY"
            // is listed as "NUMEROLOGY" with the file "numerology.dll". The test that uses this
            // walk only gives it ASCII names, where this agrees with newDictionary's expectations.
            catalogue.AddNew();
            catalogue.setField(u"names", names.left(1).toUpper() + names.mid(1));
            catalogue.setField(u"Database", names.toLower() + QStringLiteral(".dll"));
            catalogue.Update();
            // QFile::copy does not overwrite an existing file, so any file of that name is removed
            // first. Unlike the merge in unlistedFileIsListedNotReplaced, this walk therefore
            // starts an unlisted name from the template, so the equivalence test gives it no
            // unlisted files.
            QFile::remove(path);
            QVERIFY(QFile::copy(store::TemplatePath(programDir), path));
            target = store::OpenDictionary(path, store::Access::ReadWrite);
        }
        // A fresh recordset is opened on the target for the insert. In the listed branch the
        // search recordset went out of scope with its block.
        store::Recordset rows = store::OpenRecords(target);
        rows.AddNew();
        // The stored names is always lowercased. For example a row for "Feng Shui" is written as
        // "feng shui".
        rows.setField(u"names", names.toLower());
        rows.setField(u"Key", key);
        rows.setField(u"Link", link);
        rows.Update();
    }
}

QString link(const QString &dictionary, int n) {
    return QStringLiteral("https://example.test/%1/%2").arg(dictionary.toLower()).arg(n);
}

} // namespace

// Test fixture whose private slots QTest runs one by one, each between init and cleanup. Every
// test gets a fresh program folder holding a catalogue, a template and two dictionaries, and
// writes its update files beside that folder rather than inside it. A slot ending in _data fills
// the table of rows that the slot of the same name then runs once per row.
class TestMerge final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingToUpdate();
    void unreadableUpdateFile_data();
    void unreadableUpdateFile();

    void duplicateCheckIsByLink();
    void namesMatchWithoutRegardToCase();
    void newDictionary_data();
    void newDictionary();
    void twoRowsForOneNewDictionary();
    void sameUpdateTwiceAddsNothing();
    void equalsTheRowByRowWalk();
    void fortyThousandRows();

    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();
    void safeNames_data();
    void safeNames();
    void emptyFieldsAreRefused_data();
    void emptyFieldsAreRefused();
    void unlistedFileIsListedNotReplaced();
    void unlistedUnreadableFileIsLeftAlone();
    void unusableTemplate_data();
    void unusableTemplate();
    void listedDictionaryCannotBeOpened_data();
    void listedDictionaryCannotBeOpened();
    void rowsThatCannotBeStored();
    void newDictionaryThatCannotBeStored();
    void readOnlyTarget();
    void catalogueCannotBeOpened_data();
    void catalogueCannotBeOpened();
    void catalogueCannotTakeRows();

    void craftedFilesAreRefused_data();
    void craftedFilesAreRefused();
    void attacksAreRefused_data();
    void attacksAreRefused();
    void newDictionariesAreBounded();

    void oneMergeAtATime();
    void leftoversOfAKilledMerge_data();
    void leftoversOfAKilledMerge();
    void unusableLockFile_data();
    void unusableLockFile();
    void writesWaitForReaders();

    void jetUpdateMergesAsTheProgramsOwn();
    void jetUpdateWithAnotherPassword();
    void jetProgramFolderIsNotWritten();

    void refusalsAreLoggedAtDebug();

private:
    // Only valid between init and cleanup, since m_dir is emplaced in init and reset in cleanup.
    QString dir() const { return m_dir->path(); }
    QString path(const QString &file) const { return dir() + QLatin1Char('/') + file; }
    // Writes the update file outside the program folder and returns its path.
    QString writeUpdate(const QVector<Row> &rows, const QString &name = QStringLiteral("update.upd"));
    // The catalogue's rows as allRows gives them, in file order. The two fixture entries come
    // first.
    QVector<QStringList> catalogue() const { return allRows(store::CataloguePath(dir())); }

    // m_root holds the program folder under "program", the update files and any "outside" folder a
    // test makes. m_dir is created inside it, so cleanup resets m_dir before m_root.
    std::optional<QTemporaryDir> m_root;
    std::optional<QTemporaryDir> m_dir;
    QStringList m_immutable; // files made immutable, released in cleanup
};

// The program folder gets a random name below root/program, so paths outside it, such as
// root/outside, are siblings a test can watch for changes.
void TestMerge::init() {
    m_root.emplace();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("program")));
    m_dir.emplace(m_root->path() + QStringLiteral("/program/XXXXXX"));
    QVERIFY(m_dir->isValid());
    // Two listed dictionaries with three rows in all, two in Tarot and one in Runes. Later counts
    // such as "2 +" and the starting value -3 rest on these numbers.
    fixtures::writeCatalogue(dir(), {QStringLiteral("Tarot"), QStringLiteral("Runes")});
    fixtures::writeTemplate(dir());
    fixtures::writeDictionary(dir(), QStringLiteral("Tarot"),
                              {QStringLiteral("The Fool"), QStringLiteral("The Magician")});
    fixtures::writeDictionary(dir(), QStringLiteral("Runes"), {QStringLiteral("Fehu")});
}

void TestMerge::cleanup() {
    // An immutable file cannot be deleted, so the attribute is cleared before the temporary
    // folders remove themselves. The exit code of chattr is not checked.
    for (const QString &file : std::as_const(m_immutable))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
    m_immutable.clear();
    // m_dir lies inside m_root, so it is removed first.
    m_dir.reset();
    m_root.reset();
}

QString TestMerge::writeUpdate(const QVector<Row> &rows, const QString &name) {
    // The update file sits in m_root, outside the program folder, so snapshots of the program
    // folder never include it. Calls with the same name write to the same path.
    const QString file = m_root->path() + QLatin1Char('/') + name;
    fixtures::writeRows(file, rows);
    return file;
}

// An update with no rows must report NothingToUpdate with zero rows and leave every dictionary's
// rows as they were.
void TestMerge::nothingToUpdate() {
    const auto before = folderState(dir());
    const MergeResult result = update::MergeUpdateFile(dir(), writeUpdate({}));
    QCOMPARE(result.status, MergeStatus::NothingToUpdate);
    QCOMPARE(result.rows, 0);
    QCOMPARE(folderState(dir()), before);
}

void TestMerge::unreadableUpdateFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("random bytes") << "random";
    QTest::newRow("text file") << "text";
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("no Link field (the catalogue)") << "catalogue";
}

// Each kind gives a path that cannot be read as an update, and the merge must name that path in
// its error and change nothing. The "missing" kind creates nothing at all.
void TestMerge::unreadableUpdateFile() {
    QFETCH(QString, kind);
    QString file = m_root->path() + QStringLiteral("/update.upd");
    if (kind == QLatin1String("random")) {
        // 8192 bytes from a generator with a fixed seed, so the same bytes come back on every run.
        // fillRange counts 32-bit words, and 8192 / 4 = 2048 words fill the whole buffer.
        QByteArray bytes(8192, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        writeBytes(file, bytes);
    } else if (kind == QLatin1String("text")) {
        // A text file whose content lists the right fields must still be refused, since it is not
        // in the dictionary format.
        writeBytes(file, "names,Key,Link\ntarot,The Star,https://example.test/star\n");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == QLatin1String("catalogue")) {
        // The catalogue is a readable file in the program's own format that lacks the Link field,
        // so the merge must check fields and not just the format.
        file = store::CataloguePath(dir());
    }
    const auto before = folderState(dir());
    const MergeResult result = update::MergeUpdateFile(dir(), file);
    QCOMPARE(result.status, MergeStatus::UnreadableUpdateFile);
    // The error text has to contain the path, and updateFile has to echo it back unchanged.
    QVERIFY2(result.error.contains(file), qPrintable(result.error));
    QCOMPARE(result.updateFile, file);
    QCOMPARE(result.added, 0);
    QCOMPARE(folderState(dir()), before);
}

// Duplicates are found by Link alone: Key takes no part, and Links are compared with letter case.
void TestMerge::duplicateCheckIsByLink() {
    const QString tarot = store::DictionaryPath(dir(), QStringLiteral("Tarot"));
    const auto before = fixtures::readRows(tarot);
    const MergeResult result = update::MergeUpdateFile(
        dir(), writeUpdate({
                   // the Fool's Link under another Key: already there
                   Row{QStringLiteral("Tarot"), QStringLiteral("Le Mat"), before.at(0).at(2)},
                   // the Fool's Key with a new Link: added
                   Row{QStringLiteral("Tarot"), QStringLiteral("The Fool"),
                       QStringLiteral("https://example.test/fool-2")},
                   // a Link that differs only in letter case is another Link
                   Row{QStringLiteral("Tarot"), QStringLiteral("The Magician"),
                       QStringLiteral("https://example.test/tarot/the magician")},
               }));
    // Row 1 repeats the Fool's Link under another Key and counts as a duplicate. Row 2 has a new
    // Link and is added. Row 3 differs from the Magician's Link, which has capitals in the fixture
    // as equalsTheRowByRowWalk builds it, only by letter case, so it is added. That gives added 2
    // and duplicates 1.
    QCOMPARE(result.status, MergeStatus::Merged);
    QCOMPARE(result.added, 2);
    QCOMPARE(result.duplicates, 1);
    QCOMPARE(result.refused(), 0);
    auto expected = before;
    // New rows go at the end, in update order, with names lowercased to "tarot".
    expected << QStringList{"tarot", "The Fool", "https://example.test/fool-2"}
             << QStringList{"tarot", "The Magician", "https://example.test/tarot/the magician"};
    QCOMPARE(fixtures::readRows(tarot), expected);
}

// Names in any letter case must reach the listed dictionary without adding to or changing the
// catalogue.
void TestMerge::namesMatchWithoutRegardToCase() {
    const auto catalogueBefore = catalogue();
    const MergeResult result =
        update::MergeUpdateFile(dir(), writeUpdate({Row{QStringLiteral("TAROT"), QStringLiteral("The Star"),
                                                        QStringLiteral("https://example.test/star")},
                                                    Row{QStringLiteral("rUNES"), QStringLiteral("Uruz"),
                                                        QStringLiteral("https://example.test/uruz")}}));
    QCOMPARE(result.added, 2);
    QCOMPARE(catalogue(), catalogueBefore);
    QVERIFY(result.dictionariesCreated.isEmpty());
    // Each added row lands last in the file of its listed dictionary, with names stored
    // lowercased.
    QCOMPARE(fixtures::readRows(path(QStringLiteral("tarot.dll"))).constLast(),
             (QStringList{"tarot", "The Star", "https://example.test/star"}));
    QCOMPARE(fixtures::readRows(path(QStringLiteral("runes.dll"))).constLast(),
             (QStringList{"runes", "Uruz", "https://example.test/uruz"}));
}

// The columns are the name as the update spells it, the display name the catalogue must get, and
// the file name. For example "nUMEROLOGY" becomes "NUMEROLOGY": only the first character is raised
// and the rest is kept.
void TestMerge::newDictionary_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("file");
    QTest::newRow("numerology") << "numerology"
                                << "Numerology"
                                << "numerology.dll";
    QTest::newRow("nUMEROLOGY") << "nUMEROLOGY"
                                << "NUMEROLOGY"
                                << "numerology.dll";
    // The space stays in the file name, so "feng Shui" leads to "feng shui.dll".
    QTest::newRow("two words") << "feng Shui"
                               << "Feng Shui"
                               << "feng shui.dll";
    QTest::newRow("accented first letter") << QString::fromUtf8("écriture") << QString::fromUtf8("Écriture")
                                           << QString::fromUtf8("écriture.dll");
    // A first character with no upper case is left alone, so the display name equals the name.
    QTest::newRow("digit first") << "1001 Nights"
                                 << "1001 Nights"
                                 << "1001 nights.dll";
    // Here the display name keeps the first letter in a form that lowers back to the same file
    // name.
    QTest::newRow("title-case digraph first")
        << QString::fromUtf8("ǆungla") << QString::fromUtf8("Ǆungla") << QString::fromUtf8("ǆungla.dll");
    // Their upper case lowers to other letters: the display name would lead to another file.
    QTest::newRow("ligature first") << QString::fromUtf8("ﬀ") << QString::fromUtf8("ﬀ")
                                    << QString::fromUtf8("ﬀ.dll");
    // "ß" uppercases to "SS", which lowers to "ss". "SSaum" would lead to "ssaum.dll", not
    // "ßaum.dll", so the first letter is kept as it is.
    QTest::newRow("sharp s first") << QString::fromUtf8("ßaum") << QString::fromUtf8("ßaum")
                                   << QString::fromUtf8("ßaum.dll");
    QTest::newRow("dotless i first") << QString::fromUtf8("ırmak") << QString::fromUtf8("ırmak")
                                     << QString::fromUtf8("ırmak.dll");
}

// One row for a name the catalogue lacks must create one file, one catalogue entry and one stored
// row.
void TestMerge::newDictionary() {
    QFETCH(QString, name);
    QFETCH(QString, display);
    QFETCH(QString, file);
    const MergeResult result = update::MergeUpdateFile(
        dir(), writeUpdate({Row{name, QStringLiteral("Seven"), QStringLiteral("https://example.test/7")}}));
    QCOMPARE(result.added, 1);
    QCOMPARE(result.dictionariesCreated, QStringList{display});
    // The new entry is appended last, as display name and then file name.
    QCOMPARE(catalogue().constLast(), (QStringList{display, file}));
    // The program finds the file through the display name.
    QCOMPARE(store::DictionaryFileName(display), file);
    // Two fixture entries plus the new one.
    QCOMPARE(catalogue().size(), 3);
    QCOMPARE(fixtures::readRows(path(file)),
             (QVector<QStringList>{{name.toLower(), "Seven", "https://example.test/7"}}));
}

// Rows 1 and 2 differ in case but reach one new dictionary, which takes its display name
// "Numerology" from row 1. Rows 3 and 4 repeat Links stored earlier in the same run and count as
// duplicates, even though the file did not exist when the run began.
void TestMerge::twoRowsForOneNewDictionary() {
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
             Row{QStringLiteral("NUMEROLOGY"), QStringLiteral("Two"), QStringLiteral("https://n.test/2")},
             Row{QStringLiteral("Numerology"), QStringLiteral("One again"),
                 QStringLiteral("https://n.test/1")},
             Row{QStringLiteral("numerology"), QStringLiteral("Two"), QStringLiteral("https://n.test/2")}}));
    // Two added, two duplicates, and one catalogue entry created.
    QCOMPARE(result.added, 2);
    QCOMPARE(result.duplicates, 2);
    QCOMPARE(result.dictionariesCreated, QStringList{"Numerology"});
    QCOMPARE(catalogue().size(), 3);
    QCOMPARE(fixtures::readRows(path(QStringLiteral("numerology.dll"))),
             (QVector<QStringList>{{"numerology", "One", "https://n.test/1"},
                                   {"numerology", "Two", "https://n.test/2"}}));
}

// Running the same update twice must be idempotent. The second run finds every Link in place,
// including those in the dictionary the first run created.
void TestMerge::sameUpdateTwiceAddsNothing() {
    const QString file = writeUpdate(
        {Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://s.test/star")},
         Row{QStringLiteral("Astrology"), QStringLiteral("Aries"), QStringLiteral("https://s.test/aries")},
         Row{QStringLiteral("astrology"), QStringLiteral("Taurus"),
             QStringLiteral("https://s.test/taurus")}});
    const MergeResult first = update::MergeUpdateFile(dir(), file);
    // Three added: one to Tarot, and two to Astrology, which the first row for it creates.
    QCOMPARE(first.added, 3);
    const auto after = folderState(dir());
    const MergeResult second = update::MergeUpdateFile(dir(), file);
    QCOMPARE(second.status, MergeStatus::Merged);
    QCOMPARE(second.added, 0);
    QCOMPARE(second.duplicates, 3);
    QCOMPARE(second.refused(), 0);
    QVERIFY(second.dictionariesCreated.isEmpty());
    // folderState compares rows, so any change to rows, new files or new catalogue entries from
    // the second run would fail here.
    QCOMPARE(folderState(dir()), after);
}

// The fast merge must produce the same files as the row-by-row walk in referenceMerge, and its
// counts must agree with the rows that walk leaves behind.
void TestMerge::equalsTheRowByRowWalk() {
    // A mixed update: listed and new dictionaries in every letter case, repeated Links within the
    // run and against the files, rows for several files interleaved.
    const QStringList names{"Tarot",      "TAROT",      "tarot",     "Runes",     "rUNES",  "numerology",
                            "nUMEROLOGY", "Numerology", "Feng Shui", "FENG SHUI", "i ching"};
    // A fixed seed keeps the 600 rows the same on every run.
    QRandomGenerator random(20260712);
    QVector<Row> rows;
    for (int i = 0; i < 600; ++i) {
        const QString name = names.at(random.bounded(int(names.size())));
        // n below 120 over roughly a dozen names makes Links repeat often within the run.
        const int n = random.bounded(120);
        // For tarot rows with n 0 or 1 the Link is the fixture's Fool or Magician Link, so some
        // rows repeat Links that were in the files before the merge.
        const QString target =
            name.toLower() == QLatin1String("tarot") && n < 2
                ? QStringLiteral("https://example.test/tarot/%1").arg(n ? "The Magician" : "The Fool")
                : link(name, n);
        // Every Key is unique, so only the Link can make a row a duplicate.
        rows.append(Row{name, QStringLiteral("Key %1").arg(i), target});
    }
    const QString file = writeUpdate(rows);

    // The reference folder is a sibling of the program folder under the same root, and gets a copy
    // of every file the test starts with.
    QTemporaryDir referenceDir(m_root->path() + QStringLiteral("/reference-XXXXXX"));
    for (const QString &f : QDir(dir()).entryList(QDir::Files))
        QVERIFY(QFile::copy(path(f), referenceDir.path() + QLatin1Char('/') + f));
    referenceMerge(referenceDir.path(), file);

    const MergeResult result = update::MergeUpdateFile(dir(), file);
    QCOMPARE(result.refused(), 0);
    // Every row must be either added or a duplicate, since nothing is refused.
    QCOMPARE(result.added + result.duplicates, 600);
    const auto expected = folderState(referenceDir.path());
    const auto actual = folderState(dir());
    QCOMPARE(actual.keys(), expected.keys());
    for (const QString &f : expected.keys())
        QVERIFY2(actual.value(f) == expected.value(f), qPrintable(f));
    // The rows added are the rows of all dictionary files minus the three fixture rows. The
    // catalogue (divination.dll) and the template (clone.dll) are left out of the sum.
    qsizetype expectedAdded = -3; // the rows of the two fixture dictionaries
    for (const QString &f : expected.keys())
        if (f != QLatin1String("divination.dll") && f != QLatin1String("clone.dll"))
            expectedAdded += expected.value(f).size();
    QCOMPARE(result.added, expectedAdded);
    QStringList created;
    // Catalogue entries past the two fixture ones are the dictionaries the walk created, in the
    // order they were listed. Their display names must equal dictionariesCreated in order.
    const auto listedNow = expected.value(QStringLiteral("divination.dll"));
    for (qsizetype i = 2; i < listedNow.size(); ++i)
        created << listedNow.at(i).at(0);
    QCOMPARE(result.dictionariesCreated, created);
    // numerology, feng shui and i ching are the three names not listed at the start.
    QCOMPARE(created.size(), 3);
}

// Even i goes to Oracle and odd i to Tarot. When i % 10 == 9 the row takes the Link of i - 1,
// which always belongs to the other dictionary. So every row is added and none is a duplicate.
void TestMerge::fortyThousandRows() {
    QVector<Row> rows;
    for (int i = 0; i < 40000; ++i) {
        // Every tenth row repeats the Link of the row before it.
        const int n = i % 10 == 9 ? i - 1 : i;
        rows.append(Row{i % 2 ? QStringLiteral("Tarot") : QStringLiteral("Oracle"),
                        QStringLiteral("Key %1").arg(i), QStringLiteral("https://big.test/%1").arg(n)});
    }
    const MergeResult result = update::MergeUpdateFile(dir(), writeUpdate(rows));
    QCOMPARE(result.rows, 40000);
    QCOMPARE(result.refused(), 0);
    // Row 9 repeats row 8 (Oracle, then Tarot): a repeat in another dictionary is no duplicate.
    const auto tarot = fixtures::readRows(path(QStringLiteral("tarot.dll")));
    const auto oracle = fixtures::readRows(path(QStringLiteral("oracle.dll")));
    // Tarot's two fixture rows are taken off, so only the rows added by this run are counted.
    QCOMPARE(tarot.size() - 2 + oracle.size(), result.added);
    QCOMPARE(result.added + result.duplicates, 40000);
    QCOMPARE(oracle.size(), 20000);
    QCOMPARE(tarot.size(), 2 + 20000);
    // i = 39999 is odd and ends in 9, so it goes to Tarot with the Link of 39998.
    QCOMPARE(tarot.constLast(), (QStringList{"tarot", "Key 39999", "https://big.test/39998"}));
    // Oracle's row k comes from update row i = 2k, so k = 16384 holds Key 32768 and Link 32768.
    QCOMPARE(oracle.at(16384), (QStringList{"oracle", "Key 32768", "https://big.test/32768"}));
    // i = 39998 is Oracle's last row. It has the same Link as Tarot's last row, in another file.
    QCOMPARE(oracle.constLast(), (QStringList{"oracle", "Key 39998", "https://big.test/39998"}));
}

void TestMerge::unsafeNamesAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << "../escape";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("slash") << "astro/logy";
    QTest::newRow("backslash") << "astro\\logy";
    // A drive-style prefix with no separator after it.
    QTest::newRow("drive") << "C:escape";
    QTest::newRow("tab") << "tab\tname";
    QTest::newRow("line feed") << "two\nlines";
    QTest::newRow("delete") << QStringLiteral("del") + QChar(0x7f);
    QTest::newRow("leading dot") << ".hidden";
    // The catalogue's own name, and next the template's, in another letter case. A row with either
    // must not open or create these files as a dictionary.
    QTest::newRow("catalogue") << "Divination";
    QTest::newRow("template") << "CLONE";
    QTest::newRow("device") << "nul";
    QTest::newRow("wildcard") << "what?";
    QTest::newRow("trailing space") << "divination ";
    QTest::newRow("leading space") << " Tarot Spreads";
    QTest::newRow("only a space") << " ";
    QTest::newRow("trailing dot") << "runes.";
    // A name reserved for every dictionary, in either letter case.
    QTest::newRow("every dictionary") << "All";
    QTest::newRow("every dictionary, lower case") << "all";
    // Names that show as another name, or as nothing.
    QTest::newRow("zero-width space") << QStringLiteral("Tar\u200Bot");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202ETarot");
    QTest::newRow("first-strong isolate") << QStringLiteral("Tarot\u2068");
    // After another character beyond ASCII: a byte order mark that comes first in a text is taken
    // for the text's byte order and dropped when the text is stored or read.
    QTest::newRow("byte order mark") << QStringLiteral("T\u00E1r\uFEFFot");
    QTest::newRow("soft hyphen") << QStringLiteral("Ta\u00ADrot");
    QTest::newRow("word joiner") << QStringLiteral("Ta\u2060rot");
    QTest::newRow("line separator") << QStringLiteral("Tarot\u2028Runes");
    QTest::newRow("paragraph separator") << QStringLiteral("Tarot\u2029");
    QTest::newRow("Hangul filler") << QStringLiteral("Tarot\u3164");
    QTest::newRow("combining grapheme joiner") << QStringLiteral("Tar\u034Fot");
    QTest::newRow("variation selector") << QStringLiteral("Tarot\uFE0F");
    QTest::newRow("tag character") << QStringLiteral("Tarot\U000E0041");
    QTest::newRow("private use") << QStringLiteral("Tarot\uE000");
    QTest::newRow("non-character") << QStringLiteral("Tarot\uFFFF");
    QTest::newRow("non-character, astral") << QStringLiteral("Tarot\U0001FFFE");
    QTest::newRow("unassigned") << QStringLiteral("Tarot\u0378");
}

// Each name must be flagged by DictionaryNameProblem, and in a merge its row must be refused while
// the good row after it is added.
void TestMerge::unsafeNamesAreRefused() {
    QFETCH(QString, name);
    QVERIFY(!store::DictionaryNameProblem(name).isEmpty());
    const auto before = folderState(dir());
    // Listings are taken with hidden entries before the update file is written, so afterwards the
    // only new entry in the root may be update.upd.
    const QStringList rootBefore =
        QDir(m_root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList dirBefore =
        QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const MergeResult result = update::MergeUpdateFile(
        dir(), writeUpdate({Row{name, QStringLiteral("Bad"), QStringLiteral("https://bad.test/")},
                            Row{QStringLiteral("Tarot"), QStringLiteral("The Star"),
                                QStringLiteral("https://good.test/")}}));
    QCOMPARE(result.added, 1);
    QCOMPARE(result.refused(), 1);
    // Refusal row numbers count update rows from 1, so the first row is 1.
    QCOMPARE(result.refusals.at(0).row, 1);
    // The refusal keeps the name exactly as the update spelt it.
    QCOMPARE(result.refusals.at(0).dictionary, name);
    QVERIFY(!result.refusals.at(0).reason.isEmpty());
    // Nothing appeared anywhere but the one row in tarot.dll.
    QCOMPARE(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), dirBefore);
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             rootBefore + QStringList{"update.upd"});
    // With the one new Tarot row taken off, every dictionary must be row for row as before.
    auto after = folderState(dir());
    QCOMPARE(after[QStringLiteral("tarot.dll")].size(), before[QStringLiteral("tarot.dll")].size() + 1);
    after[QStringLiteral("tarot.dll")].removeLast();
    QCOMPARE(after, before);
}

void TestMerge::safeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Tarot";
    QTest::newRow("words") << "Dream Interpretation";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Ögham");
    QTest::newRow("one dot") << "St. John's Oracle";
    QTest::newRow("contains catalogue name") << "Divination Terms";
    QTest::newRow("device-like") << "Console";
    QTest::newRow("decomposed accent") << QStringLiteral("Cafe\u0301");
    QTest::newRow("astral letters") << QStringLiteral("\U0001D4AF arot");
    QTest::newRow("emoji") << QStringLiteral("Tarot \U0001F52E");
    QTest::newRow("no-break space inside") << QStringLiteral("Tarot\u00A0Spreads");
    QTest::newRow("right-to-left script") << QStringLiteral("\u05EA\u05D0\u05E8\u05D5\u05D8");
}

// Each name here must pass DictionaryNameProblem with an empty result.
void TestMerge::safeNames() {
    QFETCH(QString, name);
    QCOMPARE(store::DictionaryNameProblem(name), QString());
}

void TestMerge::emptyFieldsAreRefused_data() {
    // Each field column is optional, so a row can have no value at all in a field as well as an
    // empty one.
    QTest::addColumn<std::optional<QString>>("names");
    QTest::addColumn<std::optional<QString>>("key");
    QTest::addColumn<std::optional<QString>>("link");
    // none holds no value and empty holds a QString; these are the two cases the row tags call
    // null and empty.
    const std::optional<QString> none;
    const std::optional<QString> empty = QString();
    const std::optional<QString> name = QStringLiteral("Numerology");
    const std::optional<QString> key = QStringLiteral("Seven");
    const std::optional<QString> address = QStringLiteral("https://n.test/7");
    QTest::newRow("null names") << none << key << address;
    QTest::newRow("empty names") << empty << key << address;
    QTest::newRow("null Key") << name << none << address;
    QTest::newRow("empty Key") << name << empty << address;
    QTest::newRow("null Link") << name << key << none;
    QTest::newRow("empty Link") << name << key << empty;
    QTest::newRow("all null") << none << none << none;
}

// The bad row appears twice around a good one. Both copies must be refused, and the good row in
// between must still be added.
void TestMerge::emptyFieldsAreRefused() {
    QFETCH(std::optional<QString>, names);
    QFETCH(std::optional<QString>, key);
    QFETCH(std::optional<QString>, link);
    const auto before = folderState(dir());
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate({Row{names, key, link},
                     Row{QStringLiteral("Runes"), QStringLiteral("Uruz"), QStringLiteral("https://r.test/u")},
                     Row{names, key, link}}));
    // rows counts every update row, refused ones included.
    QCOMPARE(result.rows, 3);
    QCOMPARE(result.added, 1);
    QCOMPARE(result.refused(), 2);
    QCOMPARE(result.refusals.at(0).row, 1);
    QCOMPARE(result.refusals.at(1).row, 3);
    // The refused rows made no dictionary.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("numerology.dll"))));
    // catalogue() reads the same file that folderState stores under divination.dll.
    QCOMPARE(catalogue(), before.value(QStringLiteral("divination.dll")));
}

// A file already in the folder under the name's file name is listed in the catalogue and keeps its
// rows, and those rows take part in the duplicate check.
void TestMerge::unlistedFileIsListedNotReplaced() {
    // astrology.dll is in the folder with entries of its own, but the catalogue does not name it.
    fixtures::writeDictionary(dir(), QStringLiteral("Astrology"),
                              {QStringLiteral("Aries"), QStringLiteral("Taurus")});
    const QString astrology = path(QStringLiteral("astrology.dll"));
    const auto before = fixtures::readRows(astrology);
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate({Row{QStringLiteral("astrology"), QStringLiteral("Gemini"),
                         QStringLiteral("https://a.test/gemini")},
                     Row{QStringLiteral("Astrology"), QStringLiteral("Aries (again)"), before.at(0).at(2)},
                     Row{QStringLiteral("ASTROLOGY"), QStringLiteral("Cancer"),
                         QStringLiteral("https://a.test/cancer")}}));
    QCOMPARE(result.refused(), 0);
    QCOMPARE(result.added, 2);
    QCOMPARE(result.duplicates, 1);
    // The file is reported as listed, not as created.
    QCOMPARE(result.dictionariesListed, QStringList{"Astrology"});
    QVERIFY(result.dictionariesCreated.isEmpty());
    auto expected = before;
    expected << QStringList{"astrology", "Gemini", "https://a.test/gemini"}
             << QStringList{"astrology", "Cancer", "https://a.test/cancer"};
    QCOMPARE(fixtures::readRows(astrology), expected);
    // The display name comes from the first row for the file, "astrology" giving "Astrology".
    QCOMPARE(catalogue().constLast(), (QStringList{"Astrology", "astrology.dll"}));
    QCOMPARE(catalogue().size(), 3);
}

// An unlisted file that is not a dictionary must be neither listed, overwritten nor replaced. Its
// row is refused with the file named, while the Tarot row is still added.
void TestMerge::unlistedUnreadableFileIsLeftAlone() {
    const QString astrology = path(QStringLiteral("astrology.dll"));
    writeBytes(astrology, QByteArray(4096, 'A'));
    const QByteArray hash = fileHash(astrology);
    const auto catalogueBefore = catalogue();
    const MergeResult result =
        update::MergeUpdateFile(dir(), writeUpdate({Row{QStringLiteral("Astrology"), QStringLiteral("Aries"),
                                                        QStringLiteral("https://a.test/aries")},
                                                    Row{QStringLiteral("Tarot"), QStringLiteral("The Star"),
                                                        QStringLiteral("https://t.test/star")}}));
    QCOMPARE(result.added, 1);
    QCOMPARE(result.refused(), 1);
    QVERIFY2(result.refusals.at(0).reason.contains(QLatin1String("astrology.dll")),
             qPrintable(result.refusals.at(0).reason));
    QCOMPARE(fileHash(astrology), hash);
    QCOMPARE(catalogue(), catalogueBefore);
}

void TestMerge::unusableTemplate_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not a dictionary file") << "garbage";
    QTest::newRow("no Link field") << "fields";
}

// Each kind leaves the template unusable: gone, filled with bytes that are not a dictionary, or a
// dictionary lacking Link.
void TestMerge::unusableTemplate() {
    QFETCH(QString, kind);
    const QString templatePath = store::TemplatePath(dir());
    // The template is removed first, so the "missing" kind needs nothing more.
    QFile::remove(templatePath);
    if (kind == QLatin1String("garbage"))
        writeBytes(templatePath, QByteArray(4096, 'x'));
    else if (kind == QLatin1String("fields"))
        store::CreateDictionary(templatePath, {QStringLiteral("names"), QStringLiteral("Key")});
    const auto catalogueBefore = catalogue();
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
             Row{QStringLiteral("numerology"), QStringLiteral("Two"), QStringLiteral("https://n.test/2")}}));
    // Only the Tarot row is added. Both rows for the new dictionary are refused, and the reason
    // names the template file, clone.dll.
    QCOMPARE(result.added, 1);
    QCOMPARE(result.refused(), 2);
    QCOMPARE(result.refusals.at(0).row, 1);
    QCOMPARE(result.refusals.at(1).row, 3);
    QVERIFY2(result.refusals.at(0).reason.contains(QLatin1String("clone.dll")),
             qPrintable(result.refusals.at(0).reason));
    QVERIFY(result.dictionariesCreated.isEmpty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("numerology.dll"))));
    QCOMPARE(catalogue(), catalogueBefore);
}

void TestMerge::listedDictionaryCannotBeOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not a dictionary file") << "garbage";
    QTest::newRow("a folder") << "folder";
}

// Each kind makes the listed runes.dll unusable. The "missing" kind leaves no file at all.
void TestMerge::listedDictionaryCannotBeOpened() {
    QFETCH(QString, kind);
    const QString runes = path(QStringLiteral("runes.dll"));
    QFile::remove(runes);
    if (kind == QLatin1String("garbage"))
        writeBytes(runes, QByteArray(8192, 'r'));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(runes));
    // The hash is taken in whatever state the kind left, and must be the same after the merge.
    const QByteArray hash = fileHash(runes);
    const auto catalogueBefore = catalogue();
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("Runes"), QStringLiteral("Uruz"), QStringLiteral("https://r.test/u")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
             Row{QStringLiteral("RUNES"), QStringLiteral("Thurisaz"), QStringLiteral("https://r.test/t")}}));
    // Only the Tarot row goes in. Both Runes rows are refused, and since nothing could be read
    // from the file neither counts as a duplicate.
    QCOMPARE(result.added, 1);
    QCOMPARE(result.duplicates, 0);
    QCOMPARE(result.refused(), 2);
    // The second refusal keeps its row's spelling "RUNES".
    QCOMPARE(result.refusals.at(1).dictionary, QStringLiteral("RUNES"));
    QVERIFY2(result.refusals.at(0).reason.contains(QLatin1String("runes.dll")),
             qPrintable(result.refusals.at(0).reason));
    QCOMPARE(fileHash(runes), hash);
    // A folder must still be a folder, and the other kinds must not have become one.
    QCOMPARE(QFileInfo(runes).isDir(), kind == QLatin1String("folder"));
    QCOMPARE(catalogue(), catalogueBefore);
}

// Rows 2, 3 and 6 are Tarot rows with new Links and are refused. Row 4 is a duplicate, found by
// reading the file. Rows 1 and 5 go to Runes and the new Numerology and are added.
void TestMerge::rowsThatCannotBeStored() {
    // runes.dll comes first and is written; tarot.dll refuses every row; numerology comes after.
    const QString tarot = path(QStringLiteral("tarot.dll"));
    refuseInserts(tarot);
    const auto tarotBefore = fixtures::readRows(tarot);
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("Runes"), QStringLiteral("Uruz"), QStringLiteral("https://r.test/u")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Fool"), tarotBefore.at(0).at(2)},
             Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Moon"),
                 QStringLiteral("https://t.test/moon")}}));
    // Added are Runes and Numerology. Numerology's row comes after Tarot's failure, so that
    // failure does not end the run.
    QCOMPARE(result.added, 2);
    // The Fool is in tarot.dll already; the repeat of The Star is not.
    QCOMPARE(result.duplicates, 1);
    QCOMPARE(result.refused(), 3);
    QList<qsizetype> rows;
    for (const auto &refusal : result.refusals) {
        rows << refusal.row;
        // Each refusal names tarot.dll as the file that could not take the row.
        QVERIFY2(refusal.reason.contains(QLatin1String("tarot.dll")), qPrintable(refusal.reason));
    }
    QCOMPARE(rows, (QList<qsizetype>{2, 3, 6}));
    // The failing file keeps exactly the rows it had, so the refused inserts left no partial rows
    // in it.
    QCOMPARE(fixtures::readRows(tarot), tarotBefore);
    QCOMPARE(fixtures::readRows(path(QStringLiteral("runes.dll"))).constLast().at(1), QStringLiteral("Uruz"));
    QCOMPARE(fixtures::readRows(path(QStringLiteral("numerology.dll"))).size(), 1);
}

// Every copy of this template refuses inserts, so creating Numerology fails when its first row is
// stored. Both of its rows must be refused, and neither its file nor a catalogue entry may remain.
void TestMerge::newDictionaryThatCannotBeStored() {
    // A template whose copies take no rows: the new dictionary must leave no file and no listing.
    refuseInserts(store::TemplatePath(dir()));
    const auto catalogueBefore = catalogue();
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
             Row{QStringLiteral("Numerology"), QStringLiteral("Two"), QStringLiteral("https://n.test/2")}}));
    QCOMPARE(result.added, 0);
    QCOMPARE(result.refused(), 2);
    QVERIFY(result.dictionariesCreated.isEmpty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("numerology.dll"))));
    QCOMPARE(catalogue(), catalogueBefore);
}

// The test needs tarot.dll to be unwritable. It tries permission bits first, then the immutable
// attribute, and skips if the file can still be opened for writing.
void TestMerge::readOnlyTarget() {
    const QString tarot = path(QStringLiteral("tarot.dll"));
    QVERIFY(QFile::setPermissions(tarot,
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Still writable after chmod means the user ignores permission bits. The attribute is recorded
    // so cleanup can clear it.
    if (QFileInfo(tarot).isWritable()) {
        // Permission bits do not bind the superuser; the immutable attribute does.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), tarot}) == 0)
            m_immutable << tarot;
    }
    {
        QFile probe(tarot);
        // This probe opens the file the way a writer would. If that succeeds, no refusal can be
        // expected.
        if (probe.open(QIODevice::ReadWrite))
            QSKIP("this file system offers no way to make a file read-only for this user");
    }
    const QByteArray hash = fileHash(tarot);
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
             Row{QStringLiteral("Runes"), QStringLiteral("Uruz"), QStringLiteral("https://r.test/u")}}));
    // Runes takes its row, while the Tarot row, row 1, is refused with the file named and
    // tarot.dll's bytes unchanged.
    QCOMPARE(result.added, 1);
    QCOMPARE(result.refused(), 1);
    QCOMPARE(result.refusals.at(0).row, 1);
    QVERIFY2(result.refusals.at(0).reason.contains(QLatin1String("tarot.dll")),
             qPrintable(result.refusals.at(0).reason));
    QCOMPARE(fileHash(tarot), hash);
}

void TestMerge::catalogueCannotBeOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not a dictionary file") << "garbage";
}

// With the catalogue missing or not a dictionary, the merge still runs. It reports catalogueError
// and leaves the catalogue as it found it.
void TestMerge::catalogueCannotBeOpened() {
    QFETCH(QString, kind);
    const QString cataloguePath = store::CataloguePath(dir());
    QFile::remove(cataloguePath);
    if (kind == QLatin1String("garbage"))
        writeBytes(cataloguePath, QByteArray(4096, 'c'));
    const QByteArray hash = fileHash(cataloguePath);
    const auto tarotBefore = fixtures::readRows(path(QStringLiteral("tarot.dll")));
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("TAROT"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
             Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Fool"), tarotBefore.at(0).at(2)}}));
    // catalogueError names the catalogue's path.
    QVERIFY2(result.catalogueError.contains(cataloguePath), qPrintable(result.catalogueError));
    // Rows for dictionary files that are there are merged with the duplicate check; a new
    // dictionary cannot be listed, so its rows are refused and no file is made.
    QCOMPARE(result.added, 1);
    QCOMPARE(result.duplicates, 1);
    QCOMPARE(result.refused(), 1);
    QCOMPARE(result.refusals.at(0).row, 2);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("numerology.dll"))));
    QCOMPARE(fileHash(cataloguePath), hash);
    QCOMPARE(fixtures::readRows(path(QStringLiteral("tarot.dll"))).size(), tarotBefore.size() + 1);
}

// The catalogue refuses new entries, so every name that needs one fails. That covers both creating
// Numerology and listing the unlisted Astrology file, whose bytes must stay as they were. Tarot is
// already listed and still takes its row.
void TestMerge::catalogueCannotTakeRows() {
    refuseInserts(store::CataloguePath(dir()));
    fixtures::writeDictionary(dir(), QStringLiteral("Astrology"), {QStringLiteral("Aries")});
    const QByteArray astrologyHash = fileHash(path(QStringLiteral("astrology.dll")));
    const auto catalogueBefore = catalogue();
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
             Row{QStringLiteral("Astrology"), QStringLiteral("Leo"), QStringLiteral("https://a.test/leo")},
             Row{QStringLiteral("Tarot"), QStringLiteral("The Star"),
                 QStringLiteral("https://t.test/star")}}));
    QCOMPARE(result.added, 1);
    QCOMPARE(result.refused(), 2);
    // The first refusal, for Numerology, names the catalogue as the cause.
    QVERIFY2(result.refusals.at(0).reason.contains(QLatin1String("catalogue")),
             qPrintable(result.refusals.at(0).reason));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("numerology.dll"))));
    QCOMPARE(fileHash(path(QStringLiteral("astrology.dll"))), astrologyHash);
    QCOMPARE(catalogue(), catalogueBefore);
}

// Everything under a folder: each entry's path, kind, link target and content hash.
QMap<QString, QByteArray> treeState(const QString &root) {
    // Entries are keyed by full path. Links are recorded by their target and never read through,
    // folders by kind, and files by content hash, so any change in place, new entry or retargeted
    // link shows as a difference.
    QMap<QString, QByteArray> state;
    // Hidden and system entries are included, and subfolders are walked. QDirIterator does not
    // descend through links to folders unless asked to.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QByteArray what;
        if (info.isSymLink())
            what = "link to " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            what = "folder";
        else
            what = fileHash(info.filePath()).toHex();
        state.insert(info.filePath(), what);
    }
    return state;
}

void TestMerge::craftedFilesAreRefused_data() {
    // sql builds the crafted file with the program's key, and reason is text the refusal must
    // contain.
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("reason");
    // A well-formed table with one row, which most cases extend.
    const QByteArray table = "create table data (names text, Key text, Link text);"
                             "insert into data values ('tarot', 'The Star', 'https://t.test/star');";
    // A schema row that the engine of the first releases crashed on.
    QTest::newRow("crafted table definition")
        << table + "PRAGMA writable_schema = ON;"
                   "insert into sqlite_master values ('table', 'x', 'x', 0, 'CREATE TABLE x AS SELECT 1');"
        << "malformed database schema";
    // data is a view over another table, so rows would come from outside the table the merge
    // expects.
    QTest::newRow("data is a view") << QByteArray("create table words (names text, Key text, Link text);"
                                                  "create view data as select * from words;")
                                    << "a view";
    // The recursive view yields rows without end, so it must be refused before any row is read.
    QTest::newRow("data is an endless view")
        << QByteArray("create view data as with recursive c(x) as (select 1 union all select x + 1 from c) "
                      "select 'tarot' as names, x as Key, x as Link from c;")
        << "a view";
    QTest::newRow("data is a virtual table")
        << QByteArray("create virtual table data using fts4(names, Key, Link);") << "a virtual table";
    QTest::newRow("trigger") << table + "create trigger t after insert on data begin delete from data; end;"
                             << "a trigger";
    QTest::newRow("computed field")
        << QByteArray("create table data (names text, Key text, Link text generated always as ('x' || Key));")
        << "computed fields";
    QTest::newRow("without row ids")
        << QByteArray("create table data (names text, Key text primary key, Link text) without rowid;")
        << "not an ordinary table";
    // printf('%.*c', 5000000, 'x') makes one field of five million characters.
    QTest::newRow("value over the limit")
        << table + "insert into data values ('tarot', 'Big', printf('%.*c', 5000000, 'x'));"
        << "larger than a dictionary may hold";
    QTest::newRow("write-ahead log with a linked shared-memory file and a stray journal")
        << "PRAGMA journal_mode = WAL;" + table << "write-ahead log";
    // An empty sql marks the damaged-page case, which the test body builds from an ordinary file.
    QTest::newRow("damaged page") << QByteArray() << "damaged";
    // 1000 rows store only names. The rewritten schema then gives Key and Link defaults of 50,000
    // characters each, so each row reads as about 100,000 characters and the table as about 100
    // million, from a small file.
    QTest::newRow("defaults that every row lacks")
        << QByteArray(
               "create table data (names text);"
               "with recursive c(n) as (select 1 union all select n + 1 from c where n < 1000) "
               "insert into data select 'tarot' from c;"
               "PRAGMA writable_schema = ON;"
               "update sqlite_master set sql = 'CREATE TABLE data(names text, Key text DEFAULT ''' || "
               "printf('%.*c', 50000, 'k') || ''', Link text DEFAULT ''' || printf('%.*c', 50000, 'l') || "
               "''')' where name = 'data';")
        << "reads as far more than the file holds";
    // Signed with the program's key, so the page is authentic; the engine crashed on reading it.
    QTest::newRow("header states 512-byte pages") << table << "512-byte pages";
}

// Every file is tried as an update file and as an installed dictionary: each is refused with a
// message that names it, and nothing anywhere is created, changed or removed.
void TestMerge::craftedFilesAreRefused() {
    QFETCH(QByteArray, sql);
    QFETCH(QString, reason);
    // The update file sits in the root, next to an outside folder whose file is the target of any
    // link the case makes.
    const QString update = m_root->path() + QStringLiteral("/update.upd");
    const QString outside = m_root->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    const QString target = outside + QStringLiteral("/precious.txt");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    // The damaged-page case writes 3000 real rows, so the file has more than eight 4096-byte
    // pages. It then overwrites 64 bytes at 5 × 4096 + 100 = 20580, inside the sixth page.
    if (sql.isEmpty()) {
        QVector<Row> rows;
        for (int i = 0; i < 3000; ++i)
            rows.append(Row{QStringLiteral("tarot"), QStringLiteral("Key %1").arg(i),
                            QStringLiteral("https://t.test/%1").arg(i)});
        fixtures::writeRows(update, rows);
        QFile file(update);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8 * 4096);
        file.seek(5 * 4096 + 100);
        file.write(QByteArray(64, '\x5a'));
    } else {
        // runWithKey returns an error text, which must be empty for the file to be built.
        const QString error = fixtures::runWithKey(update, sql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // The header's two page-size bytes at offset 16 of page 1 are rewritten, so the file states
    // the page size the row tag names.
    if (QTest::currentDataTag() == QLatin1String("header states 512-byte pages"))
        QVERIFY(fixtures::editPage(update, 1, 16, QByteArray("\x02\x00", 2)));
    if (QTest::currentDataTag() ==
        QLatin1String("write-ahead log with a linked shared-memory file and a stray journal")) {
        // The shared-memory sidecar of the WAL file is a link to precious.txt, and a 512-byte
        // journal of zero bytes sits beside it. Neither may be followed or replayed.
        QVERIFY(QFile::link(target, update + QStringLiteral("-shm")));
        QFile journal(update + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(512, '\0'));
    }
    // The same crafted file also replaces tarot.dll, so it is tried as an installed dictionary
    // too.
    const QString installed = path(QStringLiteral("tarot.dll"));
    QVERIFY(QFile::remove(installed));
    QVERIFY(QFile::copy(update, installed));
    // Sidecars are copied beside the installed copy, and links are recreated with the same target
    // rather than copied through.
    for (const QString &suffix : {QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QFileInfo beside(update + suffix);
        if (beside.isSymLink())
            QVERIFY(QFile::link(beside.symLinkTarget(), installed + suffix));
        else if (beside.exists())
            QVERIFY(QFile::copy(beside.filePath(), installed + suffix));
    }
    // The snapshot covers the whole root, so the merge may change nothing inside or outside the
    // program folder.
    const auto before = treeState(m_root->path());

    const MergeResult result = update::MergeUpdateFile(dir(), update);
    QCOMPARE(result.status, MergeStatus::UnreadableUpdateFile);
    // The error starts with the update's path and ": ", then gives the reason.
    QVERIFY2(result.error.startsWith(update + QStringLiteral(": ")), qPrintable(result.error));
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));

    QCOMPARE(treeState(m_root->path()), before);

    // Installed dictionaries are read read-only, not immutable: a write-ahead-log file then fails
    // on its linked shared-memory file, which is never followed.
    try {
        // Reading the installed copy must throw StoreError naming that file.
        fixtures::readRows(installed);
        QFAIL("the crafted dictionary was read");
    } catch (const store::StoreError &error) {
        QCOMPARE(error.file(), installed);
        // For the WAL case the read fails on the linked sidecar instead, so its reason is not
        // checked.
        if (!reason.contains(QLatin1String("write-ahead")))
            QVERIFY2(error.reason().contains(reason), qPrintable(error.message()));
    }
    // Nothing outside the program folder was created, changed or removed.
    auto outsideProgram = [this](QMap<QString, QByteArray> state) {
        state.removeIf(
            [this](const auto &entry) { return entry.key().startsWith(dir() + QLatin1Char('/')); });
        return state;
    };
    QCOMPARE(outsideProgram(treeState(m_root->path())), outsideProgram(before));
}

// The attacks of hostile update files and folders, each next to a good row: the attacked rows are
// refused with their real cause, the good row is merged, nothing outside the program folder
// changes, and no file is written through a link.
void TestMerge::attacksAreRefused_data() {
    // kind picks how the test body prepares the folder, name is the dictionary of the row expected
    // to be refused, and reason is text its refusal must contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name"); // the attacking row's dictionary
    QTest::addColumn<QString>("reason");
    // The same word in composed and decomposed form, which compare unequal as QStrings.
    const QString nfc = QStringLiteral("Caf\u00E9");
    const QString nfd = QStringLiteral("Cafe\u0301");
    QTest::newRow("NFD beside a listed NFC name") << "listed cafe" << nfd << "Unicode normalisation";
    QTest::newRow("NFC beside a listed NFD name")
        << "listed cafe, decomposed" << nfc << "Unicode normalisation";
    // An earlier row of the same update creates the composed name, and the decomposed row that
    // follows must be refused against it.
    QTest::newRow("NFD beside a new NFC name") << "new cafe first" << nfd << "Unicode normalisation";
    QTest::newRow("upper-case NFD beside a listed NFC name")
        << "listed cafe" << QStringLiteral("CAFE\u0301") << "Unicode normalisation";
    // For these two the reason must name the character as its code point.
    QTest::newRow("zero-width space") << "none" << QStringLiteral("Tar\u200Bot") << "U+200B";
    QTest::newRow("right-to-left override") << "none" << QStringLiteral("\u202ETarot") << "U+202E";
    QTest::newRow("listed dictionary is a link") << "link runes"
                                                 << "Runes"
                                                 << "symbolic link";
    QTest::newRow("unlisted dictionary is a link") << "link astrology"
                                                   << "Astrology"
                                                   << "symbolic link";
    QTest::newRow("template is a link") << "link template"
                                        << "Numerology"
                                        << "symbolic link";
    QTest::newRow("catalogue is a link") << "link catalogue"
                                         << "Numerology"
                                         << "symbolic link";
    // A Runes row with the largest rowid, so a new row has no larger rowid to take.
    QTest::newRow("row at the last row id") << "last rowid"
                                            << "Runes"
                                            << "largest row number";
    // An AUTOINCREMENT table whose sequence has reached the largest value.
    QTest::newRow("sequence at its end") << "last sequence"
                                         << "Runes"
                                         << "sequence has reached";
    // A row at the largest rowid minus one, with two rows to add: the first takes the last rowid
    // and the second has none left.
    QTest::newRow("row ids too near the end for the rows") << "near last rowid"
                                                           << "Runes"
                                                           << "too close";
    QTest::newRow("template at the last row id") << "template last rowid"
                                                 << "Numerology"
                                                 << "largest row number";
}

// Each case readies the program folder, then merges a hostile row and the good Tarot row. The
// hostile row must be refused with the expected reason, the good row must go in, and nothing
// behind a link may change.
void TestMerge::attacksAreRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString outside = m_root->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    // Moves a file of the program folder out and leaves a link to it in its place.
    auto linkOut = [&](const QString &file) {
        // The real file moves to the outside folder and a link in the program folder points at it,
        // so any write through that link would show in the outside snapshot.
        QVERIFY(QFile::rename(path(file), outside + QLatin1Char('/') + file));
        QVERIFY(QFile::link(outside + QLatin1Char('/') + file, path(file)));
    };
    // The largest qint64, 9223372036854775807, as text for SQL.
    const QString last = QString::number(std::numeric_limits<qint64>::max());
    QVector<Row> rows;
    // The catalogue is rewritten to list Café in one normal form beside its own file, and the row
    // names it in the other form.
    if (kind == QLatin1String("listed cafe") || kind == QLatin1String("listed cafe, decomposed")) {
        const QString listed = kind.endsWith(QLatin1String("decomposed")) ? QStringLiteral("Cafe\u0301")
                                                                          : QStringLiteral("Caf\u00E9");
        fixtures::writeCatalogue(dir(), {QStringLiteral("Tarot"), QStringLiteral("Runes"), listed});
        fixtures::writeDictionary(dir(), listed, {QStringLiteral("Espresso")});
    } else if (kind == QLatin1String("new cafe first")) {
        rows << Row{QStringLiteral("Caf\u00E9"), QStringLiteral("Latte"),
                    QStringLiteral("https://c.test/latte")};
    } else if (kind == QLatin1String("link runes")) {
        linkOut(QStringLiteral("runes.dll"));
    } else if (kind == QLatin1String("link astrology")) {
        // The unlisted astrology.dll is a link to a real dictionary outside the program folder.
        fixtures::writeDictionary(outside, QStringLiteral("Astrology"), {QStringLiteral("Aries")});
        QVERIFY(
            QFile::link(outside + QStringLiteral("/astrology.dll"), path(QStringLiteral("astrology.dll"))));
    } else if (kind == QLatin1String("link template")) {
        linkOut(QStringLiteral("clone.dll"));
    } else if (kind == QLatin1String("link catalogue")) {
        linkOut(QStringLiteral("divination.dll"));
    } else if (kind == QLatin1String("last rowid") || kind == QLatin1String("near last rowid")) {
        // "near" puts the existing row one below the largest rowid.
        const QString id = kind.startsWith(QLatin1String("near"))
                               ? QString::number(std::numeric_limits<qint64>::max() - 1)
                               : last;
        const QString error = fixtures::runWithKey(
            path(QStringLiteral("runes.dll")),
            QStringLiteral("insert into data (rowid, names, Key, Link) values (%1, 'runes', 'Last', "
                           "'https://r.test/last');")
                .arg(id)
                .toUtf8());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Two rows for the file: the second would need a row id past the last one.
        rows << Row{QStringLiteral("Runes"), QStringLiteral("Uruz"), QStringLiteral("https://r.test/uruz")};
    } else if (kind == QLatin1String("last sequence")) {
        // runes.dll is rebuilt with an AUTOINCREMENT id whose sequence is set to the largest
        // value, so the next id would be past it.
        QVERIFY(QFile::remove(path(QStringLiteral("runes.dll"))));
        const QString error = fixtures::runWithKey(
            path(QStringLiteral("runes.dll")),
            QStringLiteral(
                "create table data (id integer primary key autoincrement, names text, Key text, "
                "Link text);"
                "insert into data (names, Key, Link) values ('runes', 'Fehu', 'https://r.test/fehu');"
                "update sqlite_sequence set seq = %1;")
                .arg(last)
                .toUtf8());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else if (kind == QLatin1String("template last rowid")) {
        // The insert at the largest rowid and the delete leave the table empty. The next statement
        // puts a row back at that rowid.
        const QString error = fixtures::runWithKey(
            store::TemplatePath(dir()),
            QStringLiteral("insert into data (rowid, names, Key, Link) values (%1, null, null, null); "
                           "delete from data;")
                .arg(last)
                .toUtf8());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // An empty table starts again at 1; a template that keeps a row at the end does not.
        QVERIFY(fixtures::runWithKey(
                    store::TemplatePath(dir()),
                    QStringLiteral("insert into data (rowid, names) values (%1, 'x');").arg(last).toUtf8())
                    .isEmpty());
    }
    // Rows are numbered from 1. The hostile row is 1 when no row came first and 2 after Latte or
    // Uruz.
    const qsizetype attackRow = rows.size() + 1;
    rows << Row{name, QStringLiteral("Attack"), QStringLiteral("https://attack.test/1")}
         << Row{QStringLiteral("Tarot"), QStringLiteral("The Star"),
                QStringLiteral("https://good.test/star")};
    const QString update = writeUpdate(rows);
    // Snapshots of the outside folder and of the program folder's links, taken after the update
    // file is written.
    const auto outsideBefore = treeState(outside);
    const auto linksBefore = treeState(dir());

    const MergeResult result = update::MergeUpdateFile(dir(), update);
    // A refused row does not stop the run, so the status stays Merged.
    QCOMPARE(result.status, MergeStatus::Merged);
    QVERIFY(result.refused() >= 1);
    bool found = false;
    for (const update::Refusal &refusal : result.refusals) {
        if (refusal.row != attackRow)
            continue;
        found = true;
        QCOMPARE(refusal.dictionary, name);
        // A refusal for want of a catalogue names the catalogue's own reason beside it.
        const QString told = refusal.reason + QLatin1Char(' ') + result.catalogueError;
        QVERIFY2(told.contains(reason), qPrintable(told));
        // The reason must be the real cause, not a storage error such as "disk is full".
        QVERIFY2(!told.contains(QLatin1String("disk is full")), qPrintable(told));
    }
    QVERIFY2(found, "the attacking row was not refused");
    QCOMPARE(fixtures::readRows(path(QStringLiteral("tarot.dll"))).constLast(),
             (QStringList{"tarot", "The Star", "https://good.test/star"}));
    // Nothing behind a link was written, and every link is still the link it was.
    QCOMPARE(treeState(outside), outsideBefore);
    // Each link in the program folder must still point where it did before.
    for (auto it = linksBefore.cbegin(); it != linksBefore.cend(); ++it) {
        if (it.value().startsWith("link"))
            QCOMPARE(treeState(dir()).value(it.key()), it.value());
    }
    // No dictionary is listed twice, not even in another normalisation, and every listed one has
    // its file.
    if (!QFileInfo(store::CataloguePath(dir())).isSymLink()) {
        QSet<QString> listed;
        for (const QStringList &entry : catalogue()) {
            const QString comparable = entry.at(0).normalized(QString::NormalizationForm_C).toLower();
            QVERIFY2(!listed.contains(comparable), qPrintable(entry.at(0)));
            listed.insert(comparable);
            // Each listed dictionary must have a plain file, not a link or nothing.
            QVERIFY2(QFileInfo(path(entry.at(1))).isFile(), qPrintable(entry.at(1)));
        }
    }
    // Neither the template link nor the catalogue link may have led to a new Numerology file.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("numerology.dll"))));
    // No hidden working file of the merge may be left in the program folder.
    QVERIFY(QDir(dir())
                .entryList({QStringLiteral(".augurdex-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                .isEmpty());
}

// With K = kMaxNewDictionaries, rows 1..K create Oracle 1..K, and rows K+1 and K+2 are refused.
// Row K+3 goes to Oracle 3, made earlier in the run, and row K+4 to Tarot. So K + 2 rows are
// added, the catalogue has 2 + K entries, and oracle 3.dll has 2 rows.
void TestMerge::newDictionariesAreBounded() {
    QVector<Row> rows;
    for (int i = 1; i <= update::kMaxNewDictionaries + 2; ++i)
        rows << Row{QStringLiteral("Oracle %1").arg(i), QStringLiteral("Card"),
                    QStringLiteral("https://o.test/%1").arg(i)};
    // Rows for a dictionary made earlier in the run, and for a listed one, after the bound was met.
    rows << Row{QStringLiteral("oracle 3"), QStringLiteral("Card 2"), QStringLiteral("https://o.test/3b")}
         << Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")};
    const MergeResult result = update::MergeUpdateFile(dir(), writeUpdate(rows));
    QCOMPARE(result.dictionariesCreated.size(), update::kMaxNewDictionaries);
    QCOMPARE(result.dictionariesCreated.constLast(),
             QStringLiteral("Oracle %1").arg(update::kMaxNewDictionaries));
    QCOMPARE(result.added, update::kMaxNewDictionaries + 2);
    QCOMPARE(result.refused(), 2);
    QCOMPARE(result.refusals.at(0).row, update::kMaxNewDictionaries + 1);
    QCOMPARE(result.refusals.at(1).row, update::kMaxNewDictionaries + 2);
    // The refusal tells the bound as its number.
    QVERIFY2(result.refusals.at(0).reason.contains(QString::number(update::kMaxNewDictionaries)),
             qPrintable(result.refusals.at(0).reason));
    QCOMPARE(catalogue().size(), 2 + update::kMaxNewDictionaries);
    // The file name is the lowercased name, space kept, as in "oracle 3.dll".
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("oracle %1.dll").arg(update::kMaxNewDictionaries + 1))));
    QCOMPARE(fixtures::readRows(path(QStringLiteral("oracle 3.dll"))).size(), 2);
}

// A second merge waits for the first, then gives up and changes nothing; once the folder is free
// it merges, and leaves no lock file behind.
void TestMerge::oneMergeAtATime() {
    // Both rows would change the folder, so any partial merge while the folder is held would show
    // in the snapshot.
    const QString update = writeUpdate(
        {Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
         Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")}});
    const auto before = treeState(dir());
    {
        // The lock is taken with no wait and held until the end of this block, when held goes out
        // of scope.
        update::FolderLock::Outcome held = update::FolderLock::acquire(dir(), std::chrono::milliseconds(0));
        QVERIFY2(held.lock.isHeld(), qPrintable(held.error));
        int waits = 0;
        update::MergeOptions options;
        // The merge waits up to 150 ms and calls whileWaiting as it waits, so waits counts its
        // attempts.
        options.lockWait = std::chrono::milliseconds(150);
        options.whileWaiting = [&] { ++waits; };
        const MergeResult busy = update::MergeUpdateFile(dir(), update, options);
        QCOMPARE(busy.status, MergeStatus::FolderBusy);
        QVERIFY2(busy.error.contains(dir()) && busy.error.contains(QLatin1String("another merge")),
                 qPrintable(busy.error));
        QVERIFY(waits >= 1);
        QCOMPARE(busy.added, 0);
        QVERIFY(busy.refusals.isEmpty());
        // A second lock of the same folder is refused as well, at once.
        QCOMPARE(update::FolderLock::acquire(dir(), std::chrono::milliseconds(0)).failure,
                 update::FolderLock::Failure::Busy);
        auto during = treeState(dir());
        // The only entry allowed to differ while the lock is held is the lock file itself.
        during.remove(path(QLatin1String(update::kLockFileName)));
        QCOMPARE(during, before);
    }
    // Once held is destroyed, the folder is back to exactly its state before, lock file included.
    QCOMPARE(treeState(dir()), before);
    const MergeResult merged = update::MergeUpdateFile(dir(), update);
    QCOMPARE(merged.status, MergeStatus::Merged);
    QCOMPARE(merged.added, 2);
    QVERIFY(!QFileInfo::exists(path(QLatin1String(update::kLockFileName))));
    // QFileInfo::exists is false for a dangling link, so a link left as the lock file needs its
    // own check.
    QVERIFY(!QFileInfo(path(QLatin1String(update::kLockFileName))).isSymLink());
}

// What a merge killed at any moment can leave: its lock file (the kernel dropped the lock), the
// hidden copy of a new dictionary with its journal, or the whole new file not yet listed.
void TestMerge::leftoversOfAKilledMerge_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("lock file") << "lock";
    QTest::newRow("half-made new dictionary and its journal") << "new file";
    QTest::newRow("new dictionary in place, not yet listed") << "unlisted";
}

// Each kind leaves what a killed merge could. A new merge of the same two rows must still end with
// one listed Numerology holding One and Two, and no hidden working files.
void TestMerge::leftoversOfAKilledMerge() {
    QFETCH(QString, kind);
    const QString update = writeUpdate(
        {Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")},
         Row{QStringLiteral("Numerology"), QStringLiteral("Two"), QStringLiteral("https://n.test/2")}});
    if (kind == QLatin1String("lock")) {
        // An empty lock file with no process holding a lock on it must not keep the merge out.
        writeBytes(path(QLatin1String(update::kLockFileName)), QByteArray());
    } else if (kind == QLatin1String("new file")) {
        // A hidden copy of the template and a 512-byte journal beside it, which the merge must
        // clear and not mistake for its new file.
        QVERIFY(QFile::copy(store::TemplatePath(dir()), path(QStringLiteral(".augurdex-new-Ab12Cd"))));
        writeBytes(path(QStringLiteral(".augurdex-new-Ab12Cd-journal")), QByteArray(512, 'j'));
    } else {
        // The first row went in before the merge was killed.
        fixtures::writeRows(
            path(QStringLiteral("numerology.dll")),
            {Row{QStringLiteral("numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")}});
    }
    const MergeResult result = update::MergeUpdateFile(dir(), update);
    QCOMPARE(result.status, MergeStatus::Merged);
    QCOMPARE(result.refused(), 0);
    // In the "unlisted" case row One is already in the file and counts as a duplicate. In the
    // others both rows are added.
    QCOMPARE(result.added + result.duplicates, 2);
    QCOMPARE(fixtures::readKeys(path(QStringLiteral("numerology.dll"))), (QStringList{"One", "Two"}));
    // The file left in place is listed once, not created again.
    QCOMPARE(catalogue().constLast(), (QStringList{"Numerology", "numerology.dll"}));
    QCOMPARE(catalogue().size(), 3);
    QVERIFY(QDir(dir())
                .entryList({QStringLiteral(".augurdex-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                .isEmpty());
}

void TestMerge::unusableLockFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to a file outside") << "link"
                                              << "symbolic link";
    QTest::newRow("a dangling link") << "dangling"
                                     << "symbolic link";
    QTest::newRow("a folder") << "folder"
                              << "cannot be opened";
    QTest::newRow("a pipe") << "pipe"
                            << "not a plain file";
}

// The lock file path holds something the merge must not open as its lock: a link, a dangling link,
// a folder or a pipe. The merge must fail with FolderNotLockable and touch nothing.
void TestMerge::unusableLockFile() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString lock = path(QLatin1String(update::kLockFileName));
    const QString outsideFile = m_root->path() + QStringLiteral("/precious.txt");
    // The file a link points to, whose exact content is checked at the end.
    writeBytes(outsideFile, "keep me\n");
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(outsideFile, lock));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_root->path() + QStringLiteral("/made-by-the-merge"), lock));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(lock));
    else
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {lock}), 0);
    // A pipe is not opened for reading here: that would wait for a writer.
    const QStringList entriesBefore =
        QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Only dictionaries are read; the pipe does not match "*.dll".
    const auto programBefore = folderState(dir());
    const MergeResult result =
        update::MergeUpdateFile(dir(), writeUpdate({Row{QStringLiteral("Tarot"), QStringLiteral("The Star"),
                                                        QStringLiteral("https://t.test/s")}}));
    QCOMPARE(result.status, MergeStatus::FolderNotLockable);
    QVERIFY2(result.error.contains(reason) && result.error.contains(dir()), qPrintable(result.error));
    // The lock path's entry is still there and no other entry appeared.
    QCOMPARE(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             entriesBefore);
    QCOMPARE(folderState(dir()), programBefore);
    // fileHash must match a SHA-256 of the original text, so the linked file was not written
    // through.
    QCOMPARE(fileHash(outsideFile), QCryptographicHash::hash("keep me\n", QCryptographicHash::Sha256));
    // The dangling link's target must not have been created by opening the lock.
    QVERIFY(!QFileInfo::exists(m_root->path() + QStringLiteral("/made-by-the-merge")));
}

// A reader in the middle of a read holds the file; the merge's commit waits for it instead of
// failing with "database is locked".
void TestMerge::writesWaitForReaders() {
    const QString tarot = path(QStringLiteral("tarot.dll"));
    // A separate read connection on tarot.dll.
    store::Connection reader = store::OpenDictionary(tarot);
    sqlite3_stmt *stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(reader.handle(), "select * from data", -1, &stmt, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW); // the read holds its shared lock until reset
    // After 300 ms the thread resets the statement, which ends the read. Until then the merge's
    // commit to tarot.dll has to wait.
    std::thread finisher([stmt] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_reset(stmt);
    });
    const MergeResult result = update::MergeUpdateFile(
        dir(),
        writeUpdate(
            {Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/s")},
             Row{QStringLiteral("Crystals"), QStringLiteral("Jade"), QStringLiteral("https://c.test/j")}}));
    // The thread is joined before the statement is finalized, since it still uses stmt.
    finisher.join();
    sqlite3_finalize(stmt);
    // value(0) returns a default refusal when the list is empty, so the message is built in both
    // cases.
    QVERIFY2(result.refusals.isEmpty(), qPrintable(result.refusals.value(0).reason));
    // Tarot's row waited for the reader. The new Crystals dictionary needed no wait.
    QCOMPARE(result.added, 2);
    QCOMPARE(fixtures::readKeys(tarot).constLast(), QStringLiteral("The Star"));
}

// A Jet update file (the format of the first releases) merges exactly as the same rows in the
// program's own format: the same report and the same files.
void TestMerge::jetUpdateMergesAsTheProgramsOwn() {
    // An empty path means the fixture is not available, and the test is skipped.
    const QString jetUpdate = fixtures::jetFixture(QStringLiteral("jet4-pw-data-dictionary.mdb"));
    if (jetUpdate.isEmpty())
        QSKIP(fixtures::kNoJetFixtures);
    QVector<Row> rows;
    // The rows are read from the Jet file and rewritten in the program's own format.
    store::ScanFile(jetUpdate, [&](const store::Recordset &r) {
        rows.append(Row{r.field(u"names"), r.field(u"Key"), r.field(u"Link")});
        return true;
    });
    QCOMPARE(rows.size(), 8);
    // The rows go to an existing dictionary and to a new one, with a Link already there.
    fixtures::writeCatalogue(dir(),
                             {QStringLiteral("Tarot"), QStringLiteral("Runes"), QStringLiteral("Sample")});
    fixtures::writeDictionary(dir(), QStringLiteral("Sample"), {QStringLiteral("apple")},
                              {QStringLiteral("http://example.com/sample/apple-2.htm")});
    // twin is a copy of the program folder. One folder takes the Jet update and the other the same
    // rows in the program's format.
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("twin")));
    const QString twin = m_root->path() + QStringLiteral("/twin");
    for (const QString &file : QDir(dir()).entryList(QDir::Files))
        QVERIFY(QFile::copy(path(file), twin + QLatin1Char('/') + file));
    rows.append(Row{QStringLiteral("Crystals"), QStringLiteral("Amethyst"),
                    QStringLiteral("https://example.test/a")});
    // The program-format update carries the eight rows read from the Jet file.
    const QString ownUpdate = writeUpdate(rows.mid(0, 8));
    const QByteArray jetBytes = fileHash(jetUpdate);

    // On the second run every row is already there, so both folders must report zero added.
    for (int run = 0; run < 2; ++run) {
        const MergeResult fromJet = update::MergeUpdateFile(dir(), jetUpdate);
        const MergeResult fromOwn = update::MergeUpdateFile(twin, ownUpdate);
        QCOMPARE(fromJet.status, fromOwn.status);
        QVERIFY2(fromJet.error.isEmpty(), qPrintable(fromJet.error));
        QCOMPARE(fromJet.rows, 8);
        QCOMPARE(fromJet.added, fromOwn.added);
        QCOMPARE(fromJet.duplicates, fromOwn.duplicates);
        QCOMPARE(fromJet.refused(), fromOwn.refused());
        QCOMPARE(fromJet.dictionariesCreated, fromOwn.dictionariesCreated);
        QCOMPARE(fromJet.dictionariesListed, fromOwn.dictionariesListed);
        QCOMPARE(fromJet.added, run == 0 ? 7 : 0);
        QCOMPARE(folderState(dir()), folderState(twin));
    }
    // The Jet update file must be unchanged after both merges.
    QCOMPARE(fileHash(jetUpdate), jetBytes);
}

void TestMerge::jetUpdateWithAnotherPassword() {
    const QString jetUpdate = fixtures::jetFixture(QStringLiteral("jet4-pw-V2003_with-password.mdb"));
    if (jetUpdate.isEmpty())
        QSKIP(fixtures::kNoJetFixtures);
    const auto before = folderState(dir());
    // A Jet file locked with a password other than the one expected is refused as unreadable and
    // leaves the folder untouched.
    const MergeResult result = update::MergeUpdateFile(dir(), jetUpdate);
    QCOMPARE(result.status, MergeStatus::UnreadableUpdateFile);
    QVERIFY2(result.error.contains(jetUpdate) && result.error.contains(QLatin1String("another password")),
             qPrintable(result.error));
    QCOMPARE(folderState(dir()), before);
}

// A program folder still in the Jet format is read but never written: the rows for its files are
// refused with the reason, the program's own files still take theirs.
void TestMerge::jetProgramFolderIsNotWritten() {
    const QString jetCatalogue = fixtures::jetFixture(QStringLiteral("jet4-pw-data-catalogue.mdb"));
    const QString jetDictionary = fixtures::jetFixture(QStringLiteral("jet4-pw-data-dictionary.mdb"));
    if (jetCatalogue.isEmpty())
        QSKIP(fixtures::kNoJetFixtures);
    // The catalogue and a sample dictionary are replaced with Jet files, and their hashes are kept
    // to check they are never written.
    QVERIFY(QFile::remove(store::CataloguePath(dir())));
    QVERIFY(QFile::copy(jetCatalogue, store::CataloguePath(dir())));
    QVERIFY(QFile::copy(jetDictionary, store::DictionaryPath(dir(), QStringLiteral("sample"))));
    const QByteArray catalogueBytes = fileHash(store::CataloguePath(dir()));
    const QByteArray sampleBytes = fileHash(store::DictionaryPath(dir(), QStringLiteral("sample")));
    const MergeResult result =
        update::MergeUpdateFile(dir(), writeUpdate({Row{QStringLiteral("sample"), QStringLiteral("pear"),
                                                        QStringLiteral("https://example.test/p")},
                                                    Row{QStringLiteral("tarot"), QStringLiteral("The Star"),
                                                        QStringLiteral("https://example.test/s")},
                                                    Row{QStringLiteral("crystals"), QStringLiteral("Jade"),
                                                        QStringLiteral("https://example.test/j")}}));
    // Row 1 goes to the Jet sample file and is refused with a reason about converting. Row 2
    // reaches the program's tarot.dll and is added. Row 3 needs a catalogue entry the Jet
    // catalogue cannot take and is refused.
    QCOMPARE(result.status, MergeStatus::Merged);
    QVERIFY2(result.catalogueError.contains(QLatin1String("convert")), qPrintable(result.catalogueError));
    QCOMPARE(result.added, 1);
    QCOMPARE(result.refused(), 2);
    QCOMPARE(result.refusals.at(0).row, 1);
    QVERIFY2(result.refusals.at(0).reason.contains(QLatin1String("convert")),
             qPrintable(result.refusals.at(0).reason));
    QCOMPARE(result.refusals.at(1).row, 3);
    QCOMPARE(fileHash(store::CataloguePath(dir())), catalogueBytes);
    QCOMPARE(fileHash(store::DictionaryPath(dir(), QStringLiteral("sample"))), sampleBytes);
    // The refused new dictionary leaves no file.
    QVERIFY(!QFileInfo::exists(store::DictionaryPath(dir(), QStringLiteral("crystals"))));
}

// A refusal tells the user the reason; the debug log, when asked for, tells which failure of
// the store it came from.
void TestMerge::refusalsAreLoggedAtDebug() {
    // Debug output must be off before the filter rule below turns it on, so the expected message
    // comes from that rule alone.
    QVERIFY(!lcMerge().isDebugEnabled());
    const QString runes = store::DictionaryPath(dir(), QStringLiteral("Runes"));
    // 4096 bytes from a fixed seed, so runes.dll becomes the same file each run, not a dictionary.
    QByteArray noise(4096, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QVERIFY(QFile::remove(runes));
    writeBytes(runes, noise);
    const QString update = writeUpdate(
        {Row{QStringLiteral("Runes"), QStringLiteral("Uruz"), QStringLiteral("https://r.test/uruz")}});

    QLoggingCategory::setFilterRules(QStringLiteral("augurdex.merge.debug=true"));
    // The scope guard clears the filter rules on every exit, including an early return from a
    // failed check.
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // QTest fails the test if this debug message is not emitted. The path is escaped because it is
    // placed inside a regular expression.
    QTest::ignoreMessage(
        QtDebugMsg,
        QRegularExpression(QStringLiteral("^a dictionary's rows are refused, its file cannot be opened: %1: "
                                          "not a dictionary file")
                               .arg(QRegularExpression::escape(runes))));
    const MergeResult result = update::MergeUpdateFile(dir(), update);
    // The user still gets a single refusal, and nothing is added.
    QCOMPARE(result.refused(), 1);
    QCOMPARE(result.added, 0);
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
