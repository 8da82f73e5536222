// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform.h"
#include "session/addresses.h"
#include "session/lookupstate.h"
#include "session/navigator.h"
#include "session/preferences.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace dialogs {
class HistoryWindow;
}
namespace history {
class HistoryFile;
struct Entry;
} // namespace history
namespace mainwindow {
class MainWindow;
}
namespace webview {
class BrowserWindow;
class EntryView;
} // namespace webview

namespace shell {

// Makes and keeps the program's windows, and is the navigator through which they ask for each
// other. main() makes one with the real platform; tests make their own, pointed at a temporary
// program folder and test doubles. The program folder is the dictionary folder the run chose
// (session::ChooseProgramFolders): lookups read it and File, Update merges into it.
class AppShell final : public QObject, public session::Navigator {
    Q_OBJECT
public:
    // The pages' addresses start out as those of a "pages" folder inside `programDir` (a build
    // tree's layout); an installed program hands its own through setAddresses.
    // `programDir` holds the dictionaries; the bundled pages are in `pagesDir`, by default the
    // folder "pages" inside it.
    AppShell(const platform::Platform &platform, const QString &programDir,
             const QString &pagesDir = QString(), QObject *parent = nullptr);
    ~AppShell() override;

    // The seams the windows get: those given, with links that say when they cannot be opened.
    const platform::Platform &platform() const { return m_platform; }
    const QString &programDir() const { return m_programDir; }
    session::LookupState &state() { return m_state; }
    // Fixed pages and the search engine (from the saved preferences); tests point them at a
    // loopback server.
    const session::Addresses &addresses() const { return m_addresses; }
    void setAddresses(const session::Addresses &addresses) { m_addresses = addresses; }

    // Where the history and the favourites are kept (by default "history.sqlite" in the program
    // folder; the program gives the user's data folder). The file is opened when first needed.
    void setHistoryPath(const QString &path);
    // The history file, opened on first use; a message tells once of a damaged file put aside.
    history::HistoryFile &historyFile();
    dialogs::HistoryWindow *existingHistoryWindow() const;

    // Whether the main window lists the catalogue's dictionaries; not for a folder of the first
    // releases that the user did not convert. Set before the main window is made.
    void setDictionariesListed(bool listed) { m_dictionariesListed = listed; }

    // The main window, created (and its lists filled) on first use.
    mainwindow::MainWindow *mainWindow();
    mainwindow::MainWindow *existingMainWindow() const;
    // The entry view inside the main window, created (and its start behaviour run) on first use
    // and again after the user closed it.
    webview::EntryView *entryView();
    webview::EntryView *existingEntryView() const;
    // The browser window: closed and opened anew for each web search.
    webview::BrowserWindow *existingBrowserWindow() const;
    void closeBrowserWindow();

    // A request of a later copy of the program: the main window is raised, and the term looked up
    // as Display does over "All". Until the start-up has shown the window the request waits (a
    // look-up before a raise); while the program closes it is passed over.
    void takeRequest(const platform::InstanceRequest &request);
    // Called by the start-up once the main window shows: a waiting request is taken as soon as the
    // event loop runs, and later ones at once.
    void startTakingRequests();

    // session::Navigator
    void showEntryView() override;
    void navigateEntryView(const QString &address) override;
    void runEntryViewCommand(platform::WebCommand command) override;
    void runActiveViewCommand(platform::WebCommand command) override;
    void zoomEntryView(session::ZoomChange change) override;
    void openBrowserWindow(const QString &keyword) override;
    void hideBrowserWindow() override;
    std::optional<session::FrameSizes> mainFrame() const override;
    void showAboutWindow(QWidget *parent) override;
    void showPreferencesWindow(QWidget *parent) override;
    void showExitWindow() override;
    void runUpdateCommand(QWidget *parent, QWidget *focusAfter) override;
    void unloadAllForms() override;
    void entryShown(const QString &term, const QString &dictionary, const QString &address) override;
    void showHistoryWindow(bool favourites) override;
    void toggleFavourite(QWidget *parent) override;
    std::optional<bool> shownEntryIsFavourite() const override;
    bool entryViewCanGo(platform::WebCommand command) const override;
    void onEntryNavigationChanged(std::function<void()> listener) override;

    // The entry view's zoom now; the entry views made from now on start with it.
    double entryZoom() const { return m_entryZoom; }

signals:
    void allFormsUnloaded();

private:
    // The entry view's zoom in the settings.
    void loadEntryZoom();
    void saveEntryZoom();

    platform::Platform m_platform;
    std::unique_ptr<platform::UrlOpener> m_reportingUrls;
    QString m_programDir;
    session::Addresses m_addresses;
    session::Preferences m_preferences;
    session::LookupState m_state;
    double m_entryZoom = session::kDefaultZoom;
    QPointer<mainwindow::MainWindow> m_mainWindow;
    QPointer<webview::EntryView> m_entryView;
    QPointer<webview::BrowserWindow> m_browserWindow;
    QPointer<QWidget> m_exitWindow;
    QString m_historyPath;
    std::unique_ptr<history::HistoryFile> m_history;
    QPointer<dialogs::HistoryWindow> m_historyWindow;
    std::unique_ptr<history::Entry> m_shownEntry;
    // The addresses of the entries shown since the start, and the one the entry view is at; Back
    // and Forward walk them when the entry's own pages give out.
    QStringList m_trail;
    int m_trailPos = -1;
    std::function<void()> m_navigationListener;
    // Runs Back or Forward on the entry view: its own pages first, then the entries.
    void goEntryView(platform::WebCommand command);
    void entryNavigationChanged();
    bool m_unloading = false;
    bool m_takingRequests = false;
    std::optional<platform::InstanceRequest> m_waitingRequest;
    bool m_dictionariesListed = true;
};

} // namespace shell
