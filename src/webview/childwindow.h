// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/layoutrules.h"

#include <optional>

class QMdiSubWindow;
class QWidget;

namespace webview {

// What the entry view and the browser window share as child windows of the pages area.

// The area the window lies in, watched by the window's own event filter from now on so that the
// main window's resizes reach it there; `watched` is the area it watched so far.
QWidget *WatchPagesArea(QMdiSubWindow *window, QWidget *watched);

// Places the window by its rule's figures. A window the user maximised or minimised is the pages
// area's to place, and so is every window before the main window exists; a figure the rule leaves
// out keeps the size as it is.
void ApplyChildLayout(QMdiSubWindow *window, const std::optional<session::FrameSizes> &frame,
                      session::ChildWindowLayout (*rule)(const session::FrameSizes &));

} // namespace webview
