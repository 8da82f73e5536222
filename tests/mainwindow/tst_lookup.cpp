// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's lookup commands on real dictionary files in a temporary program folder:
// choosing a dictionary, emptying the keyword box, searching and showing an entry.
#include "controls.h"
#include "doubles.h"
#include "fixtures.h"
#include "lookupsamples.h"

#include "lookup/commands.h"
#include "lookup/keycache.h"
#include "lookup/keylistmodel.h"
#include "mainwindow/mainwindow.h"
#include "shell/appshell.h"
#include "store/store.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using mainwindow::MainWindow;
using webview::BrowserWindow;
using webview::EntryView;

using doubles::RecordingWebView;
using doubles::TestPlatform;

namespace {

using controls::cboNames;
using controls::lstKeys;
using controls::optExact;
using controls::optGoogle;
using controls::optWildCard;
using controls::txtKey;

using lookupsamples::kAll;
using lookupsamples::kNotFound;
using lookupsamples::kPsychic;
using lookupsamples::kRunes;
using lookupsamples::kTarot;
using lookupsamples::link;
using lookupsamples::missingText;

// A file of the right size that is not a dictionary: the store rejects it when it opens it.
void writeDamaged(const QString &dir, const QString &name) {
    QFile file(store::DictionaryPath(dir, name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray(8192, 'x')) == 8192);
}

} // namespace

class TestLookup final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void triggerTable_data();
    void triggerTable();

    void choosingADictionaryListsItsKeys();
    void allStopsAtTheFirstMissingDictionary();

    void resetOnEmptyKeyword_data();
    void resetOnEmptyKeyword();
    void resetReportsADamagedDictionaryAndGoesOn();
    void resetTellsManyDamagedDictionariesOnce();
    void unusableCatalogueNamesAreNeverOpened();

    void damagedDictionaryLeavesTheListAsItWas();

    void emptyKeyListIsReadFromTheWindow();
    void webSearchIsNamedAfterTheEngine_data();
    void webSearchIsNamedAfterTheEngine();
    void selectedKeyCopiedWhileTypedKeywordIsLookedUp();
    void clickAndDoubleClickShowTheClickedKey();
    void displayWithWebSearchOpensTheBrowser();

    void closedEntryViewIsRecreatedBeforeNavigation_data();
    void closedEntryViewIsRecreatedBeforeNavigation();
    void pendingAddressAfterWildcardSearch_data();
    void pendingAddressAfterWildcardSearch();
    void scriptLinkShowsAPlainNotice();
    void optionClickMovesTheCaret();

    void typingListsMatchesWhenChosen_data();
    void typingListsMatchesWhenChosen();
    void onlyTheUsersEditsListMatches();
    void keyListAgreesWithAFreshRead_data();
    void keyListAgreesWithAFreshRead();

private:
    MainWindow *openWindow();
    void choose(const QString &scope);
    void chooseByUser(const QString &scope);
    void setMode(const QString &mode);
    void run(const QString &trigger);
    QStringList keys() const;
    QStringList takeMessages();
    RecordingWebView *entryWebView() const;
    void closeEntryView();
    void selectKey(const QString &key);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<shell::AppShell> m_app;
    MainWindow *m_window = nullptr;
};

void TestLookup::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_platform = std::make_unique<TestPlatform>();
    m_platform->connection.connected = true;
    const QString dir = m_dir->path();
    fixtures::writeCatalogue(dir, {QString("Tarot"), QString("Runes"), QString("Psychic")});
    fixtures::writeDictionary(dir, "Tarot", kTarot);
    fixtures::writeDictionary(dir, "Runes", kRunes);
    fixtures::writeDictionary(dir, "Psychic", kPsychic);
}

void TestLookup::cleanup() {
    m_window = nullptr;
    m_app.reset();
    m_platform.reset();
    m_dir.reset();
}

// The main window with the entry view open, as after start-up, online.
MainWindow *TestLookup::openWindow() {
    m_app = std::make_unique<shell::AppShell>(m_platform->platform(), m_dir->path());
    m_app->state().setOnlineState(session::OnlineState::Online);
    m_window = m_app->mainWindow();
    if (!m_window->waitForLists())
        qWarning("the main window's lists were not read");
    m_app->showEntryView();
    m_window->show();
    m_window->activateWindow();
    // Focus checks run only where the platform made the window active.
    if (!QTest::qWaitForWindowExposed(m_window))
        qWarning("main window not shown");
    m_platform->messages.shown.clear();
    return m_window;
}

// Makes an entry current without the user's click: the handlers read the list's text.
void TestLookup::choose(const QString &scope) {
    QComboBox *list = cboNames(m_window);
    list->setCurrentIndex(list->findText(scope));
    QCOMPARE(list->currentText(), scope);
}

void TestLookup::chooseByUser(const QString &scope) {
    choose(scope);
    emit cboNames(m_window)->activated(cboNames(m_window)->currentIndex());
}

void TestLookup::setMode(const QString &mode) {
    QRadioButton *option = mode == "exact"      ? optExact(m_window)
                           : mode == "wildcard" ? optWildCard(m_window)
                                                : optGoogle(m_window);
    option->setChecked(true);
}

void TestLookup::run(const QString &trigger) {
    if (trigger == "button")
        m_window->findChild<QPushButton *>("cmdSearch")->click();
    else if (trigger == "enter")
        QTest::keyClick(txtKey(m_window), Qt::Key_Return);
    else if (trigger == "display")
        m_window->findChild<QPushButton *>("cmdDisplay")->click();
    else if (trigger == "double click")
        emit lstKeys(m_window)->doubleClicked(lstKeys(m_window)->currentIndex());
    else if (trigger == "choose All")
        chooseByUser("All");
    else if (trigger == "empty box") {
        txtKey(m_window)->setText("x");
        txtKey(m_window)->clear();
    } else
        QFAIL(qPrintable("unknown trigger " + trigger));
}

QStringList TestLookup::keys() const {
    return fixtures::modelRows(lstKeys(m_window)->model());
}

// Messages shown since the last call, as "<style>:<text>".
QStringList TestLookup::takeMessages() {
    QStringList texts;
    for (const auto &shown : std::as_const(m_platform->messages.shown))
        texts << QString::number(int(shown.style)) + ':' + shown.text;
    m_platform->messages.shown.clear();
    return texts;
}

RecordingWebView *TestLookup::entryWebView() const {
    EntryView *view = m_app->existingEntryView();
    return view ? qobject_cast<RecordingWebView *>(view->WB()) : nullptr;
}

void TestLookup::closeEntryView() {
    QPointer<EntryView> view = m_app->existingEntryView();
    QVERIFY(view);
    view->close();
    QTRY_VERIFY(view.isNull());
    QVERIFY(!m_app->existingEntryView());
}

void TestLookup::selectKey(const QString &key) {
    const int row = keys().indexOf(key);
    QVERIFY(row >= 0);
    const QModelIndex index = lstKeys(m_window)->model()->index(row, 0);
    lstKeys(m_window)->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    lstKeys(m_window)->setCurrentIndex(index);
}

// ---- Search triggers --------------------------------------------------------------------------

void TestLookup::triggerTable_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expectedKeys");
    // "shown": shown and current without navigating; "navigate:<address>": its web view is sent
    // there and nothing else changes.
    QTest::addColumn<QString>("entry");
    // "kept": the open browser window stays as it was and in front; "hidden".
    QTest::addColumn<QString>("browser");

    // What each trigger decides in every situation is the commands' own table; these rows show the
    // window applying a result: the key list, the keyword box as typed, and the entry view sent to
    // an address behind the browser window, or made current in front of it.
    QTest::newRow("button, exact, one, found: web view sent to the trimmed term")
        << "button"
        << "Tarot"
        << "exact"
        << "  tar  " << QStringList{"Tarot", "tarot card"} << "navigate:tar"
        << "kept";
    QTest::newRow("enter, exact, one, found") << "enter"
                                              << "Tarot"
                                              << "exact"
                                              << "TAR" << QStringList{"Tarot", "tarot card"} << "shown"
                                              << "hidden";
}

void TestLookup::triggerTable() {
    QFETCH(QString, trigger);
    QFETCH(QString, scope);
    QFETCH(QString, mode);
    QFETCH(QString, typed);
    QFETCH(QStringList, expectedKeys);
    QFETCH(QString, entry);
    QFETCH(QString, browser);

    openWindow();
    choose(scope);
    setMode(mode);
    txtKey(m_window)->setText(typed);
    QCOMPARE(keys(), kAll);
    // A browser window from an earlier web search lies in front of the entry view.
    m_app->openBrowserWindow(txtKey(m_window)->text());
    QPointer<BrowserWindow> before = m_app->existingBrowserWindow();
    m_window->clientArea()->setActiveSubWindow(before);
    QVERIFY(before->isVisible());
    lstKeys(m_window)->setFocus();
    RecordingWebView *wb = entryWebView();
    wb->calls.clear();
    takeMessages();

    run(trigger);

    QCOMPARE(keys(), expectedKeys);
    QVERIFY(takeMessages().isEmpty());
    QCOMPARE(txtKey(m_window)->text(), typed);
    QCOMPARE(cboNames(m_window)->currentText(), scope);

    QMdiSubWindow *current = m_window->clientArea()->currentSubWindow();
    if (entry == "shown") {
        QVERIFY(wb->calls.isEmpty());
        QCOMPARE(current, m_app->existingEntryView());
        QVERIFY(m_app->existingEntryView()->isVisible());
    } else {
        QCOMPARE(wb->calls, QStringList{entry});
    }

    QCOMPARE(m_app->existingBrowserWindow(), before.data());
    QCOMPARE(before->isVisible(), browser == "kept");
    if (browser == "kept")
        QCOMPARE(current, before.data());
}

// ---- Dictionary selection ---------------------------------------------------------------------

// What choosing lists or tells for each dictionary and failure is the commands' table; the
// user's choice in the list replaces the key list and leaves the keyword box alone.
void TestLookup::choosingADictionaryListsItsKeys() {
    openWindow();
    // A narrowed list, to see whether it is replaced.
    txtKey(m_window)->setText("tar");
    choose("Tarot");
    run("enter");
    QCOMPARE(keys(), QStringList({"Tarot", "tarot card"}));
    takeMessages();

    chooseByUser("Runes");

    QCOMPARE(keys(), kRunes);
    QVERIFY(takeMessages().isEmpty());
    QCOMPARE(txtKey(m_window)->text(), QString("tar"));
}

void TestLookup::allStopsAtTheFirstMissingDictionary() {
    // The third dictionary cannot be read either: a second message would show it was visited.
    writeDamaged(m_dir->path(), "Psychic");
    QVERIFY(QFile::remove(store::DictionaryPath(m_dir->path(), "Runes")));
    openWindow();
    choose("Tarot");
    chooseByUser("Tarot");
    QCOMPARE(keys(), kTarot);

    chooseByUser("All");

    QCOMPARE(keys(), kTarot);
    QCOMPARE(takeMessages(), QStringList{missingText("runes")});
}

// ---- Key-list reset ---------------------------------------------------------------------------

void TestLookup::resetOnEmptyKeyword_data() {
    QTest::addColumn<QStringList>("edits"); // texts the box takes one after the other
    QTest::addColumn<int>("refills");
    QTest::newRow("last character deleted") << QStringList{"t", ""} << 1;
    QTest::newRow("a space typed into an empty box") << QStringList{" "} << 1;
    QTest::newRow("three spaces deleted one by one") << QStringList{"   ", "  ", " ", ""} << 4;
    QTest::newRow("a letter typed") << QStringList{"t", "ta"} << 0;
    QTest::newRow("letters after spaces") << QStringList{"  t"} << 0;
}

void TestLookup::resetOnEmptyKeyword() {
    QFETCH(QStringList, edits);
    QFETCH(int, refills);

    openWindow();
    // One dictionary chosen and its search narrowed the list; a reset lists every dictionary.
    choose("Runes");
    txtKey(m_window)->setText("fe");
    run("enter");
    QCOMPARE(keys(), QStringList{"Fehu"});

    int resets = 0;
    connect(lstKeys(m_window)->model(), &QAbstractItemModel::modelReset, this, [&] { ++resets; });
    for (const QString &text : edits)
        txtKey(m_window)->setText(text);

    QCOMPARE(resets, refills);
    QCOMPARE(keys(), refills > 0 ? kAll : QStringList{"Fehu"});
    QCOMPARE(cboNames(m_window)->currentText(), QString("Runes"));
    QVERIFY(takeMessages().isEmpty());
}

void TestLookup::resetReportsADamagedDictionaryAndGoesOn() {
    openWindow();
    writeDamaged(m_dir->path(), "Runes");
    txtKey(m_window)->setText("t");

    txtKey(m_window)->clear();

    QCOMPARE(keys(), kTarot + kPsychic);
    const QStringList shown = takeMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("16:runes Dictionary cannot be read\r"), qPrintable(shown.first()));
}

void TestLookup::resetTellsManyDamagedDictionariesOnce() {
    // As many dictionaries as the list offers.
    QVector<std::optional<QString>> names{QString("Tarot")};
    for (int i = 0; i < 999; ++i) {
        names << QString("Broken %1").arg(i);
        writeDamaged(m_dir->path(), names.constLast().value());
    }
    fixtures::writeCatalogue(m_dir->path(), names);
    openWindow();
    txtKey(m_window)->setText("t");

    txtKey(m_window)->clear();

    QCOMPARE(keys(), kTarot);
    const QStringList shown = takeMessages();
    QCOMPARE(shown.size(), 1);
    const QStringList lines = shown.first().split('\r');
    QCOMPARE(lines.first(), QString("16:999 Dictionaries cannot be read"));
    QVERIFY2(lines.at(1).startsWith("broken 0.dll: "), qPrintable(shown.first()));
    QVERIFY2(lines.contains("... and 994 more."), qPrintable(shown.first()));
}

// Names that would lead out of the folder, or to the catalogue itself, are never opened, and the
// user hears of them once, when the lists are loaded.
void TestLookup::unusableCatalogueNamesAreNeverOpened() {
    const QString outside = m_dir->path() + "/outside";
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(m_dir->path() + "/program"));
    const QString program = m_dir->path() + "/program";
    fixtures::writeDictionary(outside, "Secret", {"Hidden key"});
    fixtures::writeDictionary(program, "Tarot", kTarot);
    fixtures::writeCatalogue(program, {QString("Tarot"), QString("../outside/secret"), QString("Divination "),
                                       QString(" Tarot"), QString("ALL")});
    m_app = std::make_unique<shell::AppShell>(m_platform->platform(), program);
    m_window = m_app->mainWindow();
    QVERIFY(m_window->waitForLists());

    QCOMPARE(keys(), kTarot);
    QCOMPARE(cboNames(m_window)->count(), 2);
    const QStringList shown = takeMessages();
    QCOMPARE(shown.size(), 1);
    const QStringList lines = shown.first().split('\r');
    QCOMPARE(
        lines.first(),
        QString("16:The dictionary catalogue names 4 dictionaries that cannot be used; they are left out:"));
    QVERIFY2(lines.at(1).startsWith("\"../outside/secret\": "), qPrintable(shown.first()));

    run("choose All");
    QCOMPARE(keys(), kTarot);
    QCOMPARE(takeMessages(), QStringList());
}

// ---- Failing dictionary files -----------------------------------------------------------------

// A search that stops at a dictionary it cannot read leaves the window as it was: the key list,
// its selection's keyword, the pending address, the entry view and the browser window. Which
// triggers stop, and where, is the commands' table.
void TestLookup::damagedDictionaryLeavesTheListAsItWas() {
    openWindow();
    // The last dictionary is damaged after start-up: the scan of the others has already matched.
    writeDamaged(m_dir->path(), "Psychic");
    txtKey(m_window)->setText("ta");
    choose("Tarot");
    run("enter");
    const QStringList before = keys();
    QCOMPARE(before, QStringList({"Tarot", "tarot card"}));
    selectKey("tarot card");
    choose("All");
    setMode("exact");
    m_app->state().storeKeyword("earlier");
    entryWebView()->calls.clear();
    m_app->openBrowserWindow(txtKey(m_window)->text());
    QPointer<BrowserWindow> browser = m_app->existingBrowserWindow();
    takeMessages();

    run("button");

    QCOMPARE(keys(), before);
    const QStringList shown = takeMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("16:psychic Dictionary cannot be read\rpsychic.dll: "),
             qPrintable(shown.first()));
    QCOMPARE(txtKey(m_window)->text(), QString("ta"));
    QCOMPARE(cboNames(m_window)->currentText(), QString("All"));
    QCOMPARE(m_app->state().pendingAddress(), QString("earlier"));
    QVERIFY(entryWebView()->calls.isEmpty());
    QVERIFY(browser && browser->isVisible());
}

// ---- Entry display ----------------------------------------------------------------------------

// Display and the double click show an entry only when the key list holds keys (the commands'
// table has the cases): the window gives the command its list as it is on screen.
void TestLookup::emptyKeyListIsReadFromTheWindow() {
    openWindow();
    // A search that found nothing leaves the list empty.
    txtKey(m_window)->setText("zzz");
    run("enter");
    QCOMPARE(keys(), QStringList());
    choose("All");
    txtKey(m_window)->setText("The FOOL");
    entryWebView()->calls.clear();
    takeMessages();
    lstKeys(m_window)->setFocus();

    run("display");

    QCOMPARE(takeMessages(), QStringList{kNotFound});
    QVERIFY(entryWebView()->calls.isEmpty());
    // The message asks for another keyword: the box has the focus after it.
    if (QApplication::activeWindow() == m_window)
        QCOMPARE(QApplication::focusWidget(), txtKey(m_window));
}

void TestLookup::selectedKeyCopiedWhileTypedKeywordIsLookedUp() {
    openWindow();
    chooseByUser("Tarot");
    QCOMPARE(keys(), kTarot);
    selectKey("Star");
    txtKey(m_window)->setText("the fool");
    entryWebView()->calls.clear();

    run("display");

    QCOMPARE(txtKey(m_window)->text(), QString("Star"));
    QCOMPARE(entryWebView()->calls, QStringList{"navigate:" + link("Tarot", "The Fool")});
    QCOMPARE(keys(), kTarot);
    QVERIFY(takeMessages().isEmpty());
}

void TestLookup::clickAndDoubleClickShowTheClickedKey() {
    openWindow();
    chooseByUser("Runes");
    txtKey(m_window)->setText("something typed");
    QTableView *list = lstKeys(m_window);
    list->scrollToTop();
    const QRect uruz = list->visualRect(lstKeys(m_window)->model()->index(1, 0));
    QVERIFY(uruz.isValid());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, uruz.center());
    QCOMPARE(txtKey(m_window)->text(), QString("Uruz"));
    QVERIFY(takeMessages().isEmpty());

    const QRect fehu = list->visualRect(lstKeys(m_window)->model()->index(0, 0));
    entryWebView()->calls.clear();
    // A double click: the first click of it has already copied the key into the box.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fehu.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, fehu.center());
    QCOMPARE(txtKey(m_window)->text(), QString("Fehu"));
    QCOMPARE(entryWebView()->calls.last(), "navigate:" + link("Runes", "Fehu"));
    QCOMPARE(m_window->clientArea()->currentSubWindow(), m_app->existingEntryView());
}

void TestLookup::webSearchIsNamedAfterTheEngine_data() {
    QTest::addColumn<QString>("addressTemplate");
    QTest::addColumn<QString>("caption"); // the option's, and the browser window's Search
    QTest::addColumn<QString>("notFound");
    const QString tail = QStringLiteral("\rOr write to us so that we can add the term in our dictionary");
    QTest::newRow("Google, as ever") << "https://www.google.com/search?q=%s"
                                     << "Google Search" << kNotFound;
    QTest::newRow("DuckDuckGo") << "https://duckduckgo.com/?q=%s"
                                << "DuckDuckGo Search"
                                << "64:Keyword not found - Please search in DuckDuckGo" + tail;
    QTest::newRow("the user's own") << "https://search.test/find?s=%s"
                                    << "Web Search"
                                    << "64:Keyword not found - Please search on the web" + tail;
}

void TestLookup::webSearchIsNamedAfterTheEngine() {
    QFETCH(QString, addressTemplate);
    QFETCH(QString, caption);
    QFETCH(QString, notFound);
    openWindow();
    session::Addresses addresses = m_app->addresses();
    addresses.searchTemplate = addressTemplate;
    m_app->setAddresses(addresses);
    m_window->applySearchEngine();
    QCOMPARE(optGoogle(m_window)->text(), caption);

    // Nothing listed: the message points to the chosen engine.
    txtKey(m_window)->setText("zzz");
    run("enter");
    choose("All");
    txtKey(m_window)->setText("The FOOL");
    takeMessages();
    run("display");
    QCOMPARE(takeMessages(), QStringList{notFound});

    setMode("google");
    txtKey(m_window)->setText("tarot");
    run("button");
    BrowserWindow *browser = m_app->existingBrowserWindow();
    QVERIFY(browser);
    auto *search = browser->findChild<QAction *>(QStringLiteral("tbToolBar_Search"));
    QVERIFY(search);
    QCOMPARE(search->toolTip(), caption);
}

void TestLookup::displayWithWebSearchOpensTheBrowser() {
    openWindow();
    setMode("google");
    txtKey(m_window)->setText("");
    m_app->openBrowserWindow(txtKey(m_window)->text());
    QPointer<BrowserWindow> first = m_app->existingBrowserWindow();
    const QString pending = m_app->state().pendingAddress();

    run("display");

    QVERIFY(first.isNull());
    QVERIFY(m_app->existingBrowserWindow() && m_app->existingBrowserWindow()->isVisible());
    QCOMPARE(m_app->state().pendingAddress(), pending);
    QVERIFY(takeMessages().isEmpty());
}

void TestLookup::closedEntryViewIsRecreatedBeforeNavigation_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("calls"); // of the new entry view's web view
    QTest::addColumn<bool>("current");      // the new entry view is the current child window

    const QString fool = "navigate:" + link("Tarot", "The Fool");
    // The start behaviour opens the pending address first, then the command navigates.
    QTest::newRow("display") << "display"
                             << "All"
                             << "the fool" << QStringList{fool, fool} << true;
    QTest::newRow("double click") << "double click"
                                  << "Tarot"
                                  << "The Fool" << QStringList{fool, fool} << true;
    QTest::newRow("search button, one dictionary")
        << "button"
        << "Tarot"
        << "the" << QStringList{"navigate:<home>", "navigate:the"} << false;
}

void TestLookup::closedEntryViewIsRecreatedBeforeNavigation() {
    QFETCH(QString, trigger);
    QFETCH(QString, scope);
    QFETCH(QString, typed);
    QFETCH(QStringList, calls);
    QFETCH(bool, current);

    openWindow();
    choose(scope);
    txtKey(m_window)->setText(typed);
    closeEntryView();
    const int viewsBefore = m_platform->webViews.views.size();

    run(trigger);

    EntryView *view = m_app->existingEntryView();
    QVERIFY(view);
    QCOMPARE(m_platform->webViews.views.size(), viewsBefore + 1);
    QStringList expected = calls;
    expected.replaceInStrings("<home>", m_app->addresses().home);
    QCOMPARE(entryWebView()->calls, expected);
    // Online, the start behaviour emptied the pending address.
    QCOMPARE(m_app->state().pendingAddress(), QString());
    if (current)
        QCOMPARE(m_window->clientArea()->currentSubWindow(), view);
    QVERIFY(takeMessages().isEmpty());
}

void TestLookup::pendingAddressAfterWildcardSearch_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("closeFirst");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("pending");
    QTest::newRow("open entry view keeps it") << true << false << QStringList{} << "tar ";
    QTest::newRow("re-created online: opened, then emptied")
        << true << true << QStringList{"navigate:tar "} << "";
    QTest::newRow("re-created offline: kept") << false << true << QStringList{} << "tar ";
}

void TestLookup::pendingAddressAfterWildcardSearch() {
    QFETCH(bool, online);
    QFETCH(bool, closeFirst);
    QFETCH(QStringList, calls);
    QFETCH(QString, pending);

    openWindow();
    m_app->state().setOnlineState(online ? session::OnlineState::Online : session::OnlineState::Offline);
    setMode("wildcard");
    // The comparison text keeps the trailing space and loses the star.
    txtKey(m_window)->setText("TA*R ");
    if (closeFirst)
        closeEntryView();

    run("button");

    QCOMPARE(keys(), QStringList{"tar pit"});
    QCOMPARE(m_app->state().pendingAddress(), pending);
    if (closeFirst)
        QCOMPARE(entryWebView()->calls, calls);
    QVERIFY(m_app->existingEntryView()->isVisible());
    QCOMPARE(m_app->existingEntryView()->lblCaption()->isVisibleTo(m_app->existingEntryView()), !online);
}

void TestLookup::scriptLinkShowsAPlainNotice() {
    const QString script = QStringLiteral("javascript:alert('<b>x</b>')");
    fixtures::writeDictionary(m_dir->path(), "Psychic", {"Evil <b>key</b>"}, {script});
    openWindow();
    QCOMPARE(keys(), kTarot + kRunes + QStringList{"Evil <b>key</b>"});
    txtKey(m_window)->setText("evil <B>KEY</b>");

    run("display");

    EntryView *view = m_app->existingEntryView();
    QCOMPARE(entryWebView()->calls.last(), "refused:" + script);
    QVERIFY(view->lblRefused()->isVisibleTo(view));
    QCOMPARE(view->lblRefused()->textFormat(), Qt::PlainText);
    QVERIFY(view->lblRefused()->text().contains(script));
}

void TestLookup::optionClickMovesTheCaret() {
    openWindow();
    txtKey(m_window)->setText("tar");
    run("enter");
    const QStringList before = keys();
    lstKeys(m_window)->setFocus();
    for (QRadioButton *option : {optWildCard(m_window), optGoogle(m_window), optExact(m_window)}) {
        QTest::mouseClick(option, Qt::LeftButton);
        QVERIFY(option->isChecked());
        QCOMPARE(keys(), before);
        if (QApplication::activeWindow() == m_window)
            QTRY_COMPARE(QApplication::focusWidget(), txtKey(m_window));
        lstKeys(m_window)->setFocus();
    }
    QVERIFY(takeMessages().isEmpty());
}

// "List matches as you type": with it on, the user's typing lists the matches once the keys
// typed together are in, and tells nothing; with it off, typing lists nothing, as before.
void TestLookup::typingListsMatchesWhenChosen_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("then"); // "", or a command run before the listing's turn
    QTest::addColumn<QStringList>("expectedKeys");
    QTest::addColumn<int>("listings"); // model resets after the typing

    QTest::newRow("off: nothing changes") << false << "All"
                                          << "exact"
                                          << "tar"
                                          << "" << kAll << 0;
    QTest::newRow("on, All, exact: one listing for three keys")
        << true << "All"
        << "exact"
        << "tar"
        << "" << QStringList{"Tarot", "tarot card", "Tarot rune", "Tarot", "tar pit"} << 1;
    QTest::newRow("on, Enter before the listing's turn: Enter's list stands")
        << true << "Runes"
        << "exact"
        << "u"
        << "enter" << QStringList{"Uruz"} << 1;
}

void TestLookup::typingListsMatchesWhenChosen() {
    QFETCH(bool, on);
    QFETCH(QString, scope);
    QFETCH(QString, mode);
    QFETCH(QString, typed);
    QFETCH(QString, then);
    QFETCH(QStringList, expectedKeys);
    QFETCH(int, listings);

    openWindow();
    m_window->setListMatchesAsYouType(on);
    choose(scope);
    setMode(mode);
    const QString pending = m_app->state().pendingAddress();
    entryWebView()->calls.clear();
    QSignalSpy resets(lstKeys(m_window)->model(), &QAbstractItemModel::modelReset);

    QTest::keyClicks(txtKey(m_window), typed);
    if (!then.isEmpty())
        run(then);
    QTest::qWait(20);

    QCOMPARE(txtKey(m_window)->text(), typed);
    QCOMPARE(keys(), expectedKeys);
    QCOMPARE(resets.size(), listings);
    QVERIFY(takeMessages().isEmpty());
    if (then.isEmpty()) {
        QCOMPARE(m_app->state().pendingAddress(), pending);
        QVERIFY(entryWebView()->calls.isEmpty());
    }
}

// A key clicked in the list, or copied into the box by Display, is no typing: the list stays.
void TestLookup::onlyTheUsersEditsListMatches() {
    openWindow();
    m_window->setListMatchesAsYouType(true);
    chooseByUser("Tarot");
    QCOMPARE(keys(), kTarot);
    QSignalSpy resets(lstKeys(m_window)->model(), &QAbstractItemModel::modelReset);
    QTableView *list = lstKeys(m_window);
    const QRect star = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, star.center());
    QCOMPARE(txtKey(m_window)->text(), QString("Star"));
    QTest::qWait(20);
    QCOMPARE(keys(), kTarot);

    txtKey(m_window)->setText("the fool");
    run("display");
    QCOMPARE(txtKey(m_window)->text(), QString("Star"));
    QTest::qWait(20);
    QCOMPARE(keys(), kTarot);
    QCOMPARE(resets.size(), 0);

    // Turned off while a listing waits: it never comes.
    QTest::keyClick(txtKey(m_window), Qt::Key_Backspace);
    m_window->setListMatchesAsYouType(false);
    QTest::qWait(20);
    QCOMPARE(keys(), kTarot);
    QCOMPARE(resets.size(), 0);
}

// ---- Keys kept between commands ---------------------------------------------------------------

void TestLookup::keyListAgreesWithAFreshRead_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("typed");

    struct Command {
        const char *name;
        const char *trigger;
        const char *mode;
        const char *typed;
    };
    const Command commands[] = {
        {"choose All", "choose All", "exact", "x"}, {"empty box", "empty box", "exact", ""},
        {"search, exact", "button", "exact", "u"},  {"search, wildcard", "enter", "wildcard", "r"},
        {"display", "display", "exact", "uruz"},
    };
    for (const char *change :
         {"unchanged", "replaced by another", "touched, same size", "removed", "damaged, same size"}) {
        for (const Command &command : commands) {
            QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(change, command.name)))
                << QString(change) << QString(command.trigger) << QString(command.mode)
                << QString(command.typed);
        }
    }
}

// Runes changes behind the program's back once every dictionary's keys are kept: the window then
// lists and tells exactly what the same command gives on a fresh read of the files.
void TestLookup::keyListAgreesWithAFreshRead() {
    QFETCH(QString, change);
    QFETCH(QString, trigger);
    QFETCH(QString, mode);
    QFETCH(QString, typed);

    openWindow();
    // The files were written a moment ago: kept at once, so that the stamps alone must tell.
    m_window->keyCache().setSettleNanoseconds(0);
    chooseByUser("All");
    QCOMPARE(m_window->keyCache().size(), 3);
    QCOMPARE(keys(), kAll);

    const QString runes = store::DictionaryPath(m_dir->path(), "Runes");
    const qint64 size = QFileInfo(runes).size();
    if (change == "replaced by another") {
        fixtures::writeDictionary(m_dir->path(), "Runes", {"Fehu", "Uruy", "Tarot runs"});
    } else if (change == "touched, same size") {
        QFile file(runes);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    } else if (change == "removed") {
        QVERIFY(QFile::remove(runes));
    } else if (change == "damaged, same size") {
        QFile file(runes);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(QByteArray(int(size), 'x')), size);
    }

    lookup::CommandInput fresh;
    fresh.programDir = m_dir->path();
    fresh.dictionaries = QStringList{"Tarot", "Runes", "Psychic"};
    fresh.scope = QStringLiteral("All");
    fresh.mode = mode == "wildcard" ? lookup::SearchMode::WildCard : lookup::SearchMode::Exact;
    fresh.term = typed;
    fresh.listedKeys = int(kAll.size());
    const lookup::CommandResult expected = trigger == "choose All"  ? lookup::ChooseDictionary(fresh)
                                           : trigger == "empty box" ? lookup::KeywordChanged(fresh)
                                           : trigger == "button"    ? lookup::Search(fresh)
                                           : trigger == "enter"     ? lookup::PressEnter(fresh)
                                                                    : lookup::Display(fresh);
    QStringList expectedMessages;
    for (const lookup::Message &message : expected.messages)
        expectedMessages << QString::number(int(message.style)) + ':' + message.text;

    setMode(mode);
    txtKey(m_window)->setText(typed);
    takeMessages();
    run(trigger);
    QCOMPARE(keys(), expected.keys ? expected.keys->toStringList() : kAll);
    QCOMPARE(takeMessages(), expectedMessages);
}

QTEST_MAIN(TestLookup)
#include "tst_lookup.moc"
