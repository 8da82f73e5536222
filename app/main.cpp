// Augurdex: builds the real platform and runs the start-up.
#include "commandline.h"
#include "platform/enginewebview.h"
#include "platform/realplatform.h"
#include "shell/appcontext.h"
#include "shell/startup.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    if (const std::optional<int> status = AnswerCommandLine(argc, argv))
        return *status;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName());
    QApplication::setApplicationDisplayName(QStringLiteral("Augurdex"));
    // Closing the main window brings up the exit window; the program ends when every window has
    // been unloaded, not when the last one happens to close.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QApplication::applicationDirPath();
    platform::RealPlatform real;
    platform::Platform seams = real.platform();
    const Addresses addresses = Addresses::defaults(programDir);
    platform::EngineWebViewFactory webViews(addresses.home, addresses.webSearchAddress());
    seams.webViews = &webViews;
    AppContext context(seams, programDir);

    QObject::connect(&context, &AppContext::allFormsUnloaded, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    if (!RunStartup(context))
        return 0;
    return QApplication::exec();
}
