// The lookup handlers of the main window: dictionary selection, key-list reset, search and
// entry display.
#include "mainwindow.h"

void MainWindow::cboNamesClick() {}
void MainWindow::txtKeyChange() {}
void MainWindow::txtKeyKeyPress(int) {}
void MainWindow::cmdSearchClick() {}
void MainWindow::optClick() {}
void MainWindow::cmdDisplayClick() {}
void MainWindow::lstKeysClick() {}
void MainWindow::lstKeysDblClick() {}
