// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window keeps from one run to the next, through the real settings store on a file
// in a temporary folder: one run closes the window, the next one starts from the same file.
#include "doubles.h"
#include "fixtures.h"

#include "desktop/realplatform.h"
#include "lookup/keylistmodel.h"
#include "mainwindow/mainwindow.h"
#include "session/remembered.h"
#include "session/settingstext.h"
#include "shell/appshell.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The section that unusableValuesReadAsDefaults writes its single row under.
const QString kSection = QStringLiteral("Settings");

// One run of the program over the dictionaries and the settings file of `dir`.
struct Run {
    // Members are built in declaration order, so `doubles` exists before `settings` takes its
    // message double. The doubles' platform is copied with the real file store swapped in, and the
    // entry view is shown as at start-up.
    Run(const QString &dictionaries, const QString &settingsFolder)
        : settings(settingsFolder, &doubles.messages) {
        platform::Platform seams = doubles.platform();
        seams.settings = &settings;
        shell = std::make_unique<shell::AppShell>(seams, dictionaries);
        shell->showEntryView();
    }

    mainwindow::MainWindow *window() const { return shell->existingMainWindow(); }
    QComboBox *dictionaries() const { return window()->findChild<QComboBox *>(QStringLiteral("cboNames")); }
    QRadioButton *option(const char *name) const {
        return window()->findChild<QRadioButton *>(QLatin1String(name));
    }
    // The static_cast assumes the list's model is a KeyListModel, so that each row's key can be
    // read back.
    QStringList listedKeys() const {
        auto *list = window()->findChild<QAbstractItemView *>(QStringLiteral("lstKeys"));
        QStringList keys;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            keys << static_cast<lookup::KeyListModel *>(list->model())->keyAt(row);
        return keys;
    }

    doubles::TestPlatform doubles;
    // A real store on a folder that outlives the Run, so the next Run reads what this one wrote.
    desktop::QtSettingsStore settings;
    // Declared last, so it is destroyed first, while the store and doubles it uses still exist.
    std::unique_ptr<shell::AppShell> shell;
};

QRect available() {
    // The primary screen's usable area, which excludes the panels the window system reserves.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TestRemembered final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void savedOnEveryWayOut_data();
    void savedOnEveryWayOut();
    void unusableValuesReadAsDefaults_data();
    void unusableValuesReadAsDefaults();

private:
    void writeDictionaries(const QStringList &names);

    // Dictionaries and settings live in separate folders, so rewriting the dictionaries between
    // runs leaves the settings file untouched.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_settings;
};

void TestRemembered::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_settings->isValid());
    writeDictionaries({QStringLiteral("Tarot"), QStringLiteral("Runes")});
}

void TestRemembered::cleanup() {
    m_dir.reset();
    m_settings.reset();
}

void TestRemembered::writeDictionaries(const QStringList &names) {
    QVector<std::optional<QString>> catalogue;
    for (const QString &name : names) {
        // Each name becomes a catalogue entry, and its dictionary gets two keys, e.g. "Runes one"
        // and "Runes two".
        catalogue << name;
        fixtures::writeDictionary(m_dir->path(), name,
                                  {name + QStringLiteral(" one"), name + QStringLiteral(" two")});
    }
    fixtures::writeCatalogue(m_dir->path(), catalogue);
}

void TestRemembered::roundTrip_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("dictionary");
    QTest::addColumn<bool>("wildCard");
    QTest::addColumn<QStringList>("listedNextTime");
    QTest::addColumn<QString>("chosenNextTime");

    const QStringList both = {QStringLiteral("Tarot"), QStringLiteral("Runes")};
    QTest::newRow("normal, a dictionary, wildcard") << "normal"
                                                    << "Runes" << true << both << "Runes";
    QTest::newRow("maximised, All, exact") << "maximised"
                                           << "All" << false << both << "All";
    QTest::newRow("off the screen") << "off-screen"
                                    << "Tarot" << false << both << "Tarot";
    QTest::newRow("larger than the screen") << "too large"
                                            << "All" << true << both << "All";
    // Runes is chosen, then dropped from the catalogue, so the next run must fall back to All.
    QTest::newRow("dictionary no longer listed")
        << "normal"
        << "Runes" << false << QStringList{QStringLiteral("Tarot")} << "All";
}

void TestRemembered::roundTrip() {
    QFETCH(QString, place);
    QFETCH(QString, dictionary);
    QFETCH(bool, wildCard);
    QFETCH(QStringList, listedNextTime);
    QFETCH(QString, chosenNextTime);

    const QRect screen = available();
    // Half the screen in each direction, inset by an eighth: on a 1920x1080 area at 0,0 this is
    // 960x540 at 240,135.
    const QRect normal(screen.x() + screen.width() / 8, screen.y() + screen.height() / 8, screen.width() / 2,
                       screen.height() / 2);
    QRect closedAt = normal;
    if (place == QLatin1String("off-screen"))
        closedAt.moveTo(screen.right() + 200, screen.bottom() + 100);
    else if (place == QLatin1String("too large"))
        closedAt = QRect(screen.x() - 50, screen.y() - 40, screen.width() + 300, screen.height() + 200);

    {
        // Scoped, so this run is destroyed before the next one opens the same settings file.
        Run first(m_dir->path(), m_settings->path());
        mainwindow::MainWindow *window = first.window();
        QVERIFY(window->waitForLists());
        // Set before maximising, so the normal geometry kept under the maximised window is
        // `closedAt`.
        window->setGeometry(closedAt);
        if (place == QLatin1String("maximised"))
            window->showMaximized();
        const int index = first.dictionaries()->findText(dictionary);
        QVERIFY(index >= 0);
        first.dictionaries()->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, so it is emitted by hand, as a user's choice
        // would; the lists are then reread.
        emit first.dictionaries()->activated(index);
        QVERIFY(window->waitForLists());
        QTest::mouseClick(first.option(wildCard ? "optWildCard" : "optExact"), Qt::LeftButton);
        // Saved as the window closes, before the exit window asks for anything.
        window->close();
        QCOMPARE(first.doubles.messages.shown.size(), 0);
    }
    // Only the catalogue decides what the next run lists. Earlier dictionary files may remain in
    // the folder.
    writeDictionaries(listedNextTime);

    Run next(m_dir->path(), m_settings->path());
    mainwindow::MainWindow *window = next.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->waitForLists());
    QCOMPARE(next.dictionaries()->currentText(), chosenNextTime);
    // The dictionary's keys, as when the user chooses it.
    if (chosenNextTime != QLatin1String("All"))
        QCOMPARE(next.listedKeys(), (QStringList{chosenNextTime + " one", chosenNextTime + " two"}));
    else
        QCOMPARE(next.listedKeys().size(), 2 * listedNextTime.size());
    QCOMPARE(next.option("optWildCard")->isChecked(), wildCard);
    QCOMPARE(next.option("optExact")->isChecked(), !wildCard);
    QCOMPARE(next.doubles.messages.shown.size(), 0);

    QCOMPARE(window->isMaximized(), place == QLatin1String("maximised"));
    const QRect restored = window->normalGeometry();
    // A sensible place is restored exactly, whether the window was maximised or not.
    if (place == QLatin1String("normal") || place == QLatin1String("maximised")) {
        QCOMPARE(restored, normal);
    } else {
        // Frame included, as far as the window system draws one.
        const QRect outer = window->frameGeometry();
        QVERIFY2(screen.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4 is not on the screen")
                                                        .arg(outer.x())
                                                        .arg(outer.y())
                                                        .arg(outer.width())
                                                        .arg(outer.height())));
        // A window placed off the screen keeps its size; one larger than the screen is shrunk so
        // that its frame fits the screen.
        if (place == QLatin1String("off-screen"))
            QCOMPARE(restored.size(), normal.size());
        else
            QCOMPARE(outer.size(), screen.size());
    }
}

void TestRemembered::savedOnEveryWayOut_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("close box") << "close";
    QTest::newRow("Exit button") << "cmdExit";
    QTest::newRow("File, Exit") << "mnuExit";
    QTest::newRow("every window unloaded") << "unload";
}

// Whichever way the program is left, what the window keeps is in the file before the exit window
// shows: a crash after that loses nothing.
void TestRemembered::savedOnEveryWayOut() {
    QFETCH(QString, way);
    Run run(m_dir->path(), m_settings->path());
    mainwindow::MainWindow *window = run.window();
    QVERIFY(window->waitForLists());
    // A known rect inside the usable area, for comparing against the file.
    const QRect placed(available().topLeft() + QPoint(30, 20), QSize(420, 380));
    window->setGeometry(placed);
    QTest::mouseClick(run.option("optWildCard"), Qt::LeftButton);

    // Each row leaves the program a different way, while the Run is still alive.
    if (way == QLatin1String("close"))
        window->close();
    else if (way == QLatin1String("cmdExit"))
        QTest::mouseClick(window->findChild<QPushButton *>(way), Qt::LeftButton);
    else if (way == QLatin1String("mnuExit"))
        window->findChild<QAction *>(way)->trigger();
    else
        run.shell->unloadAllForms();

    // A fresh store on the same folder reads the file as written. The Run has not yet been
    // destroyed, so the values must be saved when the program is left, not at teardown.
    desktop::QtSettingsStore file(m_settings->path());
    const std::optional<session::WindowPlacement> saved = session::LoadWindowPlacement(file);
    QVERIFY(saved);
    QCOMPARE(saved->geometry, placed);
    QCOMPARE(session::LoadSearchMode(file), session::RememberedSearch::WildCard);
}

void TestRemembered::unusableValuesReadAsDefaults_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("encoded");

    // Values as a hand or another program might leave them.
    QTest::newRow("geometry not figures") << "WindowGeometry"
                                          << "\x01\x02garbage" << true;
    QTest::newRow("geometry of three figures") << "WindowGeometry"
                                               << "10,20,300" << true;
    QTest::newRow("geometry without a size") << "WindowGeometry"
                                             << "10,20,0,-5" << true;
    QTest::newRow("geometry beyond any screen") << "WindowGeometry"
                                                << "10,20,99999999,300" << true;
    QTest::newRow("geometry written plain") << "WindowGeometry"
                                            << "10,20,300,200" << false;
    QTest::newRow("maximised, not a flag") << "WindowMaximised"
                                           << "yes please" << true;
    QTest::newRow("search mode unknown") << "SearchMode"
                                         << "Fuzzy" << true;
    QTest::newRow("dictionary of control characters") << "Dictionary"
                                                      << "%00%01\x7f" << true;
}

// A value the program cannot use is passed over: the window starts as on a first run, and says
// nothing of it.
void TestRemembered::unusableValuesReadAsDefaults() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, encoded);
    QSize firstRunSize;
    {
        // The first run only records the window's default size. It is never closed, so nothing is
        // saved into the file.
        Run first(m_dir->path(), m_settings->path());
        QVERIFY(first.window()->waitForLists());
        firstRunSize = first.window()->size();
        // Never closed: the file holds nothing but the row below.
    }
    {
        desktop::QtSettingsStore store(m_settings->path());
        // The key is always encoded. The value is encoded or left plain as the row says, and it is
        // written straight into the settings section.
        QVERIFY(store.setValue(kSection, session::EncodeSettingText(key),
                               encoded ? session::EncodeSettingText(value) : value));
    }

    Run next(m_dir->path(), m_settings->path());
    mainwindow::MainWindow *window = next.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->waitForLists());
    // Whatever the bad row held, the window comes up at the first run's size, not maximised, on
    // All and exact matching, with no message shown.
    QCOMPARE(window->size(), firstRunSize);
    QVERIFY(!window->isMaximized());
    QCOMPARE(next.dictionaries()->currentText(), QStringLiteral("All"));
    QVERIFY(next.option("optExact")->isChecked());
    QCOMPARE(next.doubles.messages.shown.size(), 0);
}

QTEST_MAIN(TestRemembered)
#include "tst_remembered.moc"
