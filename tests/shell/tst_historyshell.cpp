// SPDX-License-Identifier: GPL-3.0-or-later
// The history and favourites in the running program: what each way of showing an entry records,
// the switch in Preferences, Add to Favourites, and an entry shown again from the History window.

#include "controls.h"
#include "doubles.h"
#include "fixtures.h"

#include "dialogs/historywindow.h"
#include "history/historyfile.h"
#include "mainwindow/mainwindow.h"
#include "session/preferences.h"
#include "shell/appshell.h"
#include "webview/entryview.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using doubles::RecordingWebView;
using doubles::TestPlatform;
using mainwindow::MainWindow;

namespace {

QStringList Recorded(history::HistoryFile &file) {
    QStringList recorded;
    for (const history::Entry &entry : file.entries())
        recorded << entry.term + "|" + entry.dictionary + "|" + entry.link;
    return recorded;
}

} // namespace

class TestHistoryShell : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recording_data();
    void recording();
    void favouriteOfTheEntryShown();
    void shownAgainFromTheHistoryWindow();
    void backAndForwardAcrossEntries();

private:
    MainWindow *showMainWindow();
    RecordingWebView *entryWebView() const {
        return m_app->existingEntryView() ? qobject_cast<RecordingWebView *>(m_app->existingEntryView()->WB())
                                          : nullptr;
    }
    void show(MainWindow *window, const QString &how, const QString &term);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestPlatform> m_seams;
    std::unique_ptr<shell::AppShell> m_app;
};

void TestHistoryShell::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    fixtures::writeCatalogue(m_dir->path(), {QStringLiteral("Tarot"), QStringLiteral("Runes")});
    fixtures::writeDictionary(m_dir->path(), QStringLiteral("Tarot"),
                              {QStringLiteral("ace"), QStringLiteral("moon"), QStringLiteral("star")});
    fixtures::writeDictionary(m_dir->path(), QStringLiteral("Runes"), {QStringLiteral("Hagalaz")});
    m_seams = std::make_unique<TestPlatform>();
}

void TestHistoryShell::cleanup() {
    m_app.reset();
    m_seams.reset();
    m_dir.reset();
}

MainWindow *TestHistoryShell::showMainWindow() {
    if (!m_app) {
        m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
        m_app->setHistoryPath(m_dir->filePath(QStringLiteral("user/history.sqlite")));
        m_app->state().setOnlineState(session::OnlineState::Online);
    }
    m_app->showEntryView();
    MainWindow *window = m_app->mainWindow();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the main window did not become active");
    if (!window->waitForLists())
        qWarning("the main window's lists were not read");
    return window;
}

// Shows the entry of `term` one of the ways a user can, and waits until the entry view has it.
void TestHistoryShell::show(MainWindow *window, const QString &how, const QString &term) {
    RecordingWebView *entry = entryWebView();
    entry->calls.clear();
    if (how == "display") {
        controls::txtKey(window)->setText(term);
        controls::find<QPushButton>(window, QStringLiteral("cmdDisplay"))->click();
    } else if (how == "handed over") {
        // As another copy of the program hands a term over.
        window->lookUpHandedOver(term);
    } else {
        QTableView *list = controls::lstKeys(window);
        const QModelIndexList found =
            list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, term, 1, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(term));
        const QPoint centre = list->visualRect(found.first()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        if (how == "double click") {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        } else {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
        }
    }
    window->waitForLists();
    QTRY_VERIFY(!entry->calls.isEmpty() || !m_seams->messages.shown.isEmpty());
}

void TestHistoryShell::recording_data() {
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QStringList>("steps"); // "how:term"
    QTest::addColumn<QStringList>("recorded");

    const QString moon = "moon|Tarot|https://example.test/tarot/moon";
    const QString star = "star|Tarot|https://example.test/tarot/star";
    const QString hagalaz = "Hagalaz|Runes|https://example.test/runes/Hagalaz";
    QTest::newRow("Display") << true << QStringList{"display:moon"} << QStringList{moon};
    QTest::newRow("double click") << true << QStringList{"double click:star"} << QStringList{star};
    QTest::newRow("Enter on a key") << true << QStringList{"enter:moon"} << QStringList{moon};
    QTest::newRow("handed over by another copy")
        << true << QStringList{"handed over:Hagalaz"} << QStringList{hagalaz};
    QTest::newRow("from a later dictionary, newest first")
        << true << QStringList{"display:moon", "display:Hagalaz"} << QStringList{hagalaz, moon};
    QTest::newRow("a repeat moves to the top")
        << true << QStringList{"display:moon", "display:star", "double click:moon"}
        << QStringList{moon, star};
    QTest::newRow("nothing found is no entry") << true << QStringList{"display:Ophiucus"} << QStringList{};
    QTest::newRow("switched off") << false << QStringList{"display:moon", "enter:star"} << QStringList{};
}

void TestHistoryShell::recording() {
    QFETCH(bool, keep);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, recorded);

    session::Preferences preferences = session::LoadPreferences(m_seams->settings);
    preferences.keepHistory = keep;
    QVERIFY(session::SavePreferences(m_seams->settings, preferences));
    MainWindow *window = showMainWindow();
    for (const QString &step : steps)
        show(window, step.section(':', 0, 0), step.section(':', 1));
    QCOMPARE(Recorded(m_app->historyFile()), recorded);
}

void TestHistoryShell::favouriteOfTheEntryShown() {
    MainWindow *window = showMainWindow();
    QAction *favourite = controls::find<QAction>(window, QStringLiteral("mnuFavourite"));
    QCOMPARE(favourite->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

    // Nothing shown yet: said, nothing kept.
    favourite->trigger();
    QCOMPARE(m_seams->messages.shown.size(), 1);
    QVERIFY(m_app->historyFile().favourites().isEmpty());

    show(window, "display", "moon");
    QCOMPARE(m_app->shownEntryIsFavourite(), std::optional<bool>(false));
    favourite->trigger();
    QCOMPARE(m_app->historyFile().favourites().size(), 1);
    QCOMPARE(m_app->historyFile().favourites().first().link,
             QStringLiteral("https://example.test/tarot/moon"));
    QCOMPARE(m_app->shownEntryIsFavourite(), std::optional<bool>(true));
    // Again: removed.
    favourite->trigger();
    QVERIFY(m_app->historyFile().favourites().isEmpty());
    QCOMPARE(m_seams->messages.shown.size(), 1);
}

void TestHistoryShell::shownAgainFromTheHistoryWindow() {
    MainWindow *window = showMainWindow();
    show(window, "display", "moon");
    show(window, "display", "star");

    controls::find<QAction>(window, QStringLiteral("mnuShowHistory"))->trigger();
    dialogs::HistoryWindow *history = m_app->existingHistoryWindow();
    QVERIFY(history);
    QVERIFY(QTest::qWaitForWindowExposed(history));
    RecordingWebView *entry = entryWebView();
    entry->calls.clear();
    auto *filter = history->findChild<QLineEdit *>(QStringLiteral("txtHistoryFilter"));
    QTest::keyClicks(filter, QStringLiteral("mo"));
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(entry->calls.last(), QStringLiteral("navigate:https://example.test/tarot/moon"));
    // Shown again, it is the newest.
    QCOMPARE(m_app->historyFile().entries().first().term, QStringLiteral("moon"));
}

void TestHistoryShell::backAndForwardAcrossEntries() {
    MainWindow *window = showMainWindow();
    RecordingWebView *entry = entryWebView();
    // The entries' own pages have nowhere to go: Back and Forward walk the entries.
    entry->navigationResult = false;
    QAction *back = controls::find<QAction>(window, QStringLiteral("TB_Back"));
    QAction *forward = controls::find<QAction>(window, QStringLiteral("TB_Forward"));
    QVERIFY(!back->isEnabled());
    QVERIFY(!forward->isEnabled());

    for (const char *term : {"moon", "star", "Hagalaz"})
        show(window, "display", QString::fromLatin1(term));
    QVERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());
    const int forgotten = entry->forgotten;

    const auto last = [entry] { return entry->calls.isEmpty() ? QString() : entry->calls.last(); };
    back->trigger();
    QCOMPARE(last(), QStringLiteral("navigate:https://example.test/tarot/star"));
    QVERIFY(forward->isEnabled());
    // Alt+Left does what the button does.
    controls::txtKey(window)->setFocus();
    QTest::keyClick(controls::txtKey(window), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(last(), QStringLiteral("navigate:https://example.test/tarot/moon"));
    QVERIFY(!back->isEnabled());
    back->trigger();
    QCOMPARE(last(), QStringLiteral("navigate:https://example.test/tarot/moon"));
    // Each entry walked to starts its own pages again.
    QCOMPARE(entry->forgotten, forgotten + 2);
    // Walking is not looking up: the history stays as it was.
    QCOMPARE(m_app->historyFile().entries().first().term, QStringLiteral("Hagalaz"));

    forward->trigger();
    QCOMPARE(last(), QStringLiteral("navigate:https://example.test/tarot/star"));
    // A new entry leaves the ones after it behind.
    show(window, "display", "ace");
    QVERIFY(!forward->isEnabled());
    back->trigger();
    QCOMPARE(last(), QStringLiteral("navigate:https://example.test/tarot/star"));

    // With pages of its own to go back to, the entry view goes there first.
    entry->navigationResult = true;
    emit entry->historyChanged();
    QVERIFY(back->isEnabled() && forward->isEnabled());
    entry->calls.clear();
    back->trigger();
    QCOMPARE(entry->calls, QStringList{QStringLiteral("goBack")});
}

QTEST_MAIN(TestHistoryShell)
#include "tst_historyshell.moc"
