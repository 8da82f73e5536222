// SPDX-License-Identifier: GPL-3.0-or-later
#include "dicttool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return dicttool::run(app.arguments().mid(1), out, err);
}
