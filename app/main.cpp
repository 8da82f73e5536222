// SPDX-License-Identifier: GPL-3.0-or-later
// Augurdex: settles the command line and the folders, builds the real platform and runs the start-up.
#include "commandline.h"
#include "desktop/enginewebview.h"
#include "desktop/instancechannel.h"
#include "desktop/realplatform.h"
#include "session/addresses.h"
#include "session/programfolders.h"
#include "shell/appshell.h"
#include "shell/startup.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>

#include <cstdio>
#include <optional>

namespace {

// The text selected on the desktop, else the clipboard's, as a term; empty when neither holds one
// that can be looked up (said on standard error).
QString selectedTerm() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    QString text;
    if (clipboard->supportsSelection())
        text = desktop::HandOverTerm(clipboard->text(QClipboard::Selection));
    if (text.isEmpty())
        text = desktop::HandOverTerm(clipboard->text(QClipboard::Clipboard));
    if (const QString problem = desktop::HandOverTermProblem(text); !problem.isEmpty()) {
        const QByteArray line =
            QCoreApplication::translate("main", "augurdex: the selection is not looked up: %1\n")
                .arg(problem)
                .toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return QString();
    }
    return text;
}

} // namespace

int main(int argc, char *argv[]) {
    const StartPlan plan = PlanStart(argc, argv);
    if (plan.exitStatus)
        return *plan.exitStatus;
    QApplication application(argc, argv);
    // No application display name: Qt would append it to every window's caption.
    // Wayland matches the windows to the menu entry and its icon by this name.
    QApplication::setDesktopFileName(QStringLiteral(AUGURDEX_DESKTOP_ID));
    // Closing the main window brings up the exit window; the program ends when every window has
    // been unloaded, not when the last one happens to close.
    QApplication::setQuitOnLastWindowClosed(false);

    desktop::RealPlatform real;
    platform::Platform seams = real.platform();
    // The toolbars' Search opens the home page of the engine chosen in Preferences at that moment.
    const shell::AppShell *current = nullptr;
    desktop::EngineWebViewFactory webViews(session::Addresses::defaults(plan.folders.pages).home, [&current] {
        return current ? current->addresses().webSearchAddress() : QString();
    });
    seams.webViews = &webViews;
    shell::AppShell shell(seams, plan.folders.dictionaries, plan.folders.pages);
    current = &shell;
    // The history is the user's, wherever the dictionaries came from.
    shell.setHistoryPath(QDir(session::UserDataFolder()).filePath(QStringLiteral("history.sqlite")));

    if (!plan.filled.problems.isEmpty())
        seams.messages->show(nullptr, plan.filled.problems.join(QLatin1Char('\r')), platform::Critical);
    QObject::connect(&shell, &shell::AppShell::allFormsUnloaded, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    std::optional<QString> term = plan.term;
    if (plan.fromSelection)
        term = selectedTerm();
    if (!shell::RunStartup(shell, term))
        return 0;
    return QApplication::exec();
}
