#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QToolBar;

namespace ui {

class WebView;

// The web-view commands of the toolbars, by key, in toolbar order: "Back", "Forward", "Stop",
// "Refresh", "Home", "Search".
const QStringList &WebCommandKeys();

// Runs the command with this key (exact, case-sensitive) on the web view. An unknown key does
// nothing; so does a command with nothing to do, such as Back with an empty history.
void RunWebCommand(ui::WebView *view, const QString &key);

// Puts the six command buttons on the toolbar's surface, side by side in its first 2400 twips,
// each showing its picture with its key as tooltip. The actions are named namePrefix + key.
void AddWebCommandButtons(QToolBar *toolbar, const QString &namePrefix, double heightTwips,
                          const std::function<void(const QString &key)> &onClick);

} // namespace ui
