// SPDX-License-Identifier: GPL-3.0-or-later
#include "appshell.h"

#include "dialogs/aboutwindow.h"
#include "dialogs/exitwindow.h"
#include "dialogs/historywindow.h"
#include "dialogs/preferenceswindow.h"
#include "history/historyfile.h"
#include "mainwindow/mainwindow.h"
#include "shell/log.h"
#include "shell/reportingurlopener.h"
#include "ui/webcommands.h"
#include "ui/webview.h"
#include "update/updatecommand.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QDir>
#include <QMdiArea>

namespace shell {

namespace {

mainwindow::SuggestionMode suggestionModeFor(const session::Preferences &preferences) {
    return preferences.suggestAsYouType ? mainwindow::SuggestionMode::AsYouTypeToo
                                        : mainwindow::SuggestionMode::AfterSearches;
}

} // namespace

AppShell::AppShell(const platform::Platform &platform, const QString &programDir, const QString &pagesDir,
                   QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_programDir(programDir)
    , m_addresses(session::Addresses::defaults(
          pagesDir.isEmpty() ? QDir(programDir).filePath(QStringLiteral("pages")) : pagesDir)) {
    if (m_platform.urls && m_platform.messages) {
        m_reportingUrls = std::make_unique<ReportingUrlOpener>(*m_platform.urls, *m_platform.messages);
        m_platform.urls = m_reportingUrls.get();
    }
    if (m_platform.settings)
        m_preferences = session::LoadPreferences(*m_platform.settings);
    else
        m_preferences.searchTemplate = m_addresses.searchTemplate;
    m_addresses.searchTemplate = m_preferences.searchTemplate;
    loadEntryZoom();
}

AppShell::~AppShell() {
    delete m_historyWindow;
    delete m_exitWindow;
    delete m_mainWindow;
}

void AppShell::setHistoryPath(const QString &path) {
    if (path == m_historyPath)
        return;
    delete m_historyWindow;
    m_history.reset();
    m_historyPath = path;
}

history::HistoryFile &AppShell::historyFile() {
    if (!m_history) {
        const QString path = m_historyPath.isEmpty()
                                 ? QDir(m_programDir).filePath(QStringLiteral("history.sqlite"))
                                 : m_historyPath;
        m_history = std::make_unique<history::HistoryFile>(path);
        if (!m_history->problem().isEmpty() && m_platform.messages)
            m_platform.messages->show(m_mainWindow, m_history->problem(), platform::Critical);
    }
    return *m_history;
}

dialogs::HistoryWindow *AppShell::existingHistoryWindow() const {
    return m_historyWindow;
}

bool AppShell::entryViewCanGo(platform::WebCommand command) const {
    const bool back = command == platform::WebCommand::Back;
    if (m_entryView && (back ? m_entryView->WB()->canGoBack() : m_entryView->WB()->canGoForward()))
        return true;
    return back ? m_trailPos > 0 : m_trailPos + 1 < m_trail.size();
}

void AppShell::onEntryNavigationChanged(std::function<void()> listener) {
    m_navigationListener = std::move(listener);
}

void AppShell::entryNavigationChanged() {
    if (m_navigationListener)
        m_navigationListener();
}

void AppShell::goEntryView(platform::WebCommand command) {
    const bool back = command == platform::WebCommand::Back;
    ui::WebView *view = entryView()->WB();
    if (back ? view->goBack() : view->goForward())
        return;
    const int next = m_trailPos + (back ? -1 : 1);
    if (next < 0 || next >= m_trail.size())
        return;
    m_trailPos = next;
    // The entry starts a history of its own pages again, as when it was first shown.
    view->forgetEarlierPages();
    // As the entry was shown: a page of the program's own is found in the pages folder.
    navigateEntryView(m_trail.at(next));
    entryNavigationChanged();
}

void AppShell::entryShown(const QString &term, const QString &dictionary, const QString &address) {
    // A new entry ends the walk: the entries after the one shown are left behind, as in a browser.
    while (m_trail.size() > m_trailPos + 1)
        m_trail.removeLast();
    if (m_trail.isEmpty() || m_trail.last() != address)
        m_trail.append(address);
    m_trailPos = int(m_trail.size()) - 1;
    if (m_entryView)
        m_entryView->WB()->forgetEarlierPages();
    entryNavigationChanged();

    m_shownEntry = std::make_unique<history::Entry>(
        history::Entry{term, dictionary, address, QDateTime::currentDateTimeUtc()});
    if (!m_preferences.keepHistory)
        return;
    historyFile().record(*m_shownEntry);
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->reload();
}

void AppShell::showHistoryWindow(bool favourites) {
    if (!m_historyWindow) {
        // A window of its own, placed over the main window and kept with it.
        m_historyWindow =
            new dialogs::HistoryWindow(historyFile(), *m_platform.messages, *m_platform.files, mainWindow());
        m_historyWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_historyWindow, &dialogs::HistoryWindow::displayRequested, this,
                [this](const QString &term, const QString &dictionary, const QString &link) {
                    // The entry as it was recorded: its address, whatever the dictionaries hold now.
                    navigateEntryView(link);
                    showEntryView();
                    hideBrowserWindow();
                    entryShown(term, dictionary, link);
                });
    }
    if (favourites)
        m_historyWindow->showFavourites();
    else
        m_historyWindow->showHistory();
}

void AppShell::toggleFavourite(QWidget *parent) {
    if (!m_shownEntry) {
        m_platform.messages->show(parent, tr("Show an entry first: Add to Favourites keeps the entry shown."),
                                  platform::Information);
        return;
    }
    history::HistoryFile &file = historyFile();
    const history::Entry &entry = *m_shownEntry;
    const bool changed = file.isFavourite(entry.term, entry.dictionary)
                             ? file.removeFavourite(entry.term, entry.dictionary)
                             : file.addFavourite({entry.term, entry.dictionary, entry.link, QString(),
                                                  QDateTime::currentDateTimeUtc()});
    if (!changed) {
        m_platform.messages->show(parent, tr("The favourites could not be changed in %1.").arg(file.path()),
                                  platform::Critical);
    }
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->reload();
}

std::optional<bool> AppShell::shownEntryIsFavourite() const {
    if (!m_shownEntry)
        return std::nullopt;
    // Asked when the menu opens; the file is open by then, as an entry was recorded or shown.
    if (!m_history)
        return false;
    return m_history->isFavourite(m_shownEntry->term, m_shownEntry->dictionary);
}

mainwindow::MainWindow *AppShell::mainWindow() {
    if (!m_mainWindow) {
        m_mainWindow = new mainwindow::MainWindow(m_platform, m_programDir, m_addresses, m_state, *this,
                                                  m_dictionariesListed);
        m_mainWindow->setListMatchesAsYouType(m_preferences.listMatchesAsYouType);
        m_mainWindow->setSuggestionMode(suggestionModeFor(m_preferences));
    }
    return m_mainWindow;
}

mainwindow::MainWindow *AppShell::existingMainWindow() const {
    return m_mainWindow;
}

webview::EntryView *AppShell::existingEntryView() const {
    return m_entryView;
}

webview::BrowserWindow *AppShell::existingBrowserWindow() const {
    return m_browserWindow;
}

webview::EntryView *AppShell::entryView() {
    if (m_entryView)
        return m_entryView;
    mainwindow::MainWindow *mdi = mainWindow();
    auto *view = new webview::EntryView(*m_platform.webViews, *m_platform.messages, m_addresses,
                                        m_preferences, m_state, *this);
    m_entryView = view;
    connect(view->WB(), &ui::WebView::historyChanged, this, &AppShell::entryNavigationChanged);
    connect(view, &QObject::destroyed, this, &AppShell::entryNavigationChanged, Qt::QueuedConnection);
    mdi->clientArea()->addSubWindow(view);
    view->WB()->setZoomFactor(m_entryZoom);
    view->startBehaviour(m_state.keyword());
    view->show();
    view->applyResizeRule();
    return view;
}

void AppShell::showEntryView() {
    mainwindow::MainWindow *mdi = mainWindow();
    const bool firstShow = !mdi->isVisible();
    if (firstShow)
        mdi->show();
    webview::EntryView *view = entryView();
    view->show();
    mdi->clientArea()->setActiveSubWindow(view);
    // A new window starts where the user types: in the keyword box, not in the page.
    if (firstShow)
        mdi->focusKeyword();
}

void AppShell::navigateEntryView(const QString &address) {
    entryView()->navigate(address);
}

void AppShell::runEntryViewCommand(platform::WebCommand command) {
    if (command == platform::WebCommand::Back || command == platform::WebCommand::Forward)
        goEntryView(command);
    else
        ui::RunWebCommand(entryView()->WB(), command);
}

void AppShell::runActiveViewCommand(platform::WebCommand command) {
    if (m_browserWindow && m_browserWindow->isVisible() && m_mainWindow &&
        m_mainWindow->clientArea()->activeSubWindow() == m_browserWindow) {
        m_browserWindow->runCommand(command);
    } else if (m_entryView) {
        runEntryViewCommand(command);
    }
}

void AppShell::zoomEntryView(session::ZoomChange change) {
    m_entryZoom = session::ChangeZoom(m_entryZoom, change);
    if (m_entryView)
        m_entryView->WB()->setZoomFactor(m_entryZoom);
    saveEntryZoom();
}

void AppShell::loadEntryZoom() {
    if (m_platform.settings)
        m_entryZoom = session::LoadEntryZoom(*m_platform.settings);
}

void AppShell::saveEntryZoom() {
    // The zoom applies either way; a keystroke is no reason for a message.
    if (!m_platform.settings || !session::SaveEntryZoom(*m_platform.settings, m_entryZoom))
        qCDebug(lcShell) << "The entry view's zoom could not be saved";
}

std::optional<session::FrameSizes> AppShell::mainFrame() const {
    if (!m_mainWindow)
        return std::nullopt;
    return m_mainWindow->frameSizes();
}

void AppShell::closeBrowserWindow() {
    if (m_browserWindow) {
        webview::BrowserWindow *window = m_browserWindow;
        m_browserWindow = nullptr;
        window->close();
        delete window;
    }
}

void AppShell::openBrowserWindow(const QString &keyword) {
    closeBrowserWindow();
    mainwindow::MainWindow *mdi = mainWindow();
    auto *window = new webview::BrowserWindow(*m_platform.webViews, *m_platform.urls, *m_platform.messages,
                                              m_addresses, m_state, *this);
    m_browserWindow = window;
    mdi->clientArea()->addSubWindow(window);
    window->load(keyword);
}

void AppShell::hideBrowserWindow() {
    if (m_browserWindow)
        m_browserWindow->hide();
}

void AppShell::unloadAllForms() {
    // Closing the exit window comes back here; the second run finds nothing left to do.
    if (m_unloading)
        return;
    m_unloading = true;
    if (m_historyWindow)
        m_historyWindow->close();
    if (m_mainWindow)
        m_mainWindow->close();
    if (m_exitWindow)
        m_exitWindow->close();
    m_unloading = false;
    emit allFormsUnloaded();
}

void AppShell::takeRequest(const platform::InstanceRequest &request) {
    if (m_unloading || m_exitWindow) {
        qCDebug(lcShell) << "A request from another copy came while the program closes; passed over";
        return;
    }
    if (!m_takingRequests) {
        if (!m_waitingRequest || request.kind == platform::InstanceRequest::LookUp)
            m_waitingRequest = request;
        return;
    }
    mainwindow::MainWindow *mdi = mainWindow();
    mdi->setWindowState((mdi->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    mdi->show();
    mdi->raise();
    mdi->activateWindow();
    qCDebug(lcShell) << "Raised the main window for another copy";
    if (request.kind == platform::InstanceRequest::LookUp)
        mdi->lookUpHandedOver(request.term);
}

void AppShell::startTakingRequests() {
    m_takingRequests = true;
    if (!m_waitingRequest)
        return;
    const platform::InstanceRequest request = *std::exchange(m_waitingRequest, std::nullopt);
    QMetaObject::invokeMethod(
        this, [this, request] { takeRequest(request); }, Qt::QueuedConnection);
}

void AppShell::showAboutWindow(QWidget *parent) {
    dialogs::AboutWindow about(*m_platform.urls, m_addresses, m_programDir, parent);
    about.exec();
}

void AppShell::showPreferencesWindow(QWidget *parent) {
    m_preferences.searchTemplate = m_addresses.searchTemplate;
    dialogs::PreferencesWindow window(*m_platform.messages, m_preferences, parent);
    if (window.exec() != QDialog::Accepted)
        return;
    m_preferences = window.preferences();
    m_addresses.searchTemplate = m_preferences.searchTemplate;
    if (m_mainWindow) {
        m_mainWindow->setListMatchesAsYouType(m_preferences.listMatchesAsYouType);
        m_mainWindow->setSuggestionMode(suggestionModeFor(m_preferences));
        m_mainWindow->applySearchEngine();
    }
    if (m_entryView)
        m_entryView->applyPreferences(m_preferences);
    if (!m_platform.settings || !session::SavePreferences(*m_platform.settings, m_preferences)) {
        m_platform.messages->show(parent,
                                  tr("The preferences apply now, but they could not be saved for the "
                                     "next start."),
                                  platform::Critical);
    }
}

void AppShell::showExitWindow() {
    if (m_exitWindow)
        return;
    auto *window = new dialogs::ExitWindow(m_platform.random, *m_platform.urls, m_addresses, *this);
    m_exitWindow = window;
    window->show();
}

void AppShell::runUpdateCommand(QWidget *parent, QWidget *focusAfter) {
    update::RunUpdateCommand(m_platform, m_programDir, parent, focusAfter);
}

} // namespace shell
