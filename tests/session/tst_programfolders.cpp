// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the dictionary and pages folders, and the filling of the user's data folder from
// the installed copy, on real folders in a temporary directory. No widgets.

#include "files.h"
#include "session/programfolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace session;

namespace {

using files::contentsOf;
using files::treeState;

// Makes parent folders first, then reports true only when every byte was written; an empty array
// writes zero of zero and counts as success, which the "empty" row relies on.
bool writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An installed copy: a catalogue, a template, two dictionaries, the pages and a hidden file.
QString makeInstalled(const QString &root) {
    // The installed copy always lies at usr/share/augurdex below the given root; fillProblems
    // depends on this path when it points elsewhere.
    const QString installed = root + QStringLiteral("/usr/share/augurdex");
    writeBytes(installed + QStringLiteral("/divination.dll"), "catalogue");
    writeBytes(installed + QStringLiteral("/clone.dll"), "template");
    writeBytes(installed + QStringLiteral("/tarot.dll"), "tarot as installed");
    writeBytes(installed + QStringLiteral("/dream interpretation.dll"), "dreams as installed");
    writeBytes(installed + QStringLiteral("/pages/index.html"), "<html></html>");
    // The dot file and the pages folder must not reach the user's folder: the listing in
    // fillCopiesWhatIsMissing counts hidden entries and expects only the four .dll files.
    writeBytes(installed + QStringLiteral("/.hidden"), "not a dictionary");
    return installed;
}

// Sorted by name, because QStringList comparison is order-sensitive: report.copied and the QDir
// listing, sorted by name by default, must both come in this order.
const QStringList InstalledFiles{QStringLiteral("clone.dll"), QStringLiteral("divination.dll"),
                                 QStringLiteral("dream interpretation.dll"), QStringLiteral("tarot.dll")};

} // namespace

// init() runs before every test function and every data row, so each row gets its own empty
// temporary folder and none sees another's files.
class TestProgramFolders final : public QObject {
    Q_OBJECT

private slots:
    void init();

    void choice_data();
    void choice();
    void givenFolderProblem_data();
    void givenFolderProblem();
    void executablePathIsTheRunningFile();

    void fillCopiesWhatIsMissing();
    void fillKeepsWhatTheUserHas_data();
    void fillKeepsWhatTheUserHas();
    void fillAgainRestoresOnlyWhatWasDeleted();
    void fillProblems_data();
    void fillProblems();

private:
    // Held by pointer so init() can replace it; resetting destroys the previous QTemporaryDir,
    // which removes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
};

void TestProgramFolders::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The rows show the choice rule: dictionaries come from a given folder first, then from beside the
// program when divination.dll there is a regular file or a link to one, otherwise from the user's
// data folder. The pages folder is chosen separately: beside the program when a pages folder is
// there, else the installed one.
void TestProgramFolders::choice_data() {
    QTest::addColumn<QString>("given");     // relative to the temporary folder; "" for none
    QTest::addColumn<QString>("catalogue"); // what stands beside the program as divination.dll
    QTest::addColumn<bool>("pagesBeside");
    QTest::addColumn<QString>("dictionaries"); // "given", "program" or "user"
    QTest::addColumn<QString>("pages");        // "program" or "installed"
    QTest::addColumn<int>("source");

    // Sources travel as int through the data table because the enum is not declared as a metatype
    // here.
    const int given = int(DictionarySource::CommandLine);
    const int beside = int(DictionarySource::BesideProgram);
    const int user = int(DictionarySource::UserData);
    QTest::newRow("installed: nothing beside the program") << ""
                                                           << "none" << false << "user"
                                                           << "installed" << user;
    QTest::newRow("build tree") << ""
                                << "file" << true << "program"
                                << "program" << beside;
    QTest::newRow("portable copy without pages") << ""
                                                 << "file" << false << "program"
                                                 << "installed" << beside;
    QTest::newRow("pages but no catalogue") << ""
                                            << "none" << true << "user"
                                            << "program" << user;
    // A folder carrying the catalogue's name does not count as a catalogue.
    QTest::newRow("catalogue name taken by a folder") << ""
                                                      << "folder" << false << "user"
                                                      << "installed" << user;
    QTest::newRow("catalogue is a broken link") << ""
                                                << "broken link" << false << "user"
                                                << "installed" << user;
    // A link resolving to a real file counts, unlike the broken link in the row above.
    QTest::newRow("catalogue is a link to a file") << ""
                                                   << "link" << false << "program"
                                                   << "installed" << beside;
    QTest::newRow("catalogue is hidden") << ""
                                         << "hidden" << false << "user"
                                         << "installed" << user;
    // A given folder wins for dictionaries even over a build tree, but leaves the pages choice
    // unchanged.
    QTest::newRow("given, over a build tree") << "mine"
                                              << "file" << true << "given"
                                              << "program" << given;
    QTest::newRow("given, installed") << "mine"
                                      << "none" << false << "given"
                                      << "installed" << given;
}

void TestProgramFolders::choice() {
    QFETCH(QString, given);
    QFETCH(QString, catalogue);
    QFETCH(bool, pagesBeside);
    QFETCH(QString, dictionaries);
    QFETCH(QString, pages);
    QFETCH(int, source);

    // The three folders mimic an installed layout inside the temporary folder; only the program
    // folder is created, so the user folder's absence can be checked at the end.
    const QString program = path("usr/bin");
    const QString installed = path("usr/share/augurdex");
    const QString user = path("home/.local/share/augurdex");
    QVERIFY(QDir().mkpath(program));
    const QString cataloguePath = program + QStringLiteral("/divination.dll");
    if (catalogue == QLatin1String("file")) {
        QVERIFY(writeBytes(cataloguePath, "catalogue"));
    } else if (catalogue == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(cataloguePath));
    } else if (catalogue == QLatin1String("broken link")) {
        // nowhere.dll is never created, leaving the link dangling.
        QVERIFY(QFile::link(path("nowhere.dll"), cataloguePath));
    } else if (catalogue == QLatin1String("link")) {
        QVERIFY(writeBytes(path("elsewhere.dll"), "catalogue"));
        QVERIFY(QFile::link(path("elsewhere.dll"), cataloguePath));
    } else if (catalogue == QLatin1String("hidden")) {
        // A dot file of that name is no catalogue; the real one is not there.
        QVERIFY(writeBytes(program + QStringLiteral("/.divination.dll"), "catalogue"));
    }
    if (pagesBeside)
        QVERIFY(QDir().mkpath(program + QStringLiteral("/pages")));

    FolderInputs inputs;
    if (!given.isEmpty()) {
        QVERIFY(QDir().mkpath(path(given)));
        // A relative path is taken from the current folder and shown whole.
        QDir::setCurrent(m_dir->path());
        inputs.given = given;
    }
    inputs.programDir = program;
    inputs.installedDir = installed;
    inputs.userDataDir = user;
    const ProgramFolders folders = ChooseProgramFolders(inputs);

    // The "given" entry is looked up only by rows that have a given folder; its absolute path
    // shows that the relative "mine" was resolved against the current folder.
    const QMap<QString, QString> expected{{QStringLiteral("given"), path(given)},
                                          {QStringLiteral("program"), program},
                                          {QStringLiteral("user"), user},
                                          {QStringLiteral("installed"), installed}};
    QCOMPARE(folders.dictionaries, expected.value(dictionaries));
    // The pages path is always the chosen base folder with "/pages" appended.
    QCOMPARE(folders.pages, expected.value(pages) + QStringLiteral("/pages"));
    QCOMPARE(int(folders.source), source);
    // The installed folder is passed through unchanged whatever the choice.
    QCOMPARE(folders.installedDir, installed);
    // Choosing writes nothing.
    QVERIFY(!QFileInfo::exists(user));
}

// The problem is the exact text expected; usable folders give an empty string.
void TestProgramFolders::givenFolderProblem_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // "" when the folder is usable; %1 is its path
    QTest::newRow("folder") << "folder"
                            << "";
    QTest::newRow("link to a folder") << "link to folder"
                                      << "";
    QTest::newRow("missing") << "missing"
                             << "%1 does not exist";
    QTest::newRow("file") << "file"
                          << "%1 is not a folder";
    QTest::newRow("link to a file") << "link to file"
                                    << "%1 is not a folder";
    QTest::newRow("broken link") << "broken link"
                                 << "%1 is a broken link";
    QTest::newRow("empty text") << "empty"
                                << "no folder was given";
}

// A folder and a file are made for every row so that the link rows have targets of each kind.
void TestProgramFolders::givenFolderProblem() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QString given = path("given");
    QVERIFY(QDir().mkpath(path("a folder")));
    QVERIFY(writeBytes(path("a file"), "x"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(given));
    else if (kind == QLatin1String("link to folder"))
        QVERIFY(QFile::link(path("a folder"), given));
    else if (kind == QLatin1String("file"))
        QVERIFY(writeBytes(given, "x"));
    else if (kind == QLatin1String("link to file"))
        QVERIFY(QFile::link(path("a file"), given));
    else if (kind == QLatin1String("broken link"))
        QVERIFY(QFile::link(path("gone"), given));
    else if (kind == QLatin1String("empty"))
        given.clear();
    // arg() runs only when the text holds %1, so the rows without a placeholder are compared as
    // written.
    QCOMPARE(GivenFolderProblem(given), problem.contains(QLatin1String("%1")) ? problem.arg(given) : problem);
}

void TestProgramFolders::executablePathIsTheRunningFile() {
    // The argument differs from the running file's path, yet the result must be the running file's
    // path.
    QCOMPARE(ExecutablePath("not-the-program"), QCoreApplication::applicationFilePath());
}

void TestProgramFolders::fillCopiesWhatIsMissing() {
    const QString installed = makeInstalled(m_dir->path());
    // Installed files are not the owner's to write; the copies must be, or no update could merge.
    QVERIFY(QFile::setPermissions(installed + QStringLiteral("/tarot.dll"),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Snapshot taken with files::treeState and compared after the fill, so any change it records
    // in the installed tree fails the test.
    const QMap<QString, QString> before = treeState(installed);
    const QString user = path("home/.local/share/augurdex");

    // The user's folder does not exist yet; the fill must create it.
    const FillReport report = FillUserFolder(installed, user);

    QCOMPARE(report.problems, QStringList());
    // Exactly the four dictionaries, in name order: neither the hidden file nor the pages folder
    // is copied.
    QCOMPARE(report.copied, InstalledFiles);
    // QDir::Hidden is passed so that a copied dot file would show up here and fail the comparison.
    QCOMPARE(QDir(user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), InstalledFiles);
    for (const QString &name : InstalledFiles) {
        QCOMPARE(contentsOf(user + QLatin1Char('/') + name), contentsOf(installed + QLatin1Char('/') + name));
        QVERIFY(QFile::permissions(user + QLatin1Char('/') + name) & QFileDevice::WriteOwner);
    }
    QCOMPARE(treeState(installed), before);
}

void TestProgramFolders::fillKeepsWhatTheUserHas_data() {
    QTest::addColumn<QString>("kind"); // what the user has as tarot.dll
    QTest::newRow("a changed file") << "changed";
    QTest::newRow("an empty file") << "empty";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link to a file of theirs") << "link";
    QTest::newRow("a broken link") << "broken link";
}

void TestProgramFolders::fillKeepsWhatTheUserHas() {
    QFETCH(QString, kind);
    const QString installed = makeInstalled(m_dir->path());
    // The user's own file lies outside the user's folder but under home, so one snapshot of home
    // covers both it and tarot.dll.
    const QString user = path("home/augurdex");
    const QString tarot = user + QStringLiteral("/tarot.dll");
    const QString theirs = path("home/my-tarot.dll");
    QVERIFY(QDir().mkpath(user));
    QVERIFY(writeBytes(theirs, "the user's own tarot"));
    if (kind == QLatin1String("changed"))
        QVERIFY(writeBytes(tarot, "tarot with the user's updates"));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeBytes(tarot, QByteArray()));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(tarot));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(theirs, tarot));
    else if (kind == QLatin1String("broken link"))
        QVERIFY(QFile::link(path("home/gone.dll"), tarot));
    // Snapshot of home before the fill, covering the user's folder and any link target inside
    // home.
    const QMap<QString, QString> userBefore = treeState(path("home"));

    const FillReport report = FillUserFolder(installed, user);

    QCOMPARE(report.problems, QStringList());
    QVERIFY(!report.copied.contains(QStringLiteral("tarot.dll")));
    // The three other dictionaries are still copied; the existing entry, whatever its kind, only
    // takes tarot.dll out of the list.
    QCOMPARE(report.copied.size(), InstalledFiles.size() - 1);
    // Nothing the user had changed, nothing was written through a link.
    const QMap<QString, QString> userAfter = treeState(path("home"));
    // Only entries that existed before are compared, so newly copied files do not count as
    // changes.
    for (auto it = userBefore.cbegin(); it != userBefore.cend(); ++it)
        QCOMPARE(userAfter.value(it.key()), it.value());
    // The broken link's target stays absent: nothing was written through the link.
    QVERIFY(!QFileInfo::exists(path("home/gone.dll")));
}

void TestProgramFolders::fillAgainRestoresOnlyWhatWasDeleted() {
    const QString installed = makeInstalled(m_dir->path());
    const QString user = path("home/augurdex");
    // The first fill into a missing folder copies all four files.
    QCOMPARE(FillUserFolder(installed, user).copied, InstalledFiles);
    QVERIFY(writeBytes(user + QStringLiteral("/tarot.dll"), "tarot after an update"));
    QVERIFY(QFile::remove(user + QStringLiteral("/divination.dll")));

    const FillReport again = FillUserFolder(installed, user);

    QCOMPARE(again.problems, QStringList());
    // A second fill copies only the deleted file and leaves the changed tarot.dll as the user left
    // it.
    QCOMPARE(again.copied, QStringList{QStringLiteral("divination.dll")});
    QCOMPARE(contentsOf(user + QStringLiteral("/tarot.dll")), QByteArray("tarot after an update"));
    // A third fill with every file present copies nothing.
    QCOMPARE(FillUserFolder(installed, user).copied, QStringList());
}

// Each row expects exactly one problem text; %1 and %2 are filled with absolute paths in
// fillProblems.
void TestProgramFolders::fillProblems_data() {
    QTest::addColumn<QString>("installed"); // relative; the installed copy is made at "usr/share/augurdex"
    QTest::addColumn<QString>("user");      // relative; "" for none
    QTest::addColumn<QString>("problem");   // %1: the installed folder, %2: the user's folder
    // The copy is made at usr/share/augurdex, so this installed path never exists.
    QTest::newRow("no installed copy") << "usr/share/other"
                                       << "home/augurdex"
                                       << "The installed dictionaries were not found in %1.";
    QTest::newRow("user's folder name taken by a file") << "usr/share/augurdex"
                                                        << "home/file"
                                                        << "The dictionary folder %2 could not be made.";
    // The folder cannot be made because one of its parents is a file.
    QTest::newRow("user's folder below a file") << "usr/share/augurdex"
                                                << "home/file/augurdex"
                                                << "The dictionary folder %2 could not be made.";
    QTest::newRow("no data folder for the user") << "usr/share/augurdex"
                                                 << ""
                                                 << "The system names no data folder for this user.";
}

void TestProgramFolders::fillProblems() {
    QFETCH(QString, installed);
    QFETCH(QString, user);
    QFETCH(QString, problem);
    makeInstalled(m_dir->path());
    // Made in every row so that home/file exists as a file for the two rows that name it.
    QVERIFY(writeBytes(path("home/file"), "a file of the user's"));
    const QMap<QString, QString> before = treeState(m_dir->path());
    // An empty row gives a null path, standing for a system that names no data folder for the
    // user.
    const QString userDir = user.isEmpty() ? QString() : path(user);

    const FillReport report = FillUserFolder(path(installed), userDir);

    // replace() rather than arg() leaves texts without placeholders unchanged and accepts the
    // empty path for %2.
    problem.replace(QLatin1String("%1"), path(installed)).replace(QLatin1String("%2"), userDir);
    QCOMPARE(report.problems, QStringList{problem});
    QCOMPARE(report.copied, QStringList());
    // The whole temporary tree must be unchanged: a failed fill leaves no partial folders or
    // copies behind.
    QCOMPARE(treeState(m_dir->path()), before);
}

QTEST_GUILESS_MAIN(TestProgramFolders)
#include "tst_programfolders.moc"
