// SPDX-License-Identifier: GPL-3.0-or-later
// The installed program: `cmake --install` into a temporary root, then the installed files, the
// desktop's validators, and the installed programs run with a temporary home: the dictionary
// folder they choose, the user's folder filled from the installed copy, updates that never reach
// the installed tree, and the build tree's and a portable copy's own layouts.

#include "files.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

using files::contentsOf;
using files::treeState;

const QString AppId = QStringLiteral(AUGURDEX_APP_ID);
const QString BuildProgram = QStringLiteral(AUGURDEX_BUILD_PROGRAM);

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not finish: ") + program + QLatin1Char(' ') + arguments.join(' ');
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QStringList filesUnder(const QString &root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

QStringList linesStartingWith(const QString &text, const QString &start) {
    QStringList found;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            found << line;
    return found;
}

QString fieldOf(const QString &text, const QString &name) {
    const QStringList lines = linesStartingWith(text, name + QStringLiteral(": "));
    return lines.size() == 1 ? lines.first().mid(name.size() + 2)
                             : QStringLiteral("(%1 lines)").arg(lines.size());
}

// The number of keys --list-dictionaries gives for Tarot, or -1.
int tarotKeys(const QString &list) {
    const QString line = linesStartingWith(list, QStringLiteral("Dictionary: Tarot, ")).value(0);
    bool ok = false;
    const int keys = line.section(QLatin1Char(' '), 2, 2).toInt(&ok);
    return ok ? keys : -1;
}

} // namespace

class TestInstall final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void installsWhatTheProgramNeeds();
    void desktopFilesValidate();
    void metainfoNamesThisRelease();
    void iconsHaveTheirSizes();
    void manualPagesNameTheVersion();

    void versionNamesTheUserFolder_data();
    void versionNamesTheUserFolder();
    void firstStartFillsTheUserFolder();
    void updateNeverReachesTheInstalledTree();
    void laterStartsKeepTheUsersFiles();
    void givenFolder();
    void wrongGivenFolder_data();
    void wrongGivenFolder();
    void ownFolderLayouts_data();
    void ownFolderLayouts();
    void installedToolReadsJetFiles();

private:
    QString usr(const QString &relative) const { return m_root.filePath(QStringLiteral("usr/") + relative); }
    QString installedProgram() const { return usr(QStringLiteral("bin/augurdex")); }
    QString installedTool() const { return usr(QStringLiteral("bin/augurdex-dict")); }
    QString installedData() const { return usr(QStringLiteral("share/augurdex")); }
    QString userFolder() const { return m_home->filePath(QStringLiteral(".local/share/augurdex")); }
    Run augurdex(const QStringList &arguments) const { return run(installedProgram(), arguments, m_env); }
    // Fills the user's folder, then merges the sample update into it.
    Run listAfterMerge(int *tarotKeysBefore = nullptr);

    QTemporaryDir m_root;
    QMap<QString, QString> m_installed;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcessEnvironment m_env;
};

void TestInstall::initTestCase() {
    QVERIFY(m_root.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), m_root.path());
    const Run install = run(QStringLiteral(AUGURDEX_CMAKE),
                            {QStringLiteral("--install"), QStringLiteral(AUGURDEX_BUILD_DIR),
                             QStringLiteral("--prefix"), QStringLiteral("/usr")},
                            environment);
    QVERIFY2(install.exitCode == 0, qPrintable(install.out + install.err));
    m_installed = treeState(m_root.path());
}

void TestInstall::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // The user's own folders must never be touched: everything lives in the temporary home.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("HOME"), m_home->path());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("run")));
}

void TestInstall::installsWhatTheProgramNeeds() {
    const QString buildProgram = QFileInfo(BuildProgram).absolutePath();
    QStringList expected{QStringLiteral("usr/bin/augurdex"),
                         QStringLiteral("usr/bin/augurdex-dict"),
                         QStringLiteral("usr/libexec/augurdex/augurdex-jet-read"),
                         QStringLiteral("usr/share/applications/") + AppId + QStringLiteral(".desktop"),
                         QStringLiteral("usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
                         QStringLiteral("usr/share/man/man1/augurdex.1.gz"),
                         QStringLiteral("usr/share/man/man1/augurdex-dict.1.gz"),
                         QStringLiteral("usr/share/doc/augurdex/copyright")};
    for (int size : {16, 32, 48, 64, 128, 256})
        expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
    // The build's catalogue, template and dictionaries and its pages; not its sample update.
    for (const QString &file : QDir(buildProgram).entryList({QStringLiteral("*.dll")}, QDir::Files))
        expected << QStringLiteral("usr/share/augurdex/") + file;
    for (const QString &page : QDir(buildProgram + QStringLiteral("/pages")).entryList(QDir::Files))
        expected << QStringLiteral("usr/share/augurdex/pages/") + page;
    // The entry pages made from the entries' texts, in their folders.
    const QDir pages(buildProgram + QStringLiteral("/pages"));
    for (QDirIterator it(pages.filePath(QStringLiteral("entries")), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        expected << QStringLiteral("usr/share/augurdex/pages/") + pages.relativeFilePath(it.next());
    QVERIFY(expected.contains(QStringLiteral("usr/share/augurdex/divination.dll")));
    QVERIFY(expected.contains(QStringLiteral("usr/share/augurdex/clone.dll")));
    QVERIFY(expected.contains(QStringLiteral("usr/share/augurdex/pages/index.html")));
    expected.sort();
    // Nothing else: no test, benchmark or icon drawer.
    QCOMPARE(filesUnder(m_root.path()), expected);
    QVERIFY(QFileInfo(installedProgram()).isExecutable());
    QVERIFY(QFileInfo(installedTool()).isExecutable());
}

void TestInstall::desktopFilesValidate() {
    const QString desktop = usr(QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"));
    const Run entry = run(QStringLiteral(DESKTOP_FILE_VALIDATE), {desktop}, m_env);
    QVERIFY2(entry.exitCode == 0 && entry.out.isEmpty(), qPrintable(entry.out + entry.err));

    const QString metainfo = usr(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"));
    const Run component = run(QStringLiteral(APPSTREAMCLI),
                              {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}, m_env);
    QVERIFY2(component.exitCode == 0, qPrintable(component.out + component.err));
    // The tree as a whole: the metainfo's launchable names the installed desktop entry.
    const Run tree =
        run(QStringLiteral(APPSTREAMCLI),
            {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), usr(QString())}, m_env);
    QVERIFY2(tree.exitCode == 0, qPrintable(tree.out + tree.err));

    // The menu starts the installed program and shows the installed icon.
    QSettings entryFile(desktop, QSettings::IniFormat);
    entryFile.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entryFile.value(QStringLiteral("Exec")).toString(), QStringLiteral("augurdex"));
    QCOMPARE(entryFile.value(QStringLiteral("Icon")).toString(), AppId);
    // The action that looks up the desktop's selection, for the menu and for a key binding.
    // Read as INI, the list's closing ";" starts a comment.
    QCOMPARE(entryFile.value(QStringLiteral("Actions")).toString(), QStringLiteral("LookUpSelection"));
    entryFile.endGroup();
    entryFile.beginGroup(QStringLiteral("Desktop Action LookUpSelection"));
    QCOMPARE(entryFile.value(QStringLiteral("Exec")).toString(), QStringLiteral("augurdex --selection"));
    QCOMPARE(entryFile.value(QStringLiteral("Name")).toString(), QStringLiteral("Look up selection"));
}

void TestInstall::metainfoNamesThisRelease() {
    QFile file(usr(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString newest, date, licence;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("release") && newest.isEmpty()) {
            newest = xml.attributes().value(QLatin1String("version")).toString();
            date = xml.attributes().value(QLatin1String("date")).toString();
        } else if (xml.name() == QLatin1String("project_license")) {
            licence = xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // A new version needs its release entry, newest first, with its date: the Debian package's
    // changelog takes its entry from there.
    QCOMPARE(newest, QStringLiteral(AUGURDEX_VERSION));
    QVERIFY2(QDate::fromString(date, Qt::ISODate).isValid(), qPrintable(date));
    // The same licence as the copyright file and LICENSE.
    QCOMPARE(licence, QStringLiteral("GPL-3.0-or-later"));
}

void TestInstall::iconsHaveTheirSizes() {
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QImageReader icon(usr(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId)));
        QCOMPARE(icon.format(), QByteArray("png"));
        QCOMPARE(icon.size(), QSize(size, size));
    }
}

void TestInstall::manualPagesNameTheVersion() {
    for (const QString &page : {QStringLiteral("augurdex"), QStringLiteral("augurdex-dict")}) {
        const Run text =
            run(QStringLiteral("gzip"),
                {QStringLiteral("-dc"), usr(QStringLiteral("share/man/man1/%1.1.gz").arg(page))}, m_env);
        QCOMPARE(text.exitCode, 0);
        const QString title = text.out.section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(title.startsWith(QStringLiteral(".TH ") + page.toUpper() + QStringLiteral(" 1 ")),
                 qPrintable(title));
        QVERIFY2(title.contains(QStringLiteral("\"Augurdex " AUGURDEX_VERSION "\"")), qPrintable(title));
    }
}

void TestInstall::versionNamesTheUserFolder_data() {
    QTest::addColumn<bool>("xdgDataHome");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("default data folder") << false << false;
    QTest::newRow("XDG_DATA_HOME") << true << false;
    QTest::newRow("started through a link of another name") << false << true;
}

void TestInstall::versionNamesTheUserFolder() {
    QFETCH(bool, xdgDataHome);
    QFETCH(bool, throughLink);
    QString expected = userFolder();
    if (xdgDataHome) {
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
        expected = m_home->filePath(QStringLiteral("data/augurdex"));
    }
    QString program = installedProgram();
    if (throughLink) {
        program = m_home->filePath(QStringLiteral("dex"));
        QVERIFY(QFile::link(installedProgram(), program));
    }

    const Run version = run(program, {QStringLiteral("--version")}, m_env);

    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.err, QString());
    QCOMPARE(linesStartingWith(version.out, QStringLiteral("Augurdex ")),
             QStringList{QStringLiteral("Augurdex " AUGURDEX_VERSION)});
    QCOMPARE(fieldOf(version.out, QStringLiteral("Dictionary folder")), expected);
    QCOMPARE(fieldOf(version.out, QStringLiteral("Pages folder")),
             usr(QStringLiteral("share/augurdex/pages")));
    // Asking for the version writes nothing.
    QVERIFY(!QFileInfo::exists(expected));
}

void TestInstall::firstStartFillsTheUserFolder() {
    const Run list = augurdex({QStringLiteral("--list-dictionaries")});

    QVERIFY2(list.exitCode == 0 && list.err.isEmpty(), qPrintable(list.out + list.err));
    QCOMPARE(fieldOf(list.out, QStringLiteral("Dictionary folder")), userFolder());
    const QStringList installedFiles = QDir(installedData()).entryList(QDir::Files, QDir::Name);
    QStringList copied;
    for (const QString &file : installedFiles)
        copied << QStringLiteral("Copied from the installed dictionaries: ") + file;
    QCOMPARE(linesStartingWith(list.out, QStringLiteral("Copied ")), copied);
    QCOMPARE(QDir(userFolder()).entryList(QDir::Files, QDir::Name), installedFiles);
    for (const QString &file : installedFiles)
        QCOMPARE(contentsOf(QDir(userFolder()).filePath(file)),
                 contentsOf(QDir(installedData()).filePath(file)));
    // The same dictionaries, with the same numbers of keys, as the build tree's program reads.
    const Run built = run(BuildProgram, {QStringLiteral("--list-dictionaries")}, m_env);
    QCOMPARE(built.exitCode, 0);
    const QStringList dictionaries = linesStartingWith(list.out, QStringLiteral("Dictionary: "));
    QVERIFY(!linesStartingWith(list.out, QStringLiteral("Dictionary: Tarot, ")).isEmpty());
    QCOMPARE(dictionaries, linesStartingWith(built.out, QStringLiteral("Dictionary: ")));
    QCOMPARE(treeState(m_root.path()), m_installed);
}

Run TestInstall::listAfterMerge(int *tarotKeysBefore) {
    const Run first = augurdex({QStringLiteral("--list-dictionaries")});
    if (first.exitCode != 0)
        return first;
    if (tarotKeysBefore)
        *tarotKeysBefore = tarotKeys(first.out);
    return run(installedTool(),
               {QStringLiteral("merge"), QStringLiteral(AUGURDEX_SAMPLE_UPDATE), userFolder()}, m_env);
}

void TestInstall::updateNeverReachesTheInstalledTree() {
    int before = 0;
    const Run merge = listAfterMerge(&before);
    QVERIFY2(merge.exitCode == 0, qPrintable(merge.out + merge.err));
    QCOMPARE(fieldOf(merge.out, QStringLiteral("Program folder")), userFolder());
    QVERIFY(fieldOf(merge.out, QStringLiteral("Rows added")).toInt() > 0);

    QCOMPARE(treeState(m_root.path()), m_installed);
    QVERIFY(contentsOf(QDir(userFolder()).filePath(QStringLiteral("tarot.dll"))) !=
            contentsOf(QDir(installedData()).filePath(QStringLiteral("tarot.dll"))));
    const Run list = augurdex({QStringLiteral("--list-dictionaries")});
    QCOMPARE(list.exitCode, 0);
    QVERIFY(before > 0);
    QVERIFY2(tarotKeys(list.out) > before, qPrintable(list.out));
}

void TestInstall::laterStartsKeepTheUsersFiles() {
    const Run merge = listAfterMerge();
    QVERIFY2(merge.exitCode == 0, qPrintable(merge.out + merge.err));
    const QMap<QString, QString> updated = treeState(userFolder());

    const Run second = augurdex({QStringLiteral("--list-dictionaries")});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(linesStartingWith(second.out, QStringLiteral("Copied ")), QStringList());
    QCOMPARE(treeState(userFolder()), updated);

    // A file the user deleted comes back from the installed copy, and only that one.
    QVERIFY(QFile::remove(QDir(userFolder()).filePath(QStringLiteral("runes.dll"))));
    const Run third = augurdex({QStringLiteral("--list-dictionaries")});
    QCOMPARE(third.exitCode, 0);
    QCOMPARE(linesStartingWith(third.out, QStringLiteral("Copied ")),
             QStringList{QStringLiteral("Copied from the installed dictionaries: runes.dll")});
    QCOMPARE(treeState(userFolder()), updated);
    QCOMPARE(treeState(m_root.path()), m_installed);
}

void TestInstall::givenFolder() {
    const QString source = m_home->filePath(QStringLiteral("source"));
    const QString given = m_home->filePath(QStringLiteral("given"));
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(given));
    QFile text(source + QStringLiteral("/Crystals.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Amethyst\thttps://example.test/amethyst\nQuartz\thttps://example.test/quartz\n");
    text.close();
    const Run build = run(installedTool(), {QStringLiteral("build"), source, given}, m_env);
    QVERIFY2(build.exitCode == 0, qPrintable(build.err));

    const Run version = augurdex({QStringLiteral("--dictionaries"), given, QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(fieldOf(version.out, QStringLiteral("Dictionary folder")), given);
    const Run list =
        augurdex({QStringLiteral("--list-dictionaries"), QStringLiteral("--dictionaries=") + given});
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    QCOMPARE(fieldOf(list.out, QStringLiteral("Dictionary folder")), given);
    QCOMPARE(linesStartingWith(list.out, QStringLiteral("Dictionary: ")),
             QStringList{QStringLiteral("Dictionary: Crystals, 2 keys")});
    QCOMPARE(linesStartingWith(list.out, QStringLiteral("Copied ")), QStringList());
    QVERIFY(!QFileInfo::exists(userFolder()));
}

void TestInstall::wrongGivenFolder_data() {
    QTest::addColumn<QStringList>("arguments"); // %1: the temporary home
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QStringList{"--dictionaries", "%1/none"}
                             << "augurdex: --dictionaries: %1/none does not exist";
    QTest::newRow("a file") << QStringList{"--dictionaries", "%1/file", "--list-dictionaries"}
                            << "augurdex: --dictionaries: %1/file is not a folder";
    QTest::newRow("no value") << QStringList{"--list-dictionaries", "--dictionaries"}
                              << "augurdex: Missing value after '--dictionaries'.";
    QTest::newRow("with Qt's own options") << QStringList{"-platform", "offscreen", "--dictionaries=%1/none"}
                                           << "augurdex: --dictionaries: %1/none does not exist";
}

void TestInstall::wrongGivenFolder() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFile file(m_home->filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), m_home->path());

    const Run wrong = augurdex(arguments);

    QCOMPARE(wrong.exitCode, 2);
    QCOMPARE(wrong.out, QString());
    QCOMPARE(wrong.err.section(QLatin1Char('\n'), 0, 0),
             QString(message).replace(QLatin1String("%1"), m_home->path()));
    QVERIFY(!QFileInfo::exists(userFolder()));
}

void TestInstall::ownFolderLayouts_data() {
    QTest::addColumn<bool>("portableCopy");
    QTest::newRow("build tree") << false;
    QTest::newRow("portable copy of the installed program") << true;
}

void TestInstall::ownFolderLayouts() {
    QFETCH(bool, portableCopy);
    QString program = BuildProgram;
    if (portableCopy) {
        const QString folder = m_home->filePath(QStringLiteral("portable"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/pages")));
        program = folder + QStringLiteral("/augurdex");
        QVERIFY(QFile::copy(installedProgram(), program));
        for (const QString &file : QDir(installedData()).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(installedData()).filePath(file), QDir(folder).filePath(file)));
        for (const QString &page : QDir(installedData() + QStringLiteral("/pages")).entryList(QDir::Files))
            QVERIFY(QFile::copy(installedData() + QStringLiteral("/pages/") + page,
                                folder + QStringLiteral("/pages/") + page));
    }
    const QString folder = QFileInfo(program).absolutePath();

    const Run version = run(program, {QStringLiteral("--version")}, m_env);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(fieldOf(version.out, QStringLiteral("Dictionary folder")), folder);
    QCOMPARE(fieldOf(version.out, QStringLiteral("Pages folder")), folder + QStringLiteral("/pages"));
    const Run list = run(program, {QStringLiteral("--list-dictionaries")}, m_env);
    QCOMPARE(list.exitCode, 0);
    QVERIFY(list.out.contains(QStringLiteral("\nDictionary: Tarot, ")));
    QCOMPARE(linesStartingWith(list.out, QStringLiteral("Copied ")), QStringList());
    QVERIFY(!QFileInfo::exists(userFolder()));
}

// The Jet reader process is installed where the installed programs find it.
void TestInstall::installedToolReadsJetFiles() {
    const QString catalogue = QStringLiteral(AUGURDEX_JET_FIXTURES "/jet4-pw-data-catalogue.mdb");
    if (!QFileInfo::exists(catalogue))
        QSKIP("the Jet test files are absent (tests/data/jet)");
    const Run dump = run(installedTool(), {QStringLiteral("dump"), catalogue}, m_env);
    QVERIFY2(dump.exitCode == 0, qPrintable(dump.err));
    QVERIFY(dump.out.startsWith(QStringLiteral("names\tDatabase\n")));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
