// SPDX-License-Identifier: GPL-3.0-or-later
// The close keys under the keyword box, in the real main window on real dictionary files: shown
// after a pause in typing or after a search that found nothing, over the chosen scope, chosen with
// the keyboard and displayed; the search's own results untouched; the preference that turns the
// typing part off.
#include "controls.h"
#include "doubles.h"
#include "fixtures.h"
#include "lookupsamples.h"

#include "dialogs/preferenceswindow.h"
#include "mainwindow/mainwindow.h"
#include "session/preferences.h"
#include "shell/appshell.h"
#include "webview/entryview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using mainwindow::MainWindow;
using mainwindow::SuggestionMode;

namespace {

using controls::cboNames;
using controls::lstKeys;
using controls::txtKey;
using lookupsamples::kAll;
using lookupsamples::kNotFound;
using lookupsamples::kTarot;
using lookupsamples::link;

// Looks the suggestion list up by object name; findChild gives null when no such child exists, and
// every caller dereferences the result straight away.
QListWidget *suggestions(const QWidget *window) {
    return window->findChild<QListWidget *>(QStringLiteral("lstSuggestions"));
}

// Reads the rows top to bottom, so comparing with an expected list checks the order of the
// suggestions as well as which keys are there.
QStringList offered(const QWidget *window) {
    QStringList keys;
    for (int row = 0; row < suggestions(window)->count(); ++row)
        keys << suggestions(window)->item(row)->text();
    return keys;
}

} // namespace

// Each test gets its own temporary directory, platform double and shell from init(), so
// preferences, messages and dictionaries do not carry over between tests or data rows.
class TestSuggestionList final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typingOffersCloseKeys_data();
    void typingOffersCloseKeys();
    void keyboardChoosesAndDisplays();
    void escapeAndOtherKeys();
    void afterASearchThatFoundNothing_data();
    void afterASearchThatFoundNothing();
    void preferenceTurnsTypingOff();
    void preferencesWindowAccessKeysAreUnique();

private:
    MainWindow *openWindow();
    void choose(const QString &scope);
    QStringList takeMessages();
    QStringList keys() const { return fixtures::modelRows(lstKeys(m_window)->model()); }
    QStringList entryCalls() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<doubles::TestPlatform> m_platform;
    std::unique_ptr<shell::AppShell> m_app;
    // A plain pointer set by openWindow(); cleanup() clears it before the shell goes, since
    // nothing else would.
    MainWindow *m_window = nullptr;
};

// "Tarot" is a key of the Psychic dictionary too, which lets the "Tarrot" case check that a key
// found in two dictionaries is offered only once in All.
void TestSuggestionList::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_platform = std::make_unique<doubles::TestPlatform>();
    m_platform->connection.connected = true;
    const QString dir = m_dir->path();
    fixtures::writeCatalogue(dir, {QString("Tarot"), QString("Runes"), QString("Psychic")});
    fixtures::writeDictionary(dir, "Tarot", kTarot);
    fixtures::writeDictionary(dir, "Runes",
                              {QStringLiteral("Fehu"), QStringLiteral("Uruz"), QStringLiteral("Hagalaz")});
    fixtures::writeDictionary(dir, "Psychic",
                              {QStringLiteral("Aura"), QStringLiteral("Tarot"), QStringLiteral("Ājñā")});
}

// Torn down in reverse order of use: the shell was built from the platform and the directory's
// path, so it goes before them.
void TestSuggestionList::cleanup() {
    m_window = nullptr;
    m_app.reset();
    m_platform.reset();
    m_dir.reset();
}

// Failures only warn here because QVERIFY returns from the function and cannot be used in one that
// returns a pointer. The messages are cleared last, so startup messages never reach a test's
// takeMessages().
MainWindow *TestSuggestionList::openWindow() {
    m_app = std::make_unique<shell::AppShell>(m_platform->platform(), m_dir->path());
    m_app->state().setOnlineState(session::OnlineState::Online);
    m_window = m_app->mainWindow();
    if (!m_window->waitForLists())
        qWarning("the main window's lists were not read");
    m_app->showEntryView();
    m_window->show();
    m_window->activateWindow();
    if (!QTest::qWaitForWindowExposed(m_window))
        qWarning("main window not shown");
    m_platform->messages.shown.clear();
    return m_window;
}

// setCurrentIndex changes the scope without emitting activated. If the name is missing, findText
// gives -1, the box ends up with no current item, and the comparison fails.
void TestSuggestionList::choose(const QString &scope) {
    QComboBox *list = cboNames(m_window);
    list->setCurrentIndex(list->findText(scope));
    QCOMPARE(list->currentText(), scope);
}

// Each message becomes "style:text", with the style as a number, so expected rows check the style
// too. The list is emptied, so the next call sees only newer messages.
QStringList TestSuggestionList::takeMessages() {
    QStringList texts;
    for (const auto &shown : std::as_const(m_platform->messages.shown))
        texts << QString::number(int(shown.style)) + ':' + shown.text;
    m_platform->messages.shown.clear();
    return texts;
}

// Returns a copy, empty when there is no entry view or its web view is not the recording double,
// so a snapshot taken before an action can be compared with one taken after it.
QStringList TestSuggestionList::entryCalls() const {
    webview::EntryView *view = m_app->existingEntryView();
    auto *web = view ? qobject_cast<doubles::RecordingWebView *>(view->WB()) : nullptr;
    return web ? web->calls : QStringList();
}

void TestSuggestionList::typingOffersCloseKeys_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected"); // empty: the list stays hidden

    // "Tarrot" is "Tarot" with one letter doubled.
    QTest::newRow("All, a letter too many: the key once though in two dictionaries")
        << "All"
        << "Tarrot" << QStringList{"Tarot"};
    // With accents ignored, "ajna" equals "Ājñā". "Aura" differs in two letters (j/u, n/r), so it
    // comes second.
    QTest::newRow("All, no accents typed: the equal key before one two letters away")
        << "All"
        << "ajna" << QStringList{QStringLiteral("Ājñā"), "Aura"};
    // "Hagalza" is "Hagalaz" with its last two letters swapped.
    QTest::newRow("All, neighbours swapped") << "All"
                                             << "Hagalza" << QStringList{"Hagalaz"};
    QTest::newRow("one dictionary") << "Runes"
                                    << "urzu" << QStringList{"Uruz"};
    // Only Psychic holds "Ājñā" and "Aura", so within Tarot there is nothing close and the list
    // stays hidden.
    QTest::newRow("a key of another dictionary is not offered") << "Tarot"
                                                                << "ajna" << QStringList{};
    QTest::newRow("nothing close") << "All"
                                   << "qqqqqq" << QStringList{};
}

// Typed keys bring the list after a pause; the key list, the messages and the entry view stay as
// they were.
void TestSuggestionList::typingOffersCloseKeys() {
    QFETCH(QString, scope);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    openWindow();
    // Typing suggestions are on by default, with no preference saved.
    QCOMPARE(m_window->suggestionMode(), SuggestionMode::AsYouTypeToo);
    choose(scope);
    // Snapshots taken before typing; after the list appears, the key list and entry view must
    // still match them, because suggesting runs no search.
    const QStringList listed = keys();
    const QStringList calls = entryCalls();

    QTest::keyClicks(txtKey(m_window), typed);
    // When nothing shows there is no change to poll for, so the test waits three pauses and then
    // lets any pending read finish before checking that the list is still hidden.
    if (expected.isEmpty()) {
        QTest::qWait(MainWindow::kSuggestPauseMs * 3);
        QVERIFY(m_window->waitForLists());
        QVERIFY(!suggestions(m_window)->isVisible());
    } else {
        QTRY_VERIFY(suggestions(m_window)->isVisible());
        QCOMPARE(offered(m_window), expected);
        // Over the key list, leaving the Search button under the box in sight.
        QCOMPARE(suggestions(m_window)->y(), lstKeys(m_window)->y());
        QVERIFY(suggestions(m_window)->y() >
                m_window->findChild<QPushButton *>("cmdSearch")->geometry().bottom());
    }
    QCOMPARE(keys(), listed);
    QCOMPARE(entryCalls(), calls);
    QVERIFY(takeMessages().isEmpty());
    // The box keeps exactly what was typed; a suggestion never replaces the text until one is
    // chosen.
    QCOMPARE(txtKey(m_window)->text(), typed);

    // Emptied, the box has no suggestions.
    txtKey(m_window)->clear();
    QVERIFY(!suggestions(m_window)->isVisible());
}

// Down enters the list, Down again moves in it, Enter displays the key as Display does.
void TestSuggestionList::keyboardChoosesAndDisplays() {
    openWindow();
    QTest::keyClicks(txtKey(m_window), QStringLiteral("Tarrot"));
    QTRY_VERIFY(suggestions(m_window)->isVisible());
    QCOMPARE(offered(m_window), QStringList{"Tarot"});
    const QStringList listed = keys();

    // QTRY is used on focus because the move to the list need not happen inside the key event
    // itself.
    QTest::keyClick(txtKey(m_window), Qt::Key_Down);
    QTRY_VERIFY(suggestions(m_window)->hasFocus());
    QCOMPARE(suggestions(m_window)->currentRow(), 0);
    QTest::keyClick(suggestions(m_window), Qt::Key_Return);

    // Enter puts the chosen key into the box and displays its entry, but runs no search: the key
    // list stays as it was.
    QCOMPARE(txtKey(m_window)->text(), QStringLiteral("Tarot"));
    QVERIFY(!suggestions(m_window)->isVisible());
    QVERIFY(entryCalls().contains("navigate:" + link("Tarot", "Tarot")));
    QCOMPARE(keys(), listed);
    QVERIFY(takeMessages().isEmpty());
}

void TestSuggestionList::escapeAndOtherKeys() {
    openWindow();
    const QStringList calls = entryCalls();
    QTest::keyClicks(txtKey(m_window), QStringLiteral("Hagalza"));
    QTRY_VERIFY(suggestions(m_window)->isVisible());
    // Escape in the box closes the list and leaves the text.
    QTest::keyClick(txtKey(m_window), Qt::Key_Escape);
    QVERIFY(!suggestions(m_window)->isVisible());
    QCOMPARE(txtKey(m_window)->text(), QStringLiteral("Hagalza"));

    // Typing on brings it back; in the list, Escape closes it and Up from the first row goes back
    // to the box; letters typed in the list go to the box.
    QTest::keyClick(txtKey(m_window), Qt::Key_Backspace);
    QTRY_VERIFY(suggestions(m_window)->isVisible());
    QCOMPARE(offered(m_window), QStringList{"Hagalaz"});
    QTest::keyClick(txtKey(m_window), Qt::Key_Down);
    QTRY_VERIFY(suggestions(m_window)->hasFocus());
    QTest::keyClick(suggestions(m_window), Qt::Key_Up);
    QTRY_VERIFY(txtKey(m_window)->hasFocus());
    QVERIFY(suggestions(m_window)->isVisible());
    QTest::keyClick(txtKey(m_window), Qt::Key_Down);
    QTRY_VERIFY(suggestions(m_window)->hasFocus());
    // The letter lands in the box rather than the list: "Hagalz" plus "a" gives "Hagalza" again,
    // and focus returns to the box.
    QTest::keyClick(suggestions(m_window), Qt::Key_A);
    QCOMPARE(txtKey(m_window)->text(), QStringLiteral("Hagalza"));
    QTRY_VERIFY(txtKey(m_window)->hasFocus());
    QTest::keyClick(txtKey(m_window), Qt::Key_Down);
    QTRY_VERIFY(suggestions(m_window)->hasFocus());
    QTest::keyClick(suggestions(m_window), Qt::Key_Escape);
    QVERIFY(!suggestions(m_window)->isVisible());
    QTRY_VERIFY(txtKey(m_window)->hasFocus());
    // Nothing in this test displays an entry; moving through the list and closing it leave the
    // entry view untouched.
    QCOMPARE(entryCalls(), calls);
}

void TestSuggestionList::afterASearchThatFoundNothing_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("expected");
    // Search within one dictionary still shows the not-found message before the suggestions; Enter
    // in All shows no message.
    QTest::newRow("Search, one dictionary: the message as ever, then the keys")
        << "Tarot"
        << "button" << QStringList{kNotFound} << QStringList{"Tarot"};
    QTest::newRow("Enter, All: no message, the keys") << "All"
                                                      << "enter" << QStringList{} << QStringList{"Tarot"};
}

// A search that found nothing leaves its results as they are, then offers the close keys; the
// chosen one is displayed although the key list is empty.
void TestSuggestionList::afterASearchThatFoundNothing() {
    QFETCH(QString, scope);
    QFETCH(QString, trigger);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, expected);
    openWindow();
    // Set, not typed: only the search brings the list.
    m_window->setSuggestionMode(SuggestionMode::AfterSearches);
    choose(scope);
    // setText emits no key events, so only the search can bring up the list, whatever the mode.
    txtKey(m_window)->setText(QStringLiteral("Tarrot"));
    if (trigger == "button")
        m_window->findChild<QPushButton *>("cmdSearch")->click();
    else
        QTest::keyClick(txtKey(m_window), Qt::Key_Return);
    QCOMPARE(takeMessages(), messages);
    // The failed search leaves the key list empty, and choosing a suggestion below must not fill
    // it.
    QVERIFY(keys().isEmpty());
    QTRY_VERIFY(suggestions(m_window)->isVisible());
    QCOMPARE(offered(m_window), expected);

    // The row is chosen directly rather than with Down, because this test is about displaying a
    // suggestion after a search, not about keyboard movement.
    suggestions(m_window)->setCurrentRow(0);
    QTest::keyClick(suggestions(m_window), Qt::Key_Return);
    QVERIFY(m_window->waitForLists());
    QVERIFY(takeMessages().isEmpty());
    QVERIFY(entryCalls().contains("navigate:" + link("Tarot", "Tarot")));
    QVERIFY(keys().isEmpty());
}

// Off in the preferences: typing brings no list, a search that found nothing still does.
void TestSuggestionList::preferenceTurnsTypingOff() {
    // Saved in the platform's settings before openWindow(), so the window starts in AfterSearches
    // mode rather than being switched over.
    session::Preferences preferences = session::LoadPreferences(m_platform->settings);
    QVERIFY(preferences.suggestAsYouType);
    preferences.suggestAsYouType = false;
    QVERIFY(session::SavePreferences(m_platform->settings, preferences));
    openWindow();
    QCOMPARE(m_window->suggestionMode(), SuggestionMode::AfterSearches);

    QTest::keyClicks(txtKey(m_window), QStringLiteral("Tarrot"));
    // The wait covers three pauses so a late suggestion would already be visible; the list must
    // stay hidden.
    QTest::qWait(MainWindow::kSuggestPauseMs * 3);
    QVERIFY(m_window->waitForLists());
    QVERIFY(!suggestions(m_window)->isVisible());

    // The box still holds "Tarrot", which matches no key exactly, so this search finds nothing and
    // brings the list even with typing suggestions off.
    m_window->findChild<QPushButton *>("cmdSearch")->click();
    QTRY_VERIFY(suggestions(m_window)->isVisible());
    QCOMPARE(offered(m_window), QStringList{"Tarot"});
}

// Every access key of the Preferences window is its own.
void TestSuggestionList::preferencesWindowAccessKeysAreUnique() {
    // Built on its own from the saved preferences; no shell or main window is needed to inspect
    // its texts.
    dialogs::PreferencesWindow window(m_platform->messages, session::LoadPreferences(m_platform->settings));
    QVERIFY(window.chkSuggestAsYouType()->isChecked());
    QStringList texts;
    for (const QLabel *label : window.findChildren<QLabel *>())
        texts << label->text();
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        texts << button->text();
    QStringList keysUsed;
    // Captures the character after an ampersand. match() finds only the first such place, so each
    // label or button contributes at most one key.
    const QRegularExpression accessKey(QStringLiteral("&([^&])"));
    for (const QString &text : std::as_const(texts)) {
        auto match = accessKey.match(text);
        if (match.hasMatch())
            keysUsed << match.captured(1).toLower();
    }
    // Guards against the check passing trivially: if no texts had access keys, the list would be
    // empty and the duplicate check would pass anyway.
    QVERIFY(keysUsed.contains(QStringLiteral("k")));
    QStringList unique = keysUsed;
    unique.removeDuplicates();
    // removeDuplicates leaves the count unchanged only when no access key is used twice.
    QCOMPARE(keysUsed.size(), unique.size());
}

QTEST_MAIN(TestSuggestionList)
#include "tst_suggestionlist.moc"
