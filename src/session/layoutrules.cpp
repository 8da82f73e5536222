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

EntryViewLayout EntryViewRule(const FrameSizes &frame) {
    EntryViewLayout layout;
    layout.width = SizeOrKeep(frame.outerWidth - frame.picLeftWidth - 250);
    layout.height = SizeOrKeep(frame.outerHeight);
    layout.viewHeight =
        SizeOrKeep(frame.outerHeight - frame.picTopHeight - frame.picBottomHeight - frame.tbHeight - 750);
    return layout;
}

BrowserWindowLayout BrowserWindowRule(const FrameSizes &frame, double stripsHeight) {
    BrowserWindowLayout layout;
    layout.left = -75;
    layout.top = -75;
    layout.width = SizeOrKeep(frame.outerWidth - frame.picLeftWidth);
    layout.height = SizeOrKeep(frame.outerHeight + 100);
    layout.viewHeight = SizeOrKeep(frame.outerHeight - frame.picTopHeight - frame.picBottomHeight -
                                   frame.tbHeight - 650 - stripsHeight);
    return layout;
}

std::optional<double> BrowserViewWidth(double contentsWidth) {
    return SizeOrKeep(contentsWidth - 100);
}

} // namespace session
