#pragma once

#include "lookup/commands.h"
#include "lookup/keycache.h"
#include "session/navigator.h"

#include <QMainWindow>

class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolBar;
class QTreeView;

namespace platform {
struct Platform;
}
namespace session {
struct Addresses;
class LookupState;
} // namespace session
namespace lookup {
class KeyListModel;
}

namespace mainwindow {

// The main window "MDI": toolbar, top strip, lookup pane, bottom strip, menus, and the client
// area that holds the entry view and the browser window. Its lookup handlers read the window,
// ask the lookup commands what to do, and apply the answer.
class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    // Without `listDictionaries` the list offers "All" alone and no key is listed.
    MainWindow(const platform::Platform &platform, const QString &programDir,
               const session::Addresses &addresses, session::LookupState &state,
               session::Navigator &navigator, bool listDictionaries = true, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The sizes the child windows lay themselves out by.
    session::FrameSizes frameSizes() const;

    QMdiArea *clientArea() const { return m_clientArea; }
    QLineEdit *txtKey() const { return m_txtKey; }
    QComboBox *cboNames() const { return m_cboNames; }
    QTreeView *lstKeys() const { return m_lstKeys; }
    QRadioButton *optExact() const { return m_optExact; }
    QRadioButton *optWildCard() const { return m_optWildCard; }
    QRadioButton *optGoogle() const { return m_optGoogle; }

    // The toolbar's handler: runs the command with the given key on the entry view's web view;
    // an unknown key does nothing.
    void runToolbarCommand(const QString &key);
    // Lays out the lookup pane and the strips' buttons; runs on every resize.
    void applyResizeRule();

    // "List matches as you type", from the preferences: with it on, the user's changes to the
    // keyword box list the matches, once the changes that came in together are all in.
    void setListMatchesAsYouType(bool on);
    bool listsMatchesAsYouType() const { return m_matchesAsYouType; }
    // The dictionaries' rows kept between commands.
    lookup::KeyCache &keyCache() { return m_keyCache; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanes();
    void buildMenus();
    void buildToolBar();
    void dockPanes();
    int defaultWidth() const;
    void loadLists(bool listDictionaries);
    void listCatalogue();
    void openPage(const QString &address) const;

    // Lookup handlers.
    void cboNamesClick();
    void txtKeyChange();
    void txtKeyEnter();
    void cmdSearchClick();
    void optClick();
    void cmdDisplayClick();
    void lstKeysClick();
    void lstKeysDblClick();
    void mnuUpdateClick();
    void txtKeyEdited();

    lookup::CommandInput commandInput();
    void apply(lookup::CommandResult result);
    // Runs a command other than a change of the keyword box: its result stands, so a listing of
    // matches still waiting for its turn is dropped.
    void run(lookup::CommandResult (*command)(const lookup::CommandInput &));

    const platform::Platform &m_platform;
    const QString m_programDir;
    const session::Addresses &m_addresses;
    session::LookupState &m_state;
    session::Navigator &m_navigator;
    // The dictionaries the list offers after "All", in list order.
    QStringList m_dictionaries;
    lookup::KeyCache m_keyCache;
    bool m_matchesAsYouType = false;
    // Lists the matches once the keyword box's changes pending in the event queue are all in.
    QTimer *m_matchesTimer = nullptr;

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
    QTreeView *m_lstKeys = nullptr;
    lookup::KeyListModel *m_keys = nullptr;
    QPushButton *m_cmdDisplay = nullptr;
    QPushButton *m_cmdDonate = nullptr;
    QPushButton *m_cmdExit = nullptr;
};

} // namespace mainwindow
