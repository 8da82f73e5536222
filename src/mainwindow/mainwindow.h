// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lookup/commandrunner.h"
#include "lookup/commands.h"
#include "lookup/keycache.h"
#include "session/navigator.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolBar;

namespace platform {
struct Platform;
}
namespace session {
struct Addresses;
class LookupState;
} // namespace session
namespace lookup {
struct Catalogue;
class FoldedKeyShelf;
class KeyListModel;
} // namespace lookup

namespace mainwindow {

class KeyListView;
class SuggestionList;

// When the window offers close keys under the keyword box.
enum class SuggestionMode {
    Never,
    AfterSearches, // after a search or Display that found nothing, and for a term handed over
    AsYouTypeToo,  // also while the user types, once a burst of keys has paused
};

// The main window "MDI": toolbar, top strip, lookup pane, bottom strip, menus, and the client
// area that holds the entry view and the browser window. Its lookup handlers read the window,
// ask the lookup commands what to do, and apply the answer. The commands, and the reading of the
// catalogue and of every dictionary's keys that starts with the window, run one at a time on the
// command runner's worker thread: the window shows at once, says which file it reads when a read
// takes long, and closes at any time.
class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    // Without `listDictionaries` the list offers "All" alone and no key is listed. With it, the
    // catalogue and the dictionaries' keys are read after the constructor returns; every command
    // waits for them.
    MainWindow(const platform::Platform &platform, const QString &programDir,
               const session::Addresses &addresses, session::LookupState &state,
               session::Navigator &navigator, bool listDictionaries = true, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The sizes the child windows lay themselves out by.
    session::FrameSizes frameSizes() const;

    // The area that holds the entry view and the browser window.
    QMdiArea *clientArea() const { return m_clientArea; }

    // "List matches as you type", from the preferences: with it on, the user's changes to the
    // keyword box list the matches, once the changes that came in together are all in.
    void setListMatchesAsYouType(bool on);
    bool listsMatchesAsYouType() const { return m_matchesAsYouType; }
    // Puts the keyboard focus in the keyword box with its text selected, ready to be typed over
    // (Ctrl+L, Alt+W).
    void focusKeyword();
    // "Suggest close keys as you type", from the preferences, and the suggestions after searches.
    void setSuggestionMode(SuggestionMode mode);
    SuggestionMode suggestionMode() const { return m_suggestionMode; }
    // A term another copy of the program handed over: "All" is chosen, the term goes into the
    // keyword box and is looked up as Display does over "All", in its turn after the lists; when no
    // key equals it, the close keys are offered.
    void lookUpHandedOver(const QString &term);
    // How long the keyword box's edits must pause before the suggestions are looked for.
    static constexpr int kSuggestPauseMs = 150;

    // Names the web-search option after the engine the addresses hold now; the shell calls it
    // when Preferences change the engine.
    void applySearchEngine();
    // Runs the event loop until the catalogue and the keys read at start, and every command
    // given since, are listed; at once when a handler of the window already waits. False when
    // the window was closed or the application quit meanwhile.
    bool waitForLists();
    // The dictionaries' rows kept between commands, by the worker; read them here only while no
    // command runs (after a handler or waitForLists returned).
    lookup::KeyCache &keyCache() { return m_runner->keyCache(); }

    // How long a command or the start's reading runs before the window names the file it reads.
    static constexpr int kReadingNoticeMs = 1000;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanes();
    void buildMenus();
    // The window's keys that have no control of their own to carry them.
    void buildShortcuts();
    void buildToolBar();
    void updateEntryButtons();
    void dockPanes();
    int defaultWidth() const;
    void loadLists(bool listDictionaries);
    void listCatalogue();
    void showCatalogue(lookup::Catalogue &catalogue);
    void openPage(const QString &address) const;
    void showReading();
    void placeReadingNotice();
    // Lays out the lookup pane and the strips' buttons; runs on every resize.
    void applyResizeRule();

    // Lookup handlers.
    void cboNamesClick();
    void txtKeyChange();
    void txtKeyEnter();
    void cmdSearchClick();
    void optClick();
    void cmdDisplayClick();
    void lstKeysClick();
    void lstKeysDblClick();
    void lstKeysEnter();
    void mnuUpdateClick();
    void txtKeyEdited();

    using Command = lookup::CommandResult (*)(const lookup::CommandInput &);

    lookup::CommandInput commandInput();
    void apply(lookup::CommandResult result);
    // Runs a command other than a change of the keyword box: its result stands, so a listing of
    // matches whose timer has not yet fired is dropped.
    void run(Command command);
    // Runs the command in its turn, after every command given before it was applied: its input is
    // read from the window then (the dictionaries, the key list and its selection as the commands
    // before it left them) and changed by `prepare`, which may also drop the command by returning
    // false. Returns once it was applied (see lookup::CommandRunner::run).
    void runCommand(Command command, std::function<bool(lookup::CommandInput &)> prepare = {});
    // The command's job, for runCommand or to be queued without waiting.
    lookup::CommandRunner::Job commandJob(Command command,
                                          std::function<bool(lookup::CommandInput &)> prepare);

    // What the window keeps between runs (session/remembered.h): its place, the dictionary and the
    // kind of search. Restored as the window is made, saved as it closes.
    void restoreRemembered();
    void restorePlacement();
    void chooseRememberedDictionary();
    void saveRemembered();

    // Suggestions: why they are looked for decides when they show.
    enum class SuggestFor { Typing, NothingListed, NoExactKey };
    // Looks for the close keys of `text` (the box's text at the job's turn when empty) over the
    // chosen scope, on the worker; shows them if the box still holds that text.
    void suggest(SuggestFor reason, const QString &text = QString());
    void chooseSuggestion(const QString &key);
    void dismissSuggestions();

    const platform::Platform &m_platform;
    const QString m_programDir;
    const session::Addresses &m_addresses;
    session::LookupState &m_state;
    session::Navigator &m_navigator;
    // The dictionaries the list offers after "All", in list order.
    QStringList m_dictionaries;
    // Reads the dictionaries for the window, on its worker thread, which owns the key cache.
    std::unique_ptr<lookup::CommandRunner> m_runner;
    bool m_matchesAsYouType = false;
    // Lists the matches once the keyword box's changes pending in the event queue are all in.
    QTimer *m_matchesTimer = nullptr;
    // A listing of matches waits for its turn; it lists what the box holds when the turn comes.
    bool m_matchesQueued = false;
    SuggestionMode m_suggestionMode = SuggestionMode::Never;
    SuggestionList *m_suggestions = nullptr;
    QTimer *m_suggestTimer = nullptr;
    // A suggestion job for the typed text waits for its turn.
    bool m_suggestQueued = false;
    // The dictionaries' folded keys, used by the worker alone; shared with its jobs.
    std::shared_ptr<lookup::FoldedKeyShelf> m_shelf;
    // Closed while a handler waited for a command: deleted once the handler has returned.
    bool m_deleteWhenSettled = false;
    // Names the file being read when a read takes long.
    QLabel *m_lblReading = nullptr;
    QTimer *m_readingTimer = nullptr;

    QWidget *m_client = nullptr;
    QToolBar *m_TB = nullptr;
    QWidget *m_picTop = nullptr;
    QWidget *m_picLeft = nullptr;
    QWidget *m_picBottom = nullptr;
    QMdiArea *m_clientArea = nullptr;
    QComboBox *m_cboNames = nullptr;
    QRadioButton *m_optWildCard = nullptr;
    QRadioButton *m_optExact = nullptr;
    QRadioButton *m_optGoogle = nullptr;
    QLabel *m_Label1 = nullptr;
    QLineEdit *m_txtKey = nullptr;
    QPushButton *m_cmdSearch = nullptr;
    KeyListView *m_lstKeys = nullptr;
    lookup::KeyListModel *m_keys = nullptr;
    QPushButton *m_cmdDisplay = nullptr;
    QPushButton *m_cmdDonate = nullptr;
    QPushButton *m_cmdExit = nullptr;
};

} // namespace mainwindow
