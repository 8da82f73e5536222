// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>

namespace webview {

// A child window's own keys (Ctrl+F4 to close it) act only while the focus is inside it. Left to
// the whole main window, the entry view's and the browser window's would meet, and one press would
// close neither.
inline void KeepWindowKeysInside(QMdiSubWindow *window) {
    if (QMenu *menu = window->systemMenu()) {
        for (QAction *action : menu->actions()) {
            if (!action->shortcuts().isEmpty())
                action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
    }
}

} // namespace webview
