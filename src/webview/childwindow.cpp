// SPDX-License-Identifier: GPL-3.0-or-later
#include "childwindow.h"

#include "ui/twips.h"

#include <QMdiSubWindow>

namespace webview {

// Moves the window's event filter from the area it watched before to its current parent, so only
// resizes of the area it now lies in reach it. A window with no parent, or one whose parent is
// unchanged, keeps the watch it had, which may be none.
QWidget *WatchPagesArea(QMdiSubWindow *window, QWidget *watched) {
    QWidget *area = window->parentWidget();
    if (!area || area == watched)
        return watched;
    if (watched)
        watched->removeEventFilter(window);
    area->installEventFilter(window);
    return area;
}

void ApplyChildLayout(QMdiSubWindow *window, const std::optional<session::FrameSizes> &frame,
                      session::ChildWindowLayout (*rule)(const session::FrameSizes &)) {
    // Left and top always come from the rule; a rule that gives a width but no height changes the
    // width only, and the height stays at the window's current one.
    if (!frame || window->isMaximized() || window->isMinimized())
        return;
    const session::ChildWindowLayout layout = rule(*frame);
    QRect placed(twips::toPixelsX(layout.left, window), twips::toPixelsY(layout.top, window), window->width(),
                 window->height());
    if (layout.width)
        placed.setWidth(twips::toPixelsX(*layout.width, window));
    if (layout.height)
        placed.setHeight(twips::toPixelsY(*layout.height, window));
    window->setGeometry(placed);
}

} // namespace webview
