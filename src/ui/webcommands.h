// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/webcommand.h"

#include <QString>
#include <QStringList>

#include <functional>

class QToolBar;

namespace ui {

class WebView;

// Runs the command on the web view; a command with nothing to do, such as Back with an empty
// history, does nothing.
void RunWebCommand(WebView *view, platform::WebCommand command);

// Puts the six command buttons on the toolbar's surface, side by side in its first 2400 twips,
// each showing its picture with its key as tooltip. The actions are named namePrefix + key.
void AddWebCommandButtons(QToolBar *toolbar, const QString &namePrefix, double heightTwips,
                          const std::function<void(platform::WebCommand)> &onClick);

} // namespace ui
