// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to a shown main window, and on to its lists filled (read on the window's worker
// thread after it shows), and the process's peak memory.
//
//   bench_startup [PROGRAM_DIR|--empty|--samples|--million] [--engine] [--runs N]
//
// Each run builds the application object, runs the start-up and waits until the main window is
// exposed. Without --engine the entry view gets a web view that loads nothing, so the figure is
// the program's own work; with --engine the real web engine starts too. Peak memory is the
// process's maximum resident set size at the end. Run one data set per process so that the peak
// belongs to it.
#include "benchdata.h"
#include "controls.h"
#include "doubles.h"
#include "fixtures.h"

#include "desktop/enginewebview.h"
#include "lookup/keylistmodel.h"
#include "mainwindow/mainwindow.h"
#include "shell/appshell.h"
#include "shell/startup.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using mainwindow::MainWindow;
using session::Addresses;

namespace {

// The main window's controls, by their object names.
QTableView *lstKeys(const QWidget *window) {
    return controls::find<QTableView>(window, QStringLiteral("lstKeys"));
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QString dir;
    bool engine = false;
    int runs = 5;
    QTemporaryDir scratch;
    const QStringList args = application.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == "--engine") {
            engine = true;
        } else if (arg == "--runs" && i + 1 < args.size()) {
            runs = args.at(++i).toInt();
        } else if (arg == "--empty") {
            dir = scratch.path();
            fixtures::writeCatalogue(dir, {});
        } else if (arg == "--samples") {
            dir = QApplication::applicationDirPath() + "/../program";
        } else if (arg == "--million") {
            dir = QApplication::applicationDirPath() + "/../bench-data";
            benchdata::makeProgramFolder(dir);
        } else {
            dir = arg;
        }
    }
    if (dir.isEmpty()) {
        std::fprintf(stderr,
                     "usage: bench_startup PROGRAM_DIR|--empty|--samples|--million [--engine] [--runs N]\n");
        return 2;
    }

    std::vector<double> times;
    std::vector<double> listedTimes;
    int keys = 0;
    for (int run = 0; run < runs; ++run) {
        doubles::TestPlatform doubles;
        doubles.connection.connected = true;
        platform::Platform seams = doubles.platform();
        const Addresses addresses = Addresses::defaults(QDir(dir).filePath(QStringLiteral("pages")));
        desktop::EngineWebViewFactory engineViews(addresses.home, addresses.webSearchAddress());
        if (engine)
            seams.webViews = &engineViews;

        QElapsedTimer timer;
        timer.start();
        {
            shell::AppShell app(seams, dir);
            RunStartup(app);
            MainWindow *window = app.existingMainWindow();
            if (!window || !QTest::qWaitForWindowExposed(window))
                return 1;
            QApplication::processEvents();
            times.push_back(timer.nsecsElapsed() / 1e6);
            if (!window->waitForLists())
                return 1;
            listedTimes.push_back(timer.nsecsElapsed() / 1e6);
            keys = lstKeys(window)->model()->rowCount();
        }
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::sort(listedTimes.begin(), listedTimes.end());
    std::printf(
        "folder %s: %d keys, start-up to shown main window: median %.1f ms (min %.1f, max %.1f, %d runs)%s\n",
        qPrintable(QDir(dir).absolutePath()), keys, times[times.size() / 2], times.front(), times.back(),
        runs, engine ? ", real web engine" : "");
    std::printf("start-up to the lists filled: median %.1f ms (min %.1f, max %.1f)\n",
                listedTimes[listedTimes.size() / 2], listedTimes.front(), listedTimes.back());
    std::printf("peak memory of the process: %.1f MB\n", peakMegabytes());
    return 0;
}
