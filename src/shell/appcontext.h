#pragma once

#include "platform/platform.h"
#include "shell/addresses.h"

#include <QObject>
#include <QPointer>
#include <QString>

class MainWindow;
class EntryView;
class BrowserWindow;

// The program-wide state and the registry of windows. main() makes one with the real platform;
// tests make their own, pointed at a temporary program folder and test doubles.
class AppContext final : public QObject {
    Q_OBJECT
public:
    AppContext(const platform::Platform &platform, const QString &programDir, QObject *parent = nullptr);
    ~AppContext() override;

    const platform::Platform &platform() const { return m_platform; }
    const QString &programDir() const { return m_programDir; }

    // The address the entry view opens when it is created; a wildcard search leaves its
    // comparison text here too.
    QString PendingAddress;
    // 1 when a connection was found at start-up, otherwise 0.
    int OnlineState = 0;
    // Fixed pages and the search engine; tests point them at a loopback server.
    Addresses addresses;

    // The main window, created (and its lists filled) on first use.
    MainWindow *mainWindow();
    MainWindow *existingMainWindow() const;
    // The entry view inside the main window, created (and its start behaviour run) on first use
    // and again after the user closed it.
    EntryView *entryView();
    EntryView *existingEntryView() const;
    // The browser window: closed and opened anew for each web search.
    BrowserWindow *existingBrowserWindow() const;
    void closeBrowserWindow();
    BrowserWindow *openBrowserWindow();
    void hideBrowserWindow();

    // Shows the entry view (creating the main window and the entry view as needed) and activates it.
    EntryView *showEntryView();

    // Closes every window still open; allFormsUnloaded() follows, and the program ends.
    void UnloadAllForms();

    // The About window, modal over `parent`.
    void showAboutWindow(QWidget *parent);
    // The exit window, shown when the main window closes.
    void showExitWindow();
    // File, Update: merges an update file the user picks; the keyword box gets the focus after.
    void runUpdateCommand(QWidget *parent, QWidget *keywordBox);

    // Shows a message box through the platform seam, titled "Augurdex".
    platform::MessageAnswer message(QWidget *parent, const QString &text, platform::MessageStyle style) const;
    // Opens a fixed page in the system browser.
    void OpenWebPage(const QString &address) const;

signals:
    void allFormsUnloaded();

private:
    platform::Platform m_platform;
    QString m_programDir;
    QPointer<MainWindow> m_mainWindow;
    QPointer<EntryView> m_entryView;
    QPointer<BrowserWindow> m_browserWindow;
    QPointer<QWidget> m_exitWindow;
    bool m_unloading = false;
};
