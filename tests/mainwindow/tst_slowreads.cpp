// SPDX-License-Identifier: GPL-3.0-or-later
// The main window while a file is slow to read, offscreen with real files: a Jet dictionary
// whose reader process (a script standing in for it) waits until the test opens a gate, then
// sends the table. The window shows before the read ends and names the file after a second,
// commands given meanwhile run afterwards with the results they have one after the other, and
// closing the window stops the read. Also the most dictionaries the catalogue lists.
#include "controls.h"
#include "doubles.h"
#include "files.h"
#include "fixtures.h"

#include "lookup/keylistmodel.h"
#include "lookup/lookup.h"
#include "mainwindow/mainwindow.h"
#include "shell/appshell.h"
#include "shell/startup.h"
#include "store/store.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using mainwindow::MainWindow;

namespace {

using files::writeAll;

using controls::cboNames;
using controls::lstKeys;
using controls::optExact;
using controls::optWildCard;
using controls::txtKey;

const QStringList kTarot = {"Tarot", "tarot card", "The Fool"};
const QStringList kIching = {"Hexagram", "Tao", "tarot of the I Ching"};
const QStringList kRunes = {"Fehu", "Tarot rune"};

void rc4(QByteArray &bytes, int from, int count) {
    const unsigned char key[] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = uchar(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < count; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        bytes[from + n] = char(uchar(bytes[from + n]) ^ s[(s[i] + s[j]) & 0xff]);
    }
}

// Three pages of a Jet 3 database without a password: a header the program accepts, whatever the
// reader then makes of the file.
QByteArray jetFile() {
    QByteArray bytes(3 * 2048, '\0');
    bytes.replace(0, 4, QByteArray("\x00\x01\x00\x00", 4));
    bytes.replace(4, 16, QByteArray("Standard Jet DB\0", 16));
    rc4(bytes, 0x18, 126);
    return bytes;
}

void putUint32(QByteArray &out, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out.append(char(value >> (8 * i)));
}

void putText(QByteArray &out, const QString &text) {
    putUint32(out, quint32(text.size() * 2));
    for (const QChar c : text)
        out.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
}

// The reader's stream of a table data(Key, Link).
QByteArray rowStream(const QString &name, const QStringList &keys) {
    QByteArray out("AJRS\x01", 5);
    out.append('F');
    putUint32(out, 2);
    putText(out, "Key");
    putText(out, "Link");
    for (const QString &key : keys) {
        out.append('R');
        putText(out, key);
        putText(out, QStringLiteral("https://example.test/%1/%2").arg(name.toLower(), key));
    }
    out.append('E');
    putUint32(out, quint32(keys.size()));
    putUint32(out, 0);
    return out;
}

// A dictionary in the Jet format whose reading waits while the gate is closed; it starts open.
// The reader may write no file, so its processes are found by their command line.
struct SlowDictionary {
    SlowDictionary(const QString &programDir, const QString &name, const QStringList &keys)
        : gate(m_tools.filePath("gate"))
        , reader(m_tools.filePath("reader")) {
        QVERIFY(writeAll(store::DictionaryPath(programDir, name), jetFile()));
        const QString stream = m_tools.filePath("stream");
        QVERIFY(writeAll(stream, rowStream(name, keys)));
        QVERIFY(writeAll(reader, QStringLiteral("#!/bin/sh\n"
                                                "while [ ! -e '%1' ]; do /bin/sleep 0.02; done\n"
                                                "exec /bin/cat '%2'\n")
                                     .arg(gate, stream)
                                     .toLocal8Bit()));
        QFile::setPermissions(reader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_previous = qgetenv("AUGURDEX_JET_READER");
        qputenv("AUGURDEX_JET_READER", QFile::encodeName(reader));
        open();
    }
    ~SlowDictionary() {
        open();
        qputenv("AUGURDEX_JET_READER", m_previous);
    }
    void open() const { writeAll(gate, "open"); }
    void close() const { QFile::remove(gate); }
    bool isOpen() const { return QFile::exists(gate); }
    // The reader processes waiting at the gate.
    int runningReaders() const {
        int running = 0;
        const QByteArray name = QFile::encodeName(reader);
        for (const QString &pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(name))
                ++running;
        }
        return running;
    }

    QTemporaryDir m_tools;
    QString gate;
    QString reader;
    QByteArray m_previous;
};

// The catalogue with the given names, written in one transaction.
void writeCatalogue(const QString &programDir, const QStringList &names) {
    store::Connection connection =
        store::CreateDictionary(store::CataloguePath(programDir), {"names", "Database"});
    store::Recordset records = store::OpenRecords(connection);
    connection.beginTransaction();
    for (const QString &name : names) {
        records.AddNew();
        records.setField(u"names", name);
        records.setField(u"Database", name.toLower() + ".dll");
        records.Update();
    }
    connection.commit();
}

QStringList comboItems(const MainWindow *window) {
    QStringList items;
    for (int i = 0; i < cboNames(window)->count(); ++i)
        items << cboNames(window)->itemText(i);
    return items;
}

QLabel *readingNotice(const MainWindow *window) {
    return window->findChild<QLabel *>(QStringLiteral("lblReading"));
}

} // namespace

class TestSlowReads final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startShowsTheWindowBeforeASlowRead();
    void commandsGivenDuringASlowReadRunAfterItInOrder();
    void closingDuringASlowReadEndsIt_data();
    void closingDuringASlowReadEndsIt();
    void catalogueListsAtMostAThousandDictionaries_data();
    void catalogueListsAtMostAThousandDictionaries();

private:
    shell::AppShell &makeApp();
    // The script of commands that the comparison runs: each step sets the window up and gives one
    // command.
    QVector<std::function<void()>> script();
    QStringList journalOfScript(bool givenDuringARead);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<doubles::TestPlatform> m_platform;
    std::unique_ptr<shell::AppShell> m_app;
    QPointer<MainWindow> m_window;
};

void TestSlowReads::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_platform = std::make_unique<doubles::TestPlatform>();
    m_platform->connection.connected = true;
    const QString dir = m_dir->path();
    fixtures::writeCatalogue(dir, {QString("Tarot"), QString("Iching"), QString("Runes")});
    fixtures::writeDictionary(dir, "Tarot", kTarot);
    fixtures::writeDictionary(dir, "Runes", kRunes);
}

void TestSlowReads::cleanup() {
    m_app.reset();
    m_platform.reset();
    m_dir.reset();
}

shell::AppShell &TestSlowReads::makeApp() {
    m_app = std::make_unique<shell::AppShell>(m_platform->platform(), m_dir->path());
    return *m_app;
}

void TestSlowReads::startShowsTheWindowBeforeASlowRead() {
    SlowDictionary iching(m_dir->path(), "Iching", kIching);
    iching.close();
    shell::AppShell &app = makeApp();
    QVERIFY(shell::RunStartup(app));
    m_window = app.existingMainWindow();
    QVERIFY(m_window && m_window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(comboItems(m_window), QStringList{"All"});
    QCOMPARE(lstKeys(m_window)->model()->rowCount(), 0);
    QVERIFY(!readingNotice(m_window)->isVisible());

    // The catalogue and Tarot read at once; Iching's reader waits.
    QTRY_VERIFY_WITH_TIMEOUT(readingNotice(m_window)->isVisible(), 10000);
    QCOMPARE(readingNotice(m_window)->text(), QString("Reading iching.dll…"));
    QVERIFY(readingNotice(m_window)->geometry().intersects(lstKeys(m_window)->geometry()));
    QCOMPARE(comboItems(m_window), QStringList{"All"});
    QVERIFY(m_platform->messages.shown.isEmpty());

    iching.open();
    QVERIFY(m_window->waitForLists());
    QCOMPARE(comboItems(m_window), (QStringList{"All", "Tarot", "Iching", "Runes"}));
    QCOMPARE(fixtures::modelRows(lstKeys(m_window)->model()), kTarot + kIching + kRunes);
    QVERIFY(!readingNotice(m_window)->isVisible());
    QVERIFY(m_platform->messages.shown.isEmpty());
}

QVector<std::function<void()>> TestSlowReads::script() {
    auto click = [this](const char *name) { m_window->findChild<QPushButton *>(name)->click(); };
    auto choose = [this](const QString &scope) {
        cboNames(m_window)->setCurrentIndex(cboNames(m_window)->findText(scope));
        emit cboNames(m_window)->activated(cboNames(m_window)->currentIndex());
    };
    return {
        [=] {
            txtKey(m_window)->setText("ta");
            click("cmdSearch");
        },
        [=] { choose("Tarot"); },
        [=] { click("cmdDisplay"); },
        [=] {
            optWildCard(m_window)->setChecked(true);
            click("cmdSearch");
        },
        [=] { choose("Iching"); },
        [=] {
            txtKey(m_window)->setText("zzz");
            QTest::keyClick(txtKey(m_window), Qt::Key_Return);
        },
        [=] { choose("All"); },
        [=] { txtKey(m_window)->clear(); },
        [=] {
            optExact(m_window)->setChecked(true);
            txtKey(m_window)->setText("hex");
            click("cmdDisplay");
        },
    };
}

// Runs the script on a fresh window and returns what the user saw: the key lists, messages and
// the entry view's steps, in order. Given during a read, every step comes while the first
// command's read of Iching waits, from timers that fire while its handler waits; otherwise each
// step comes after the one before has returned.
QStringList TestSlowReads::journalOfScript(bool givenDuringARead) {
    SlowDictionary iching(m_dir->path(), "Iching", kIching);
    makeApp().state().setOnlineState(session::OnlineState::Online);
    m_window = m_app->mainWindow();
    m_app->showEntryView();
    if (!m_window->waitForLists())
        return {"the lists were not read"};
    m_platform->journal.clear();
    QStringList &journal = m_platform->journal;
    QObject::connect(lstKeys(m_window)->model(), &QAbstractItemModel::modelReset, m_window,
                     [&] { journal << "keys:" + fixtures::modelRows(lstKeys(m_window)->model()).join('|'); });
    const QVector<std::function<void()>> steps = script();
    if (!givenDuringARead) {
        for (const auto &step : steps)
            step();
        return journal;
    }

    iching.close();
    const int listed = lstKeys(m_window)->model()->rowCount();
    int givenWhileHeld = 0;
    QTimer chain;
    int next = 1;
    chain.setInterval(20);
    QObject::connect(&chain, &QTimer::timeout, m_window, [&] {
        if (next == steps.size()) {
            chain.stop();
            iching.open();
            return;
        }
        // Nothing of the first command is applied yet.
        if (!iching.isOpen() && lstKeys(m_window)->model()->rowCount() == listed)
            ++givenWhileHeld;
        steps.at(next++)();
    });
    chain.start();
    steps.first()();
    if (!QTest::qWaitFor([&] { return !chain.isActive(); }, 20000))
        journal << QStringLiteral("the script did not finish");
    m_window->waitForLists();
    if (givenWhileHeld != steps.size() - 1)
        journal << QStringLiteral("only %1 steps were given while the read waited").arg(givenWhileHeld);
    return journal;
}

void TestSlowReads::commandsGivenDuringASlowReadRunAfterItInOrder() {
    const QStringList oneAfterTheOther = journalOfScript(false);
    cleanup();
    init();
    const QStringList duringARead = journalOfScript(true);
    QCOMPARE(duringARead, oneAfterTheOther);
    // The script's commands each left their mark: the matches of "ta" everywhere, then in Tarot,
    // Iching's keys, nothing found in it, every key again and the entry of "hex".
    const QString all = "keys:" + QStringList{kTarot + kIching + kRunes}.join('|');
    QCOMPARE(oneAfterTheOther.first(), QString("keys:Tarot|tarot card|Tao|tarot of the I Ching|Tarot rune"));
    QVERIFY(oneAfterTheOther.contains("keys:Tarot|tarot card"));
    QVERIFY(oneAfterTheOther.contains("keys:" + kIching.join('|')));
    QCOMPARE(oneAfterTheOther.filter(QRegularExpression("^message:Keyword not found")).size(), 1);
    QCOMPARE(oneAfterTheOther.count(all), 2);
    QCOMPARE(oneAfterTheOther.last(), QString("web:navigate:hex"));
}

void TestSlowReads::closingDuringASlowReadEndsIt_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("reading at start") << "start";
    QTest::newRow("while a command waits") << "command";
    QTest::newRow("ending the program") << "end";
}

void TestSlowReads::closingDuringASlowReadEndsIt() {
    QFETCH(QString, when);
    SlowDictionary iching(m_dir->path(), "Iching", kIching);
    if (when != "command")
        iching.close();
    shell::AppShell &app = makeApp();
    QVERIFY(shell::RunStartup(app));
    m_window = app.existingMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    // Once the reader runs: from a timer, which fires inside a waiting handler too.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (iching.runningReaders() != 1)
            return;
        closer.stop();
        if (when == "end")
            m_app.reset(); // as main() ends: the shell goes with the windows it holds
        else
            m_window->close();
    });
    closer.start();
    if (when == "command") {
        QVERIFY(m_window->waitForLists());
        iching.close();
        txtKey(m_window)->setText("ta");
        QTimer::singleShot(0, m_window, [&] { m_window->findChild<QPushButton *>("cmdSearch")->click(); });
    }
    // The reader would wait for the gate for ever, and the program for its time limit.
    QTRY_VERIFY_WITH_TIMEOUT(!closer.isActive(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(iching.runningReaders(), 0, 5000);
    if (m_app)
        QVERIFY(!m_app->existingMainWindow());
}

void TestSlowReads::catalogueListsAtMostAThousandDictionaries_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("as many as the list offers") << lookup::kMaxDictionaries;
    QTest::newRow("one more") << lookup::kMaxDictionaries + 1;
    QTest::newRow("ten times as many") << 10 * lookup::kMaxDictionaries;
}

// Beyond the most the list offers the names are not even looked at: the last one has a file whose
// keys stay out, and an unusable name after the limit goes untold.
void TestSlowReads::catalogueListsAtMostAThousandDictionaries() {
    QFETCH(int, count);
    const QString dir = m_dir->path();
    QStringList names{"Tarot"};
    for (int i = 1; i < count - 1; ++i)
        names << QStringLiteral("Absent %1").arg(i);
    names << "Last"
          << "../unusable";
    QFile::remove(store::CataloguePath(dir));
    writeCatalogue(dir, names);
    fixtures::writeDictionary(dir, "Last", {"Last key"});

    shell::AppShell &app = makeApp();
    MainWindow *window = app.mainWindow();
    QVERIFY(window->waitForLists());
    const int listed = qMin(count, lookup::kMaxDictionaries);
    QCOMPARE(cboNames(window)->count(), 1 + listed);
    QCOMPARE(cboNames(window)->itemText(1), QString("Tarot"));
    const bool over = count > lookup::kMaxDictionaries;
    QCOMPARE(cboNames(window)->findText("Last") > 0, !over);
    QCOMPARE(fixtures::modelRows(lstKeys(window)->model()), over ? kTarot : kTarot + QStringList{"Last key"});

    QStringList told;
    for (const auto &shown : std::as_const(m_platform->messages.shown))
        told << shown.text;
    if (over) {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains("more than 1000 dictionaries"), qPrintable(told.first()));
        QCOMPARE(m_platform->messages.shown.first().style, platform::Critical);
    } else {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains("\"../unusable\""), qPrintable(told.first()));
    }
}

QTEST_MAIN(TestSlowReads)
#include "tst_slowreads.moc"
