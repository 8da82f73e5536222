// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the user first sees it: lists, layout, toolbar, links, exit path, and the
// entry view's start behaviour, on real dictionary files in a temporary program folder.
#include "controls.h"
#include "doubles.h"
#include "fixtures.h"

#include "lookup/keylistmodel.h"
#include "mainwindow/mainwindow.h"
#include "shell/appshell.h"
#include "shell/startup.h"
#include "store/jetconvert.h"
#include "store/store.h"
#include "ui/twips.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using controls::cboNames;
using controls::lstKeys;
using controls::txtKey;

} // namespace

using mainwindow::MainWindow;
using session::Addresses;
using shell::RunStartup;
using webview::BrowserWindow;
using webview::EntryView;

using doubles::TestPlatform;

// Qt Test fixture whose private slots are the test functions, each `_data` slot feeding rows to
// the slot of the same name; `init` and `cleanup` give every function, and every data row, a fresh
// temporary program folder, platform double and shell, so no state passes between tests.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row.
    void init();
    // Runs after each test function, even one that failed.
    void cleanup();

    // Columns: whether a catalogue is written, its names, dictionaries whose files are left out,
    // and the expected combo entries and key rows.
    void loadsCatalogue_data();
    void loadsCatalogue();
    // The key list's single column must stay about 200 twips narrower than the list itself.
    void columnWidthLeavesRoomForTheScrollBar();
    void keyListMovesAsAList_data();
    void keyListMovesAsAList();

    // Window sizes at which the layout rule is checked.
    void layoutRule_data();
    void layoutRule();
    // Below 5200 twips of outer height the list keeps its height and the rest of the rule still
    // runs.
    void layoutRuleOnAShortWindow();

    // Pairs a toolbar key with the call the web view double should record, or none.
    void toolbarDrivesTheEntryView_data();
    void toolbarDrivesTheEntryView();
    // Triggering a toolbar command with no entry view first creates a new one.
    void toolbarRecreatesAClosedEntryView();

    // Maps each link control to the address it must open exactly once.
    void linksOpenTheirPageOnce_data();
    void linksOpenTheirPageOnce();

    void entryViewStartsOnline();
    void entryViewStartsOnPendingAddress();
    void entryViewStartsOffline();
    void entryViewRefusesScriptAddresses();
    void entryViewOpensPagesOfThePagesFolder_data();
    void entryViewOpensPagesOfThePagesFolder();
    void entryViewShowsTheFailurePage();
    void entryViewResizeRule();
    // The search form is written into a blank page once per load, not again when that page
    // completes later.
    void browserWritesTheSearchFormOncePerLoad();

    // Each way of ending the program.
    void exitPath_data();
    void exitPath();

    // A second running copy stops at start-up with one message.
    void secondCopyEnds();
    void startupShowsTheMainWindow();
    // The answer to the convert question and whether a damaged file is present decide the outcome.
    void startupOffersToConvertJetFiles_data();
    void startupOffersToConvertJetFiles();

private:
    // Builds the shell on the test's platform double and temporary folder.
    shell::AppShell &makeApp();
    // Returns the main window once its lists have been read, building the shell if needed.
    MainWindow *mdi();
    QStringList comboItems() const;
    // Returns the entry view's web view as the recording double.
    doubles::RecordingWebView *entryWebView();

    // Temporary program folder; removed with its contents when reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Platform double: it records messages, opened addresses and connection checks, and holds
    // queued answers to questions.
    std::unique_ptr<TestPlatform> m_platform;
    // The shell under test; it is built on the platform double and the folder, so it must go
    // before them.
    std::unique_ptr<shell::AppShell> m_app;
};

// Builds the folder and the double afresh; only `makeApp` or `mdi` build the shell, so a test can
// first write files into the folder.
void TestMainWindow::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_platform = std::make_unique<TestPlatform>();
    // Every test starts with the connection reported as up; tests that want an offline entry view
    // set the session's online state instead.
    m_platform->connection.connected = true;
}

void TestMainWindow::cleanup() {
    // Reverse of construction: the shell goes before the double it was built on and the folder it
    // reads, so it never outlives either.
    m_app.reset();
    m_platform.reset();
    m_dir.reset();
}

// Replaces any earlier shell; tests that need session state set before the window is used call
// this first and then `mdi`, which reuses it.
shell::AppShell &TestMainWindow::makeApp() {
    m_app = std::make_unique<shell::AppShell>(m_platform->platform(), m_dir->path());
    return *m_app;
}

// The main window, once its lists are read.
MainWindow *TestMainWindow::mdi() {
    // Builds the shell only when none exists, so state set through an earlier `makeApp` call is
    // kept.
    if (!m_app)
        makeApp();
    MainWindow *window = m_app->mainWindow();
    // A failed wait only warns; the test's own comparisons then report what is wrong with the
    // lists.
    if (!window->waitForLists())
        qWarning("the main window's lists were not read");
    return window;
}

// Reads the names combo's entries in order; needs the shell to exist, since `m_app` is
// dereferenced without a check.
QStringList TestMainWindow::comboItems() const {
    QStringList items;
    QComboBox *combo = cboNames(m_app->mainWindow());
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

doubles::RecordingWebView *TestMainWindow::entryWebView() {
    // `qobject_cast` gives null if the web view is not the recording double; callers use the
    // result without a check.
    return qobject_cast<doubles::RecordingWebView *>(m_app->entryView()->WB());
}

// ---- Lists ------------------------------------------------------------------------------------

void TestMainWindow::loadsCatalogue_data() {
    QTest::addColumn<bool>("withCatalogue");
    // The marker is turned into `std::nullopt` below; an empty string stays an empty name.
    QTest::addColumn<QStringList>("catalogue"); // "<null>" stores a null name
    QTest::addColumn<QStringList>("missingFiles");
    QTest::addColumn<QStringList>("expectedNames");
    QTest::addColumn<QStringList>("expectedKeys");

    // Tarot, empty, null and Runes give the combo All, Tarot and Runes; keys follow catalogue
    // order, and the Psychic file, written but not in the catalogue, adds none.
    QTest::newRow("empty and null names are passed over")
        << true << QStringList{"Tarot", "", "<null>", "Runes"} << QStringList{}
        << QStringList{"All", "Tarot", "Runes"} << QStringList{"The Fool", "Ace of Cups", "Fehu", "Uruz"};
    // An empty catalogue still gives the combo its "All" entry.
    QTest::newRow("no rows") << true << QStringList{} << QStringList{} << QStringList{"All"} << QStringList{};
    // Tarot's file is not written: it stays in the combo, but only Runes' keys are listed.
    QTest::newRow("absent dictionary file is listed and adds no keys")
        << true << QStringList{"Tarot", "Runes"} << QStringList{"Tarot"}
        << QStringList{"All", "Tarot", "Runes"} << QStringList{"Fehu", "Uruz"};
    // With no catalogue file at all the result matches an empty one, and no message is shown.
    QTest::newRow("absent catalogue")
        << false << QStringList{} << QStringList{} << QStringList{"All"} << QStringList{};
    // Keys come in catalogue order: Tarot's two, then Psychic's two, one of which is the key
    // "Tarot".
    QTest::newRow("a key in two dictionaries is listed twice")
        << true << QStringList{"Tarot", "Psychic"} << QStringList{} << QStringList{"All", "Tarot", "Psychic"}
        << QStringList{"The Fool", "Ace of Cups", "Tarot", "Aura"};
}

void TestMainWindow::loadsCatalogue() {
    QFETCH(bool, withCatalogue);
    QFETCH(QStringList, catalogue);
    QFETCH(QStringList, missingFiles);
    QFETCH(QStringList, expectedNames);
    QFETCH(QStringList, expectedKeys);

    const QString dir = m_dir->path();
    // When false, no catalogue file is written and the window reads a folder without one.
    if (withCatalogue) {
        QVector<std::optional<QString>> names;
        for (const QString &name : catalogue)
            names << (name == "<null>" ? std::nullopt : std::optional<QString>(name));
        fixtures::writeCatalogue(dir, names);
    }
    // Every dictionary is written unless this row leaves it out, so a file that the catalogue does
    // not name must still add nothing.
    const QMap<QString, QStringList> keys = {
        {"Tarot", {"The Fool", "Ace of Cups"}}, {"Runes", {"Fehu", "Uruz"}}, {"Psychic", {"Tarot", "Aura"}}};
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (!missingFiles.contains(it.key()))
            fixtures::writeDictionary(dir, it.key(), it.value());
    }

    MainWindow *window = mdi();
    QCOMPARE(comboItems(), expectedNames);
    // The "All" entry is selected at start for every row.
    QCOMPARE(cboNames(window)->currentText(), QString("All"));
    QCOMPARE(fixtures::modelRows(lstKeys(window)->model()), expectedKeys);
    // Missing files, missing catalogue and empty or null names all pass without any message box.
    QVERIFY(m_platform->messages.shown.isEmpty());
    // The list's one column is headed "Keywords".
    QCOMPARE(lstKeys(window)->model()->headerData(0, Qt::Horizontal).toString(), QString("Keywords"));
}

void TestMainWindow::columnWidthLeavesRoomForTheScrollBar() {
    MainWindow *window = mdi();
    QTableView *list = lstKeys(window);
    // Both sides are in twips; 15 twips, the tolerance, is one pixel at 96 dots per inch.
    const double expected = twips::fromPixelsX(list->width(), list) - 200;
    QVERIFY(qAbs(twips::fromPixelsX(list->columnWidth(0), list) - expected) <= 15);
}

// The keys are one column of rows of one height, and the keys move through them as through a
// list: Home and End go to the ends, Tab leaves the list to the next control.
void TestMainWindow::keyListMovesAsAList_data() {
    // Every row starts from row 2 of five rows (0 to 4), so each key gives a different result.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expectedRow");
    QTest::newRow("Home") << int(Qt::Key_Home) << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 4;
    QTest::newRow("Down") << int(Qt::Key_Down) << 3;
    QTest::newRow("Up") << int(Qt::Key_Up) << 1;
    // Tab moves focus out of the list, so the current row stays at 2.
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 2;
}

void TestMainWindow::keyListMovesAsAList() {
    QFETCH(int, key);
    QFETCH(int, expectedRow);
    fixtures::writeCatalogue(m_dir->path(), {QString("Tarot")});
    // A key with a non-ASCII capital is included; the comparison below also shows rows keep the
    // dictionary's order and are not sorted.
    const QStringList keys = {"The Fool", "Ace of Cups", QStringLiteral("\u0130stanbul"), "Aura", "Uruz"};
    fixtures::writeDictionary(m_dir->path(), "Tarot", keys);
    MainWindow *window = mdi();
    // Shown and exposed so that row heights and key handling come from a real, visible widget.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTableView *list = lstKeys(window);
    QCOMPARE(fixtures::modelRows(list->model()), keys);

    QCOMPARE(list->model()->columnCount(), 1);
    const int height = list->rowHeight(0);
    // Each row must be at least one line of the list's font high, and all rows must match row 0.
    QVERIFY(height >= list->fontMetrics().height());
    for (int row = 1; row < keys.size(); ++row)
        QCOMPARE(list->rowHeight(row), height);

    // Starts in the middle so that Up and Down are each free to move.
    list->setCurrentIndex(list->model()->index(2, 0));
    // The int from the data row is cast back to a `Qt::Key` for the click.
    QTest::keyClick(list, Qt::Key(key));
    QCOMPARE(list->currentIndex().row(), expectedRow);
    QCOMPARE(list->currentIndex().column(), 0);
}

// ---- Layout rule ------------------------------------------------------------------------------

void TestMainWindow::layoutRule_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("stored size") << QSize(660, 520);
    QTest::newRow("large") << QSize(1200, 900);
}

void TestMainWindow::layoutRule() {
    QFETCH(QSize, size);
    MainWindow *window = mdi();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The resize is waited for with `QTRY_COMPARE`, since the window system may apply it later.
    window->resize(size);
    QTRY_COMPARE(window->size(), size);

    // Separate conversions per axis, because horizontal and vertical resolution may differ.
    auto tx = [&](int px) { return twips::fromPixelsX(px, window); };
    auto ty = [&](int px) { return twips::fromPixelsY(px, window); };
    // One pixel in twips at 96 dots per inch, plus 1% for rounding.
    const double onePixel = 15 * 1.01;
    auto near = [&](double actual, double expected) { return qAbs(actual - expected) <= onePixel; };

    QTableView *list = lstKeys(window);
    auto *display = window->findChild<QPushButton *>("cmdDisplay");
    auto *search = window->findChild<QPushButton *>("cmdSearch");
    auto *donate = window->findChild<QPushButton *>("cmdDonate");
    auto *exitButton = window->findChild<QPushButton *>("cmdExit");
    QVERIFY(display && search && donate && exitButton);

    // Frame sizes are in twips, so the rule's numbers below compare directly.
    const double height = window->frameSizes().outerHeight;
    const double width = window->frameSizes().outerWidth;
    const double pane = window->frameSizes().picLeftWidth;
    // The left pane is 2925 twips wide at every size.
    QVERIFY(near(pane, 2925));
    // The list takes the outer height less 5200 twips: an outer height of 7800 gives a list 2600
    // twips tall.
    QVERIFY(near(ty(list->height()), height - 5200));
    // The Display button sits right under the list, checked in exact pixels.
    QCOMPARE(display->y(), list->y() + list->height());
    QVERIFY(near(ty(display->height()), 500));
    // The combo, text box, list, Search and Display all start at the left edge.
    for (QWidget *control :
         {static_cast<QWidget *>(cboNames(window)), static_cast<QWidget *>(txtKey(window)),
          static_cast<QWidget *>(list), static_cast<QWidget *>(search), static_cast<QWidget *>(display)})
        QCOMPARE(control->x(), 0);
    // With a 2925-twip pane the combo and text box are 2850 twips wide, while the list and both
    // buttons below are 2875.
    QVERIFY(near(tx(cboNames(window)->width()), pane - 75));
    QVERIFY(near(tx(txtKey(window)->width()), pane - 75));
    for (QWidget *control :
         {static_cast<QWidget *>(list), static_cast<QWidget *>(search), static_cast<QWidget *>(display)})
        QVERIFY(near(tx(control->width()), pane - 50));
    // Donate and Exit end 300 twips short of the outer width.
    QVERIFY(near(tx(donate->x() + donate->width()), width - 300));
    QVERIFY(near(tx(exitButton->x() + exitButton->width()), width - 300));
}

void TestMainWindow::layoutRuleOnAShortWindow() {
    MainWindow *window = mdi();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTableView *list = lstKeys(window);
    // Height at the start, to compare after the shrink.
    const int listHeight = list->height();

    // Below 5200 twips the list height would be negative: it keeps its height, and the rest of
    // the rule still runs.
    window->resize(500, 200);
    QTRY_COMPARE(window->height(), 200);
    QVERIFY(window->frameSizes().outerHeight < 5200);
    QCOMPARE(list->height(), listHeight);
    auto *display = window->findChild<QPushButton *>("cmdDisplay");
    QCOMPARE(display->y(), list->y() + list->height());
    auto *exitButton = window->findChild<QPushButton *>("cmdExit");
    // The tolerance here is 16 twips rather than 15 times 1.01.
    QVERIFY(qAbs(twips::fromPixelsX(exitButton->x() + exitButton->width(), window) -
                 (window->frameSizes().outerWidth - 300)) <= 16);
}

// ---- Toolbar ----------------------------------------------------------------------------------

void TestMainWindow::toolbarDrivesTheEntryView_data() {
    // `call` is the name the web view double records; empty means the toolbar has no action for
    // that key.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("call");
    QTest::newRow("Back") << "Back"
                          << "goBack";
    QTest::newRow("Forward") << "Forward"
                             << "goForward";
    QTest::newRow("Stop") << "Stop"
                          << "stop";
    QTest::newRow("Refresh") << "Refresh"
                             << "refresh";
    QTest::newRow("Home") << "Home"
                          << "goHome";
    QTest::newRow("Search") << "Search"
                            << "goSearch";
    // No toolbar action is named `TB_Print`.
    QTest::newRow("unknown key") << "Print"
                                 << "";
    // Object names are matched exactly, so `TB_back` is not found.
    QTest::newRow("keys are case-sensitive") << "back"
                                             << "";
}

void TestMainWindow::toolbarDrivesTheEntryView() {
    QFETCH(QString, key);
    QFETCH(QString, call);
    MainWindow *window = mdi();
    doubles::RecordingWebView *wb = entryWebView();
    // Back and Forward need a page to go to; the other commands do not care.
    wb->navigationResult = key == "Back" || key == "Forward";
    emit wb->historyChanged();
    // Cleared so that only calls made by the trigger are compared, not the view's start
    // navigation.
    wb->calls.clear();

    // A key the toolbar does not offer has no action to trigger.
    QAction *action = window->findChild<QAction *>("TB_" + key);
    // An action is found exactly when a call is expected.
    QCOMPARE(action != nullptr, !call.isEmpty());
    if (action) {
        QVERIFY(action->isEnabled());
        action->trigger();
    }

    // Exactly one recorded call, or none for a key the toolbar does not offer.
    QCOMPARE(wb->calls, call.isEmpty() ? QStringList{} : QStringList{call});
    QVERIFY(m_platform->messages.shown.isEmpty());
}

void TestMainWindow::toolbarRecreatesAClosedEntryView() {
    // Online, so the recreated view's start behaviour is to navigate home.
    makeApp().state().setOnlineState(session::OnlineState::Online);
    MainWindow *window = mdi();
    // `QPointer` becomes null once the closed view is deleted, which `QTRY_VERIFY` waits for.
    QPointer<EntryView> first = m_app->entryView();
    first->close();
    QTRY_VERIFY(first.isNull());
    // `existingEntryView` reports absence instead of creating a view.
    QVERIFY(!m_app->existingEntryView());

    window->findChild<QAction *>("TB_Refresh")->trigger();

    // The new view comes from the Refresh trigger, since nothing else created one after the close.
    EntryView *second = m_app->existingEntryView();
    QVERIFY(second);
    auto *wb = qobject_cast<doubles::RecordingWebView *>(second->WB());
    // The start behaviour runs first (the home page), then the command.
    QCOMPARE(wb->calls, QStringList({"navigate:" + m_app->addresses().home, "refresh"}));
}

// ---- Links ------------------------------------------------------------------------------------

void TestMainWindow::linksOpenTheirPageOnce_data() {
    // `control` is an object name; `page` is a key into the shell's addresses, resolved below.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("page");
    QTest::newRow("cmdDonate") << "cmdDonate"
                               << "donation";
    QTest::newRow("mnuDonate") << "mnuDonate"
                               << "donation";
    QTest::newRow("mnuOnline") << "mnuOnline"
                               << "onlineHelp";
    QTest::newRow("mnuVisit") << "mnuVisit"
                              << "home";
    QTest::newRow("mnuUpdateSoftware") << "mnuUpdateSoftware"
                                       << "download";
    // Labels act as links too and are clicked like buttons.
    QTest::newRow("Label3") << "Label3"
                            << "coBranding";
    QTest::newRow("Label4") << "Label4"
                            << "home";
    QTest::newRow("Label61") << "Label61"
                             << "home";
}

void TestMainWindow::linksOpenTheirPageOnce() {
    QFETCH(QString, control);
    QFETCH(QString, page);
    MainWindow *window = mdi();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Looks for an action, then a push button, then a label, since the link controls are of these
    // three kinds.
    if (auto *action = window->findChild<QAction *>(control)) {
        action->trigger();
    } else if (auto *button = window->findChild<QPushButton *>(control)) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        auto *label = window->findChild<QLabel *>(control);
        QVERIFY2(label, qPrintable(control));
        // Clicks at (2, 2) so the press lands inside the label's text area.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 2));
    }

    const Addresses &a = m_app->addresses();
    const QMap<QString, QString> pages = {{"donation", a.donation},
                                          {"onlineHelp", a.onlineHelp},
                                          {"home", a.home},
                                          {"download", a.download},
                                          {"coBranding", a.coBranding}};
    // One opened address, and only the expected one, shows that each control opens its page once.
    QCOMPARE(m_platform->urls.opened, QStringList{pages.value(page)});
}

// ---- Entry view start -------------------------------------------------------------------------

void TestMainWindow::entryViewStartsOnline() {
    // Online start: one navigation home, the pending address emptied, caption hidden, web view
    // shown, and the view is the active subwindow.
    shell::AppShell &app = makeApp();
    app.state().setOnlineState(session::OnlineState::Online);
    app.showEntryView();
    EntryView *view = app.existingEntryView();
    auto *wb = qobject_cast<doubles::RecordingWebView *>(view->WB());
    QCOMPARE(wb->calls, QStringList{"navigate:" + app.addresses().home});
    QVERIFY(app.state().pendingAddress().isEmpty());
    QVERIFY(!view->lblCaption()->isVisible());
    QVERIFY(wb->isVisible());
    QCOMPARE(app.mainWindow()->clientArea()->activeSubWindow(), view);
}

void TestMainWindow::entryViewStartsOnPendingAddress() {
    shell::AppShell &app = makeApp();
    app.state().setOnlineState(session::OnlineState::Online);
    // The stored keyword becomes the pending address: online, it replaces home as the first page
    // and is then cleared.
    app.state().storeKeyword("https://example.test/entry");
    app.showEntryView();
    auto *wb = qobject_cast<doubles::RecordingWebView *>(app.existingEntryView()->WB());
    QCOMPARE(wb->calls, QStringList{"navigate:https://example.test/entry"});
    QVERIFY(app.state().pendingAddress().isEmpty());
}

void TestMainWindow::entryViewStartsOffline() {
    shell::AppShell &app = makeApp();
    // Offline start: no navigation, the pending address is kept, and the caption replaces the web
    // view.
    app.state().setOnlineState(session::OnlineState::Offline);
    app.state().storeKeyword("kept");
    app.showEntryView();
    EntryView *view = app.existingEntryView();
    auto *wb = qobject_cast<doubles::RecordingWebView *>(view->WB());
    QVERIFY(wb->calls.isEmpty());
    QCOMPARE(app.state().pendingAddress(), QString("kept"));
    QVERIFY(view->lblCaption()->isVisible());
    QCOMPARE(view->lblCaption()->text(),
             QString("You must be connected to the internet in order to use this software."));
    QVERIFY(!wb->isVisible());

    // Toolbar use later does not bring the web view back.
    controls::find<QAction>(app.mainWindow(), "TB_Home")->trigger();
    QVERIFY(!wb->isVisible());
}

void TestMainWindow::entryViewRefusesScriptAddresses() {
    shell::AppShell &app = makeApp();
    app.state().setOnlineState(session::OnlineState::Online);
    app.showEntryView();
    EntryView *view = app.existingEntryView();
    auto *wb = qobject_cast<doubles::RecordingWebView *>(view->WB());
    // Cleared so that start navigation does not count against the refusal check.
    wb->calls.clear();
    view->navigate("javascript:alert(1)");
    // A `javascript:` address is never passed on to the web view.
    QVERIFY(!wb->calls.contains("navigate:javascript:alert(1)"));
    QVERIFY(view->lblRefused()->isVisible());
    QVERIFY(view->lblRefused()->text().contains("javascript:alert(1)"));
    // Plain text, so the refused address is shown as written and not read as markup.
    QCOMPARE(view->lblRefused()->textFormat(), Qt::PlainText);
    view->navigate("https://example.test/");
    // An allowed navigation hides the refusal label again.
    QVERIFY(!view->lblRefused()->isVisible());
}

void TestMainWindow::entryViewOpensPagesOfThePagesFolder_data() {
    // `online` sets the state at start; `refusal` is text that the refusal label must contain.
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("page"); // the file it opens, or "" when refused or not a page
    QTest::addColumn<QString>("refusal");
    QTest::newRow("page, online") << true << "entries/tarot/the-fool.html"
                                  << "entries/tarot/the-fool.html"
                                  << "";
    // Offline does not stop local pages, and the fragment `#x` is carried over to the file URL.
    QTest::newRow("page, offline") << false << "entries/tarot/the-fool.html#x"
                                   << "entries/tarot/the-fool.html"
                                   << "";
    // Parent steps that end outside the pages folder are refused; the next row does the same with
    // percent-encoded dots.
    QTest::newRow("climbing") << true << "entries/../../secret.html"
                              << ""
                              << "leads out of the pages folder";
    QTest::newRow("climbing, offline") << false << "%2e%2e/secret.html"
                                       << ""
                                       << "leads out of the pages folder";
    // A link inside the folder that names no existing file is refused.
    QTest::newRow("missing page") << true << "entries/tarot/none.html"
                                  << ""
                                  << "is not in the pages folder";
    // Absolute paths are refused before any lookup.
    QTest::newRow("absolute path") << true << "/etc/passwd"
                                   << ""
                                   << "absolute path";
}

// Display and the other lookups hand the entry's Link to the view (AppShell::navigateEntryView).
void TestMainWindow::entryViewOpensPagesOfThePagesFolder() {
    QFETCH(bool, online);
    QFETCH(QString, link);
    QFETCH(QString, page);
    QFETCH(QString, refusal);
    // Builds the pages folder with one page, and a file one level above it so that a climbing link
    // points at a real file.
    const QString pages = m_dir->filePath("pages");
    QVERIFY(QDir().mkpath(pages + "/entries/tarot"));
    QFile fool(pages + "/entries/tarot/the-fool.html");
    QVERIFY(fool.open(QIODevice::WriteOnly));
    fool.close();
    QFile secret(m_dir->filePath("secret.html"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.close();

    shell::AppShell &app = makeApp();
    app.state().setOnlineState(online ? session::OnlineState::Online : session::OnlineState::Offline);
    app.showEntryView();
    EntryView *view = app.existingEntryView();
    auto *wb = qobject_cast<doubles::RecordingWebView *>(view->WB());
    wb->calls.clear();
    app.navigateEntryView(link);
    if (!page.isEmpty()) {
        // The expected URL uses the canonical path, so links in the temporary folder resolve the
        // same way the view resolves them, then takes the link's fragment.
        QUrl url = QUrl::fromLocalFile(QFileInfo(pages + "/" + page).canonicalFilePath());
        url.setFragment(QUrl(link).fragment());
        QCOMPARE(wb->calls, QStringList{"navigate:" + url.toString()});
        QVERIFY(wb->isVisible());
        QVERIFY(!view->lblCaption()->isVisible());
        QVERIFY(!view->lblRefused()->isVisible());
        // An opened page must hide both the caption and the refusal label.
        return;
    }
    QCOMPARE(wb->calls, QStringList());
    QVERIFY(view->lblRefused()->isVisible());
    QVERIFY2(view->lblRefused()->text().contains(refusal), qPrintable(view->lblRefused()->text()));
    QVERIFY(view->lblRefused()->text().contains(link));
    // A refusal leaves the offline caption in place: it is visible exactly when offline.
    QCOMPARE(view->lblCaption()->isVisible(), !online);
}

void TestMainWindow::entryViewShowsTheFailurePage() {
    shell::AppShell &app = makeApp();
    app.state().setOnlineState(session::OnlineState::Online);
    app.showEntryView();
    // The key text is set before the failure so the failure page's search form can carry it.
    txtKey(app.mainWindow())->setText("The Fool");
    auto *wb = qobject_cast<doubles::RecordingWebView *>(app.existingEntryView()->WB());
    wb->calls.clear();
    // An unknown-host failure makes the view load a failure page for the same address.
    emit wb->loadFailed("https://example.test/fool", ui::LoadFailure::UnknownHost);
    QCOMPARE(wb->calls, QStringList{"failurePage:https://example.test/fool"});
    QVERIFY(wb->failureHtml.contains("example.test could not be found"));
    // The page names the host and fills field `q` with the main window's key text.
    QVERIFY(wb->failureHtml.contains("name=\"q\" value=\"The Fool\""));
}

void TestMainWindow::entryViewResizeRule() {
    shell::AppShell &app = makeApp();
    app.state().setOnlineState(session::OnlineState::Online);
    app.showEntryView();
    EntryView *view = app.existingEntryView();
    MainWindow *window = app.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The MDI area's viewport is the space that the view is laid over.
    QWidget *pages = window->clientArea()->viewport();
    window->resize(900, 700);
    QTRY_COMPARE(window->size(), QSize(900, 700));
    // After a main window resize the view covers the viewport exactly.
    QTRY_COMPARE(view->geometry(), pages->rect());

    // Resized by the user, the view keeps its page filling the inside of its frame.
    view->resize(300, 200);
    // After the user resizes the view, its inner widget fills the frame's contents and the web
    // view fills that widget.
    QCOMPARE(view->widget()->geometry(), view->contentsRect());
    QCOMPARE(view->WB()->geometry(), view->widget()->rect());
    // The next resize of the main window lays it over the whole area again, growing or shrinking.
    for (const QSize size : {QSize(1100, 800), QSize(700, 500)}) {
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        QTRY_COMPARE(view->geometry(), pages->rect());
        QCOMPARE(view->WB()->geometry(), view->widget()->rect());
    }
    // Maximised by the user, the view is the area's to place and stays maximised.
    view->showMaximized();
    window->resize(900, 700);
    QTRY_COMPARE(window->size(), QSize(900, 700));
    // A maximised view is left to the MDI area and is not reset to the plain fill geometry.
    QVERIFY(view->isMaximized());
}

// ---- Exit path --------------------------------------------------------------------------------

void TestMainWindow::exitPath_data() {
    // Close box, Exit button, menu item and shortcut must all take the same path.
    QTest::addColumn<QString>("route");
    QTest::newRow("close box") << "close";
    QTest::newRow("Exit button") << "cmdExit";
    QTest::newRow("File, Exit") << "mnuExit";
    QTest::newRow("Ctrl+Q") << "Ctrl+Q";
}

void TestMainWindow::exitPath() {
    QFETCH(QString, route);
    shell::AppShell &app = makeApp();
    app.state().setOnlineState(session::OnlineState::Online);
    QPointer<MainWindow> window = app.mainWindow();
    app.showEntryView();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Counts `allFormsUnloaded` to show when the program counts as ended.
    QSignalSpy unloaded(&app, &shell::AppShell::allFormsUnloaded);

    if (route == "close")
        window->close();
    else if (route == "cmdExit")
        QTest::mouseClick(window->findChild<QPushButton *>("cmdExit"), Qt::LeftButton);
    else if (route == "Ctrl+Q") {
        // The shortcut needs an active window to reach it.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    } else
        window->findChild<QAction *>("mnuExit")->trigger();

    // Every route destroys the main window, and no message box is shown.
    QTRY_VERIFY(window.isNull());
    QVERIFY(m_platform->messages.shown.isEmpty());
    QWidget *exitWindow = nullptr;
    // Looks for the exit window by object name among visible top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "frmNagScreen2" && w->isVisible())
            exitWindow = w;
    }
    QVERIFY(exitWindow);
    // Nothing is unloaded while the exit window is open; closing it emits the signal once.
    QCOMPARE(unloaded.count(), 0);

    QPointer<QWidget> guard = exitWindow;
    exitWindow->close();
    QTRY_COMPARE(unloaded.count(), 1);
    // The exit window is either deleted or hidden after closing.
    QTRY_VERIFY(guard.isNull() || !guard->isVisible());
}

// ---- Start-up ---------------------------------------------------------------------------------

void TestMainWindow::secondCopyEnds() {
    // The double reports that another copy is running.
    m_platform->instance.running = true;
    shell::AppShell &app = makeApp();
    QSignalSpy unloaded(&app, &shell::AppShell::allFormsUnloaded);
    // Start-up returns false, shows one information message, builds no main window, unloads once
    // and never checks the connection.
    QVERIFY(!RunStartup(app));
    QCOMPARE(m_platform->messages.shown.size(), 1);
    QCOMPARE(m_platform->messages.shown.first().text, QString("Application is already running"));
    QCOMPARE(m_platform->messages.shown.first().style, platform::Information);
    QVERIFY(!app.existingMainWindow());
    QCOMPARE(unloaded.count(), 1);
    QCOMPARE(m_platform->connection.calls, 0);
}

void TestMainWindow::startupShowsTheMainWindow() {
    fixtures::writeCatalogue(m_dir->path(), {QString("Tarot")});
    fixtures::writeDictionary(m_dir->path(), "Tarot", {"The Fool"});
    shell::AppShell &app = makeApp();
    QVERIFY(RunStartup(app));
    // Start-up checks the connection once; `init` reported it as up, so the session is online.
    QCOMPARE(m_platform->connection.calls, 1);
    QCOMPARE(int(app.state().isOnline()), 1);
    QVERIFY(app.existingMainWindow() && app.existingMainWindow()->isVisible());
    // The window has a fixed title.
    QCOMPARE(app.existingMainWindow()->windowTitle(), QString("Augurdex v1.30"));
    // Start-up also shows the entry view.
    QVERIFY(app.existingEntryView() && app.existingEntryView()->isVisible());
    QVERIFY(app.existingMainWindow()->waitForLists());
    QCOMPARE(fixtures::modelRows(lstKeys(app.existingMainWindow())->model()), QStringList{"The Fool"});
}

void TestMainWindow::startupOffersToConvertJetFiles_data() {
    // `told` is text that the second message must contain.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("broken"); // a damaged Jet dictionary beside the others
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("told");
    QTest::newRow("yes: converted and listed")
        << true << false << true << "3 files with 12 rows were converted";
    QTest::newRow("no: nothing listed, how to convert later")
        << false << false << false << "augurdex-dict convert";
    QTest::newRow("yes, a file fails part-way: the folder as it was")
        << true << true << false << "could not be converted, and the folder is as it was";
}

// A program folder of the first releases: asked at start, converted only on Yes.
void TestMainWindow::startupOffersToConvertJetFiles() {
    QFETCH(bool, yes);
    QFETCH(bool, broken);
    QFETCH(bool, listed);
    QFETCH(QString, told);
    // Tests whose Jet fixtures are unavailable are skipped, not failed.
    const QString catalogue = fixtures::jetFixture(QStringLiteral("jet4-pw-data-catalogue.mdb"));
    if (catalogue.isEmpty())
        QSKIP(fixtures::kNoJetFixtures);
    const QString dir = m_dir->path();
    // Copies a catalogue, one dictionary named "sample" and a template to the paths the store
    // computes for this folder.
    QVERIFY(QFile::copy(catalogue, store::CataloguePath(dir)));
    QVERIFY(QFile::copy(fixtures::jetFixture(QStringLiteral("jet4-pw-data-dictionary.mdb")),
                        store::DictionaryPath(dir, QStringLiteral("sample"))));
    QVERIFY(QFile::copy(fixtures::jetFixture(QStringLiteral("jet4-pw-data-empty-template.mdb")),
                        store::TemplatePath(dir)));
    if (broken) {
        QFile jet(catalogue);
        QVERIFY(jet.open(QIODevice::ReadOnly));
        // The first 4096 bytes of the catalogue fixture, then 4096 filler bytes, are written as a
        // dictionary named "broken".
        QByteArray bytes = jet.read(4096); // a Jet header, and then nothing that reads
        bytes.append(QByteArray(4096, '\x13'));
        QFile file(store::DictionaryPath(dir, QStringLiteral("broken")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The folder's file list before start-up, compared again when nothing must change.
    const QStringList before = QDir(dir).entryList(QDir::Files);
    // Queued before start-up so that the first question gets this answer.
    m_platform->messages.answers.enqueue(yes ? platform::Yes : platform::No);

    shell::AppShell &app = makeApp();
    QVERIFY(RunStartup(app));

    // The first message asks the yes/no question; the second reports the outcome.
    QVERIFY(m_platform->messages.shown.size() >= 2);
    QCOMPARE(m_platform->messages.shown.at(0).style, platform::YesNoInformation);
    QVERIFY(m_platform->messages.shown.at(0).text.contains(QStringLiteral("Convert them")));
    QVERIFY2(m_platform->messages.shown.at(1).text.contains(told),
             qPrintable(m_platform->messages.shown.at(1).text));
    QVERIFY(app.existingMainWindow()->waitForLists());
    const QStringList keys = fixtures::modelRows(lstKeys(app.existingMainWindow())->model());
    // Converted rows show keys and more combo entries than "All"; otherwise both stay empty.
    QCOMPARE(!keys.isEmpty(), listed);
    QCOMPARE(cboNames(app.existingMainWindow())->count() > 1, listed);
    if (listed) {
        // After conversion no Jet files remain, and the originals are kept under `jet-originals`.
        QVERIFY(!store::HoldsJetFiles(dir));
        QVERIFY(QFileInfo(dir + QStringLiteral("/jet-originals/divination.dll")).isFile());
    } else {
        // On No or on failure the Jet files stay and the folder's file list is unchanged.
        QVERIFY(store::HoldsJetFiles(dir));
        QCOMPARE(QDir(dir).entryList(QDir::Files), before);
    }
}

// The form goes into the first blank page of a load and is submitted once; a blank page that
// completes again later (Back to it, a reload) stays blank.
void TestMainWindow::browserWritesTheSearchFormOncePerLoad() {
    shell::AppShell &app = makeApp();
    app.state().setOnlineState(session::OnlineState::Online);
    txtKey(app.mainWindow())->setText("tarot");
    // Opening the browser with the key navigates first to a blank page.
    app.openBrowserWindow(txtKey(app.mainWindow())->text());
    BrowserWindow *browser = app.existingBrowserWindow();
    auto *wb = qobject_cast<doubles::RecordingWebView *>(browser->brwWebBrowser());
    QCOMPARE(wb->calls, QStringList{"navigate:about:blank"});

    // The first completion writes the body, sets field `q` to the key and clicks `sa`, in that
    // order.
    wb->completeLoad("about:blank");
    QCOMPARE(wb->calls,
             (QStringList{"navigate:about:blank", "setBodyHtml", "setElementValue:q=tarot", "click:sa"}));
    QVERIFY(browser->searchSubmitted());

    wb->calls.clear();
    // A later completion of the same blank page records no calls.
    wb->completeLoad("about:blank");
    QCOMPARE(wb->calls, QStringList());
}

// Creates the application object and runs every test slot; the moc include is needed because the
// `Q_OBJECT` class is defined in this file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
