// Augurdex: builds the real platform and runs the start-up.
#include "commandline.h"
#include "desktop/enginewebview.h"
#include "desktop/realplatform.h"
#include "session/addresses.h"
#include "shell/appshell.h"
#include "shell/startup.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    if (const std::optional<int> status = AnswerCommandLine(argc, argv))
        return *status;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName());
    // No application display name: Qt would append it to every window's caption.
    // Closing the main window brings up the exit window; the program ends when every window has
    // been unloaded, not when the last one happens to close.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QApplication::applicationDirPath();
    desktop::RealPlatform real;
    platform::Platform seams = real.platform();
    const session::Addresses addresses = session::Addresses::defaults(programDir);
    // The toolbars' Search opens the home page of the engine chosen in Preferences at that moment.
    const shell::AppShell *current = nullptr;
    desktop::EngineWebViewFactory webViews(
        addresses.home, [&current] { return current ? current->addresses().webSearchAddress() : QString(); });
    seams.webViews = &webViews;
    shell::AppShell shell(seams, programDir);
    current = &shell;

    QObject::connect(&shell, &shell::AppShell::allFormsUnloaded, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    if (!shell::RunStartup(shell))
        return 0;
    return QApplication::exec();
}
