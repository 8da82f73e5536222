// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

namespace ui {

// The program's icon, drawn for this program and bundled with it.
QIcon programIcon();

// The picture of a toolbar button by its key ("Back", "Forward", "Stop", "Refresh", "Home",
// "Search"): the desktop theme's icon when the theme has one, else our bundled picture. An
// unknown key gives a null icon.
QIcon toolbarIcon(const QString &key);
// Only the bundled picture, whatever the theme holds.
QIcon bundledToolbarIcon(const QString &key);

} // namespace ui
