#include "appcontext.h"

#include "lookup/mainwindow.h"
#include "shell/aboutwindow.h"
#include "shell/exitwindow.h"
#include "update/updatecommand.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QApplication>
#include <QMdiArea>
#include <QUrl>

AppContext::AppContext(const platform::Platform &platform, const QString &programDir, QObject *parent)
    : QObject(parent)
    , addresses(Addresses::defaults(programDir))
    , m_platform(platform)
    , m_programDir(programDir) {}

AppContext::~AppContext() {
    delete m_exitWindow;
    delete m_mainWindow;
}

MainWindow *AppContext::mainWindow() {
    if (!m_mainWindow)
        m_mainWindow = new MainWindow(*this);
    return m_mainWindow;
}

MainWindow *AppContext::existingMainWindow() const {
    return m_mainWindow;
}

EntryView *AppContext::existingEntryView() const {
    return m_entryView;
}

BrowserWindow *AppContext::existingBrowserWindow() const {
    return m_browserWindow;
}

EntryView *AppContext::entryView() {
    if (m_entryView)
        return m_entryView;
    MainWindow *mdi = mainWindow();
    auto *view = new EntryView(*this);
    m_entryView = view;
    mdi->clientArea()->addSubWindow(view);
    view->startBehaviour();
    view->show();
    view->applyResizeRule();
    return view;
}

EntryView *AppContext::showEntryView() {
    MainWindow *mdi = mainWindow();
    if (!mdi->isVisible())
        mdi->show();
    EntryView *view = entryView();
    view->show();
    mdi->clientArea()->setActiveSubWindow(view);
    return view;
}

void AppContext::closeBrowserWindow() {
    if (m_browserWindow) {
        BrowserWindow *window = m_browserWindow;
        m_browserWindow = nullptr;
        window->close();
        delete window;
    }
}

BrowserWindow *AppContext::openBrowserWindow() {
    closeBrowserWindow();
    MainWindow *mdi = mainWindow();
    auto *window = new BrowserWindow(*this);
    m_browserWindow = window;
    mdi->clientArea()->addSubWindow(window);
    window->load();
    return window;
}

void AppContext::hideBrowserWindow() {
    if (m_browserWindow)
        m_browserWindow->hide();
}

void AppContext::UnloadAllForms() {
    // Closing the exit window comes back here; the second run finds nothing left to do.
    if (m_unloading)
        return;
    m_unloading = true;
    if (m_mainWindow)
        m_mainWindow->close();
    if (m_exitWindow)
        m_exitWindow->close();
    m_unloading = false;
    emit allFormsUnloaded();
}

void AppContext::showAboutWindow(QWidget *parent) {
    AboutWindow about(*this, parent);
    about.exec();
}

void AppContext::showExitWindow() {
    if (m_exitWindow)
        return;
    auto *window = new ExitWindow(*this);
    m_exitWindow = window;
    window->show();
}

void AppContext::runUpdateCommand(QWidget *parent, QWidget *keywordBox) {
    update::RunUpdateCommand(*this, parent, keywordBox);
}

platform::MessageAnswer AppContext::message(QWidget *parent, const QString &text,
                                            platform::MessageStyle style) const {
    return m_platform.messages->show(parent, text, style);
}

void AppContext::OpenWebPage(const QString &address) const {
    m_platform.urls->open(QUrl(address));
}
