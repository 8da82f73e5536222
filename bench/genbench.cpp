// SPDX-License-Identifier: GPL-3.0-or-later
#include "benchdata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include "store/store.h"

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The arguments after the program's name are the folder, then the optional dictionary and row
    // counts.
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    bool ok = true;
    // ok and rowsOk stay true when a count is left out, so only a count that is given and is not a
    // number fails.
    const int dictionaries = args.size() > 1 ? args.at(1).toInt(&ok) : 20;
    bool rowsOk = true;
    const int rows = args.size() > 2 ? args.at(2).toInt(&rowsOk) : 50000;
    // Zero rows are allowed, which gives empty dictionaries; at least one dictionary is needed,
    // and a first argument starting with '-' shows the usage.
    if (args.isEmpty() || args.size() > 3 || args.first().startsWith(QLatin1Char('-')) || !ok || !rowsOk ||
        dictionaries < 1 || rows < 0) {
        err << "Usage: augurdex-gen-bench PROGRAM_DIR [DICTIONARIES=20] [ROWS=50000]\n"
               "Fills PROGRAM_DIR with a catalogue, DICTIONARIES dictionary files of ROWS rows each\n"
               "(keys of 2 to 40 characters, links of about 60) and the template; the same data\n"
               "every time. A folder that already holds that data is left as it is.\n";
        // Status 2 is for wrong use and status 1 for a StoreError while making the folder.
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    try {
        benchdata::makeProgramFolder(args.first(), dictionaries, rows);
    } catch (const store::StoreError &error) {
        err << "augurdex-gen-bench: " << error.message() << '\n';
        return 1;
    }
    // The time includes the completeness check, so a run on a folder that is already complete
    // reports almost at once.
    out << args.first() << ": " << dictionaries << " dictionaries of " << rows << " rows ready in "
        << timer.elapsed() << " ms\n";
    return 0;
}
