// SPDX-License-Identifier: GPL-3.0-or-later
// The program from the keyboard: where the focus starts, the window's keys, the entry view's zoom,
// and the access keys and shortcuts of every window, none of which may do two things at once.

#include "controls.h"
#include "doubles.h"
#include "fixtures.h"

#include "dialogs/aboutwindow.h"
#include "dialogs/exitwindow.h"
#include "dialogs/historywindow.h"
#include "dialogs/preferenceswindow.h"
#include "mainwindow/mainwindow.h"
#include "session/preferences.h"
#include "session/searchengine.h"
#include "shell/appshell.h"
#include "update/progresswindow.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using controls::lstKeys;
using controls::txtKey;
using doubles::RecordingWebView;
using doubles::TestPlatform;
using mainwindow::MainWindow;

namespace {

// One key of a window and what it belongs to.
struct Binding {
    // The key as parsed, so an access key from a caption and a shortcut typed as text compare
    // equal when they name the same press.
    QKeySequence key;
    // The object the key belongs to; clashesIn compares these pointers, so two keys that belong to
    // one object are never reported as a clash.
    const QObject *source;
    // Text printed in a clash message, built by describe.
    QString owner;
    // Where the key acts: the whole window, or a widget and its children.
    const QWidget *scope = nullptr;
};

// Two scopes meet when they are the same widget or one contains the other. A key whose scope is
// the top window therefore meets every other key, while keys held by two sibling widgets do not.
// Both pointers must be set, which every Binding built in this file does.
bool overlap(const QWidget *a, const QWidget *b) {
    return a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
}

// Where a shortcut of `context` carried by `carrier` acts inside `top`.
const QWidget *scopeOf(Qt::ShortcutContext context, const QWidget *carrier, const QWidget *top) {
    // Only the two widget contexts narrow a key to the widget that carries it. Window and
    // application shortcuts both map to `top`, so they are compared with everything in the window.
    return context == Qt::WidgetShortcut || context == Qt::WidgetWithChildrenShortcut ? carrier : top;
}

// Gives, for example, `QPushButton "&Search" (cmdSearch)`, which is the form the expected clash
// strings in noKeyDoesTwoThings_data spell out.
QString describe(const QObject *object, const QString &text) {
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(object->metaObject()->className()), text, object->objectName());
}

void addMnemonic(QList<Binding> &keys, const QObject *source, const QString &text, const QWidget *top) {
    // A caption such as "&Search" gives Alt+S. A caption with no '&' marker gives an empty
    // sequence, which is skipped so that captions without an access key add nothing.
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty())
        keys.append({key, source, describe(source, text), top});
}

void addShortcuts(QList<Binding> &keys, const QAction *action, const QWidget *carrier, const QWidget *top) {
    // Adds one binding for each shortcut the action has, alternates included; an action with no
    // shortcut adds nothing. `carrier` is the widget the action was added to, and it matters only
    // for widget-context actions.
    for (const QKeySequence &key : action->shortcuts())
        keys.append({key, action, describe(action, action->text()),
                     scopeOf(action->shortcutContext(), carrier, top)});
}

// Two bindings of one key to different things, each named.
QStringList clashesIn(const QList<Binding> &keys) {
    QStringList clashes;
    // Each unordered pair is checked once, because j starts past i. The key collected first is
    // named first in the message. Three bindings of one key to three objects give three lines.
    for (int i = 0; i < keys.size(); ++i) {
        for (int j = i + 1; j < keys.size(); ++j) {
            if (keys[i].key == keys[j].key && keys[i].source != keys[j].source &&
                overlap(keys[i].scope, keys[j].scope)) {
                // PortableText keeps the message the same on every platform, e.g. "Ctrl+L: ... and
                // ...".
                clashes << QStringLiteral("%1: %2 and %3")
                               .arg(keys[i].key.toString(QKeySequence::PortableText), keys[i].owner,
                                    keys[j].owner);
            }
        }
    }
    return clashes;
}

// A menu's items answer their letters inside the menu only; their shortcuts act in the window.
void collectMenu(const QMenu *menu, const QWidget *top, QList<Binding> &window, QStringList &clashes) {
    // `items` is local to each menu, so an item's letter is compared only with the letters of its
    // own menu. Two menus, or a menu and its submenu, may reuse a letter.
    QList<Binding> items;
    for (QAction *action : menu->actions()) {
        // Hidden items and separators are skipped. Disabled items are still counted, since
        // isEnabled is not checked.
        if (!action->isVisible() || action->isSeparator())
            continue;
        // The scope is the menu itself. A submenu's title is one of these items, so its letter is
        // checked here against its siblings.
        addMnemonic(items, action, action->text(), menu);
        // Carrier and scope are both `top`, so every shortcut of a menu item is compared
        // window-wide, whatever its context.
        addShortcuts(window, action, top, top);
        // The submenu shares the window list and the clash list but gets its own item list through
        // the recursive call.
        if (action->menu())
            collectMenu(action->menu(), top, window, clashes);
    }
    // Each clash is prefixed with the menu's object name, so the message says which menu holds the
    // two letters.
    for (const QString &clash : clashesIn(items))
        clashes << menu->objectName() + QStringLiteral(" menu, ") + clash;
}

// Every clash of access keys and shortcuts in the top-level window `top`: the captions of its
// visible buttons, check boxes, option buttons, group boxes and labels with a buddy, the menu bar's
// titles, the shortcuts of the actions and of the QShortcuts its visible widgets carry. Two keys
// clash when one press could mean either: a key of one control alone only clashes with the keys
// of that control, its children and the window.
QStringList keyClashes(QWidget *top) {
    QList<Binding> window;
    QStringList clashes;
    // The search is recursive, so it reaches every descendant. `top` is put first so that actions
    // added to the window itself, as noKeyDoesTwoThings does, are also collected.
    QWidgetList widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : std::as_const(widgets)) {
        // Hidden widgets are skipped; `top` is always kept. Menus are left out here because the
        // items of menu-bar menus are reached through collectMenu below, where their letters count
        // only inside their menu.
        if ((w != top && !w->isVisibleTo(top)) || qobject_cast<QMenu *>(w))
            continue;
        // The else-if chain takes at most one caption per widget. A label counts only with a
        // buddy, because only then does its access key move the focus to another widget.
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            addMnemonic(window, button, button->text(), top);
        else if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy())
            addMnemonic(window, label, label->text(), top);
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            addMnemonic(window, group, group->title(), top);
        // The menu bar's titles are window-wide Alt keys. Their menus go to collectMenu.
        if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            for (QAction *title : bar->actions()) {
                if (!title->isVisible())
                    continue;
                addMnemonic(window, title, title->text(), top);
                if (title->menu())
                    collectMenu(title->menu(), top, window, clashes);
            }
        }
        // Any visible widget may carry actions. Passing `w` as the carrier keeps widget-context
        // actions local to it.
        for (QAction *action : w->actions())
            addShortcuts(window, action, w, top);
    }
    // QShortcut objects are found anywhere under `top`. A disabled shortcut cannot fire, so it is
    // skipped. A shortcut whose parent is not a widget, or is hidden, is skipped as well.
    for (QShortcut *shortcut : top->findChildren<QShortcut *>()) {
        const QWidget *owner = qobject_cast<QWidget *>(shortcut->parent());
        if (!shortcut->isEnabled() || !owner || (owner != top && !owner->isVisibleTo(top)))
            continue;
        // Each key of a shortcut is its own binding. With no caption to show, the key itself is
        // the text in the message.
        for (const QKeySequence &key : shortcut->keys())
            window.append({key, shortcut, describe(shortcut, key.toString(QKeySequence::PortableText)),
                           scopeOf(shortcut->context(), owner, top)});
    }
    // Clashes inside menus come first, then those found across the whole window.
    return clashes + clashesIn(window);
}

} // namespace

// Each test gets a fresh shell from init, over a temporary folder holding one dictionary, "Tarot",
// whose keys are ace, moon and star, on the test platform's doubles.
class TestKeyboard final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void focusStartsInTheKeywordBox();
    void keywordKeysSelectTheBox_data();
    void keywordKeysSelectTheBox();
    void pageKeysRunOnTheActiveView_data();
    void pageKeysRunOnTheActiveView();
    void pageKeysCreateNoEntryView();
    void enterOnAListedKeyShowsIt_data();
    void enterOnAListedKeyShowsIt();
    void altDDisplays();
    void f1OpensTheHelpPage();
    void closeKeyClosesTheChildWindowWithTheFocus();
    void zoomKeys();
    void zoomSurvivesARestart();
    void helpPageNamesEveryKey();
    void noKeyDoesTwoThings_data();
    void noKeyDoesTwoThings();

private:
    MainWindow *showMainWindow();
    RecordingWebView *entryWebView() const;
    QWidget *makeWindow(const QString &window, std::unique_ptr<QWidget> &owned);

    // Holds the catalogue and dictionary files that the shell reads.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Outlives each shell so that settings written through it survive a restart, as
    // zoomSurvivesARestart relies on.
    std::unique_ptr<TestPlatform> m_seams;
    std::unique_ptr<shell::AppShell> m_app;
};

void TestKeyboard::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The catalogue and the dictionary must exist before the shell is built, since the shell is
    // given the folder.
    fixtures::writeCatalogue(m_dir->path(), {QStringLiteral("Tarot")});
    fixtures::writeDictionary(m_dir->path(), QStringLiteral("Tarot"),
                              {QStringLiteral("ace"), QStringLiteral("moon"), QStringLiteral("star")});
    m_seams = std::make_unique<TestPlatform>();
    m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
    // Every test runs with the shell's state online.
    m_app->state().setOnlineState(session::OnlineState::Online);
}

void TestKeyboard::cleanup() {
    // Destroyed in reverse order of creation: the shell is built from the platform and the folder,
    // so it goes first.
    m_app.reset();
    m_seams.reset();
    m_dir.reset();
}

// The main window as the start-up shows it, with the entry view, active and its lists read.
MainWindow *TestKeyboard::showMainWindow() {
    m_app->showEntryView();
    MainWindow *window = m_app->mainWindow();
    window->activateWindow();
    // Failures here only warn and the window is returned anyway; the checks that follow in each
    // test are what fail.
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the main window did not become active");
    if (!window->waitForLists())
        qWarning("the main window's lists were not read");
    return window;
}

RecordingWebView *TestKeyboard::entryWebView() const {
    // Null when no entry view exists. qobject_cast also gives null if the view's web widget is not
    // a RecordingWebView.
    return m_app->existingEntryView() ? qobject_cast<RecordingWebView *>(m_app->existingEntryView()->WB())
                                      : nullptr;
}

void TestKeyboard::focusStartsInTheKeywordBox() {
    MainWindow *window = showMainWindow();
    // showMainWindow alone must leave the focus in the keyword box, with no setFocus call by the
    // test.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(txtKey(window)));
    // Typing goes straight into the box.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("mo"));
    QCOMPARE(txtKey(window)->text(), QStringLiteral("mo"));
}

void TestKeyboard::keywordKeysSelectTheBox_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("fromTheBox");
    // Both keys are tried from the list and from the box itself; from the box, the key must still
    // select the whole keyword.
    QTest::newRow("Ctrl+L from the list") << int(Qt::Key_L) << int(Qt::ControlModifier) << false;
    QTest::newRow("Alt+W from the list") << int(Qt::Key_W) << int(Qt::AltModifier) << false;
    QTest::newRow("Ctrl+L in the box") << int(Qt::Key_L) << int(Qt::ControlModifier) << true;
    QTest::newRow("Alt+W in the box") << int(Qt::Key_W) << int(Qt::AltModifier) << true;
}

void TestKeyboard::keywordKeysSelectTheBox() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, fromTheBox);
    MainWindow *window = showMainWindow();
    QLineEdit *box = txtKey(window);
    box->setText(QStringLiteral("tarot"));
    // Clears any selection, so that a full selection seen after the key press can only come from
    // the key.
    box->deselect();
    if (fromTheBox)
        box->setFocus();
    else
        lstKeys(window)->setFocus();
    // Sent to whatever has the focus, as a real press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));
    QCOMPARE(box->selectedText(), QStringLiteral("tarot"));
    // The next key typed replaces the keyword.
    QTest::keyClicks(box, QStringLiteral("m"));
    QCOMPARE(box->text(), QStringLiteral("m"));
}

void TestKeyboard::pageKeysRunOnTheActiveView_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("browserActive");
    QTest::addColumn<QString>("call");
    QTest::newRow("Alt+Left, entry view") << int(Qt::Key_Left) << int(Qt::AltModifier) << false << "goBack";
    QTest::newRow("Alt+Right, entry view")
        << int(Qt::Key_Right) << int(Qt::AltModifier) << false << "goForward";
    QTest::newRow("F5, entry view") << int(Qt::Key_F5) << 0 << false << "refresh";
    QTest::newRow("Escape, entry view") << int(Qt::Key_Escape) << 0 << false << "stop";
    QTest::newRow("Alt+Left, browser window")
        << int(Qt::Key_Left) << int(Qt::AltModifier) << true << "goBack";
    QTest::newRow("Alt+Right, browser window")
        << int(Qt::Key_Right) << int(Qt::AltModifier) << true << "goForward";
    QTest::newRow("F5, browser window") << int(Qt::Key_F5) << 0 << true << "refresh";
    QTest::newRow("Escape, browser window") << int(Qt::Key_Escape) << 0 << true << "stop";
}

void TestKeyboard::pageKeysRunOnTheActiveView() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, browserActive);
    QFETCH(QString, call);
    MainWindow *window = showMainWindow();
    RecordingWebView *entry = entryWebView();
    RecordingWebView *browser = nullptr;
    if (browserActive) {
        // Opening the browser records calls on its view. Making it the active MDI child is what
        // should route the page keys to it.
        m_app->openBrowserWindow(QStringLiteral("moon"));
        webview::BrowserWindow *browserWindow = m_app->existingBrowserWindow();
        QVERIFY(browserWindow);
        window->clientArea()->setActiveSubWindow(browserWindow);
        browser = qobject_cast<RecordingWebView *>(browserWindow->brwWebBrowser());
        browser->calls.clear();
    }
    // Cleared so that only the call made by the key press is left to compare.
    entry->calls.clear();
    // From the key list, away from the pages: the keys belong to the whole window.
    lstKeys(window)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (browserActive) {
        QCOMPARE(browser->calls, QStringList{call});
        // With the browser active, the entry view must get none of the key's calls.
        QVERIFY(entry->calls.isEmpty());
    } else {
        QCOMPARE(entry->calls, QStringList{call});
    }
}

void TestKeyboard::pageKeysCreateNoEntryView() {
    MainWindow *window = showMainWindow();
    QPointer<webview::EntryView> view = m_app->existingEntryView();
    // The view is deleted after closing, so the QPointer is polled until it turns null.
    view->close();
    QTRY_VERIFY(view.isNull());
    // Counts the web views the doubles have made so far; the two keys must not add one.
    const int made = m_seams->webViews.views.size();
    txtKey(window)->setFocus();
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_F5})
        QTest::keyClick(QApplication::focusWidget(), key);
    // Stopping a page that is not there opens none.
    QVERIFY(!m_app->existingEntryView());
    QCOMPARE(m_seams->webViews.views.size(), made);
}

void TestKeyboard::enterOnAListedKeyShowsIt_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("double click") << "double click";
    QTest::newRow("Return") << "Return";
    QTest::newRow("keypad Enter") << "Enter";
}

void TestKeyboard::enterOnAListedKeyShowsIt() {
    QFETCH(QString, how);
    MainWindow *window = showMainWindow();
    QTableView *list = lstKeys(window);
    // The three keys written by init.
    QCOMPARE(list->model()->rowCount(), 3);
    RecordingWebView *entry = entryWebView();
    entry->calls.clear();
    // Row 1 is "moon", between "ace" and "star".
    const QModelIndex moon = list->model()->index(1, 0);
    if (how == "double click") {
        const QPoint centre = list->visualRect(moon).center();
        // A single click first makes "moon" the current row before the double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    } else {
        // Down the list with the arrow keys, as a keyboard user gets there.
        list->setFocus();
        // Starting from row 0, one Down press lands on "moon", which the next line checks.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex(), moon);
        // Keypad Enter is sent with KeypadModifier, as the keypad delivers it, so that case is
        // told apart from Return.
        QTest::keyClick(list, how == "Return" ? Qt::Key_Return : Qt::Key_Enter,
                        how == "Return" ? Qt::NoModifier : Qt::KeypadModifier);
    }
    // Polled, since the navigation may arrive after the key press returns. The expected address is
    // the last call made.
    QTRY_VERIFY(!entry->calls.isEmpty());
    QCOMPARE(entry->calls.last(), QStringLiteral("navigate:https://example.test/tarot/moon"));
    QCOMPARE(txtKey(window)->text(), QStringLiteral("moon"));
    // Showing a listed key must raise no message.
    QVERIFY(m_seams->messages.shown.isEmpty());
}

void TestKeyboard::altDDisplays() {
    MainWindow *window = showMainWindow();
    RecordingWebView *entry = entryWebView();
    entry->calls.clear();
    txtKey(window)->setText(QStringLiteral("star"));
    // The focus is still in the keyword box, where showMainWindow left it, so Alt+D acts on the
    // typed "star".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(!entry->calls.isEmpty());
    QCOMPARE(entry->calls.last(), QStringLiteral("navigate:https://example.test/tarot/star"));
    // Not the donation page: that has keys of its own.
    QVERIFY(m_seams->urls.opened.isEmpty());
}

void TestKeyboard::f1OpensTheHelpPage() {
    showMainWindow();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    // The address is compared as QUrl writes it, which is how the URL double records what was
    // opened.
    QCOMPARE(m_seams->urls.opened, QStringList{QUrl(m_app->addresses().onlineHelp).toString()});
}

void TestKeyboard::closeKeyClosesTheChildWindowWithTheFocus() {
    showMainWindow();
    m_app->openBrowserWindow(QStringLiteral("moon"));
    QPointer<webview::BrowserWindow> browser = m_app->existingBrowserWindow();
    QVERIFY(browser);
    // The focus sits in a widget inside the browser child, so Ctrl+F4 must reach the child window
    // from there.
    browser->cboAddress()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    // The test passes whether the child is deleted or only hidden.
    QTRY_VERIFY(browser.isNull() || !browser->isVisible());
    QVERIFY(m_app->existingEntryView() && m_app->existingEntryView()->isVisible());
}

void TestKeyboard::zoomKeys() {
    MainWindow *window = showMainWindow();
    RecordingWebView *entry = entryWebView();
    QCOMPARE(entry->zoom, 1.0);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double zoom;
    };
    // Traced from 1.0: Ctrl++ gives 1.1, Ctrl+= gives 1.25, three Ctrl+- presses give 1.1, 1.0 and
    // 0.9, and Ctrl+0 resets to 1.0. Ctrl+= acts as Ctrl++.
    const Step steps[] = {
        {Qt::Key_Plus, Qt::ControlModifier, 1.1},  {Qt::Key_Equal, Qt::ControlModifier, 1.25},
        {Qt::Key_Minus, Qt::ControlModifier, 1.1}, {Qt::Key_Minus, Qt::ControlModifier, 1.0},
        {Qt::Key_Minus, Qt::ControlModifier, 0.9}, {Qt::Key_0, Qt::ControlModifier, 1.0}};
    txtKey(window)->setFocus();
    for (const Step &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        QCOMPARE(entry->zoom, step.zoom);
        // The shell's remembered zoom follows the view after every step.
        QCOMPARE(m_app->entryZoom(), step.zoom);
    }
    // The box took none of the keys as text.
    QCOMPARE(txtKey(window)->text(), QString());
}

void TestKeyboard::zoomSurvivesARestart() {
    MainWindow *window = showMainWindow();
    txtKey(window)->setFocus();
    // From 1.0, three presses step through 1.1 and 1.25 to 1.5.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(entryWebView()->zoom, 1.5);

    // A new start on the same settings: the new entry view comes up zoomed.
    m_app.reset();
    m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
    m_app->state().setOnlineState(session::OnlineState::Online);
    QCOMPARE(m_app->entryZoom(), 1.5);
    m_app->showEntryView();
    QCOMPARE(entryWebView()->zoom, 1.5);
}

void TestKeyboard::helpPageNamesEveryKey() {
    MainWindow *window = showMainWindow();
    // The folder comes from a build-time string macro, joined to the file name by literal
    // concatenation.
    QFile page(QStringLiteral(AUGURDEX_PAGES_SOURCE "/augurdex-help.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(page.readAll());
    QStringList missing;
    // Covers every QAction under the main window, including menu items and hidden actions.
    for (const QAction *action : window->findChildren<QAction *>()) {
        for (const QKeySequence &key : action->shortcuts()) {
            // Ctrl+L must appear as <kbd>Ctrl+L</kbd>, written in the same portable form.
            const QString shown =
                QStringLiteral("<kbd>%1</kbd>").arg(key.toString(QKeySequence::PortableText));
            if (!help.contains(shown))
                missing << shown + QStringLiteral(" (") + action->text() + QLatin1Char(')');
        }
    }
    // Every missing key is listed in one failure message.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// ---- Access keys and shortcuts ------------------------------------------------------------------

QWidget *TestKeyboard::makeWindow(const QString &window, std::unique_ptr<QWidget> &owned) {
    // The names are the `window` column of noKeyDoesTwoThings_data. With ", browser" the browser
    // child is opened too, and the MDI main window is still the one inspected.
    if (window.startsWith(QLatin1String("main window"))) {
        MainWindow *mdi = showMainWindow();
        if (window.contains(QLatin1String("browser")))
            m_app->openBrowserWindow(QStringLiteral("moon"));
        return mdi;
    }
    if (window == "exit") {
        m_app->showExitWindow();
        // The shell shows the exit window but returns nothing, so it is found among the visible
        // top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<dialogs::ExitWindow *>(w) && w->isVisible())
                return w;
        }
        return nullptr;
    }
    if (window.startsWith(QLatin1String("History"))) {
        showMainWindow();
        // The flag chooses the Favourites list over the History list.
        m_app->showHistoryWindow(window.contains(QLatin1String("Favourites")));
        return m_app->existingHistoryWindow();
    }
    // These windows are built by the test, not the shell, and `owned` deletes them when the test
    // ends. An unknown name leaves `owned` empty, so null is returned and QVERIFY(top) fails.
    if (window == "About")
        owned = std::make_unique<dialogs::AboutWindow>(m_seams->urls, m_app->addresses(), m_dir->path());
    else if (window == "Preferences")
        owned = std::make_unique<dialogs::PreferencesWindow>(m_seams->messages,
                                                             session::LoadPreferences(m_seams->settings));
    else if (window == "update progress")
        owned = std::make_unique<update::ProgressWindow>(m_seams->clock);
    if (owned)
        owned->show();
    return owned.get();
}

void TestKeyboard::noKeyDoesTwoThings_data() {
    QTest::addColumn<QString>("window");
    // A button added with this caption, to show that a clash is found and named.
    QTest::addColumn<QString>("addedCaption");
    QTest::addColumn<QString>("clash");
    QTest::newRow("main window with the entry view") << "main window" << QString() << QString();
    QTest::newRow("main window with the browser window") << "main window, browser" << QString() << QString();
    QTest::newRow("About") << "About" << QString() << QString();
    QTest::newRow("exit") << "exit" << QString() << QString();
    QTest::newRow("Preferences") << "Preferences" << QString() << QString();
    QTest::newRow("update progress") << "update progress" << QString() << QString();
    QTest::newRow("History, its History list") << "History" << QString() << QString();
    QTest::newRow("History, its Favourites list") << "History, Favourites" << QString() << QString();
    // Two rows add a clash on purpose, proving that one is found and showing the exact text it is
    // reported with.
    QTest::newRow("a second &Search") << "main window"
                                      << "&Search"
                                      << "Alt+S: QPushButton \"&Search\" (cmdSearch) and QPushButton "
                                         "\"&Search\" (added)";
    QTest::newRow("a second Ctrl+L") << "main window"
                                     << "Ctrl+L"
                                     << "Ctrl+L: QAction \"Go to the keyword box\" (actKeyword) and "
                                        "QAction \"Ctrl+L\" (added)";
}

void TestKeyboard::noKeyDoesTwoThings() {
    QFETCH(QString, window);
    QFETCH(QString, addedCaption);
    QFETCH(QString, clash);
    // Declared before `top` so that a window built by makeWindow stays alive for the whole test.
    std::unique_ptr<QWidget> owned;
    QWidget *top = makeWindow(window, owned);
    QVERIFY(top);
    // Waits until the window is shown before its visible widgets are gathered.
    QVERIFY(QTest::qWaitForWindowExposed(top));
    if (addedCaption.startsWith(QLatin1Char('&'))) {
        // A caption starting with '&' becomes a visible button inside picLeft, which is in the
        // main window, giving a second Alt+S.
        auto *button = new QPushButton(addedCaption, top->findChild<QWidget *>(QStringLiteral("picLeft")));
        button->setObjectName(QStringLiteral("added"));
        button->show();
    } else if (!addedCaption.isEmpty()) {
        // Any other caption is both the text and the shortcut of an action on the window. Its
        // default window context makes it meet the existing Ctrl+L action.
        auto *action = new QAction(addedCaption, top);
        action->setObjectName(QStringLiteral("added"));
        action->setShortcut(QKeySequence(addedCaption));
        top->addAction(action);
    }
    const QStringList clashes = keyClashes(top);
    if (clash.isEmpty())
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QStringLiteral("\n"))));
    else
        QCOMPARE(clashes, QStringList{clash});
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
