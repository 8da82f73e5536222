// SPDX-License-Identifier: GPL-3.0-or-later
#include "layoutrules.h"

namespace session {

std::optional<double> SizeOrKeep(double value) {
    if (value < 0)
        return std::nullopt;
    return value;
}

MainWindowLayout MainWindowRule(const FrameSizes &frame) {
    MainWindowLayout layout;
    // The lookup pane is docked at the full height between the strips, so its stored height of
    // 8820 plays no part.
    layout.listHeight = SizeOrKeep(frame.outerHeight - 5200);
    layout.displayHeight = 500;
    layout.paneLeft = 0;
    layout.fieldWidth = SizeOrKeep(frame.picLeftWidth - 75);
    layout.columnWidth = SizeOrKeep(frame.picLeftWidth - 50);
    layout.buttonsRight = frame.outerWidth - 300;
    return layout;
}

namespace {

ChildWindowLayout FillPagesArea(const FrameSizes &frame) {
    ChildWindowLayout layout;
    layout.width = SizeOrKeep(frame.pagesWidth);
    layout.height = SizeOrKeep(frame.pagesHeight);
    return layout;
}

} // namespace

EntryViewLayout EntryViewRule(const FrameSizes &frame) {
    return FillPagesArea(frame);
}

BrowserWindowLayout BrowserWindowRule(const FrameSizes &frame) {
    return FillPagesArea(frame);
}

std::optional<double> BrowserViewHeight(double contentsHeight, double stripsHeight) {
    return SizeOrKeep(contentsHeight - stripsHeight);
}

} // namespace session
