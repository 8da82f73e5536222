// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/navigator.h"

#include <optional>

// The windows' resize rules, as figures: each takes the main window's frame sizes (twips) and
// returns the geometry its window applies (twips). A value the rule cannot apply, one below zero
// (a minimised, short or narrow main window), is left out: the control keeps the value it had, and
// the rest of the rule still applies.
namespace session {

// The value, or nothing when it is below zero and cannot be a size.
std::optional<double> SizeOrKeep(double value);

// The main window's lookup pane and the strips' buttons.
struct MainWindowLayout {
    // The key list's height; the Display button sits right under the list, whatever height it has.
    std::optional<double> listHeight;
    double displayHeight = 0;
    // The left edge of the pane's controls.
    double paneLeft = 0;
    // The widths of the dictionary list and the keyword box.
    std::optional<double> fieldWidth;
    // The widths of the key list and the Search and Display buttons.
    std::optional<double> columnWidth;
    // The right edge of the Donate and Exit buttons, which keep their widths.
    double buttonsRight = 0;
};
MainWindowLayout MainWindowRule(const FrameSizes &frame);

// The entry view and its web view, which spans the view's width.
struct EntryViewLayout {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> viewHeight;
};
EntryViewLayout EntryViewRule(const FrameSizes &frame);

// The browser window, moved to a fixed place over the client area's corner, and its web view.
struct BrowserWindowLayout {
    double left = 0;
    double top = 0;
    std::optional<double> width;
    std::optional<double> height;
    // The web view's height: it starts under the toolbar and the address strip, whose `stripsHeight`
    // is left out.
    std::optional<double> viewHeight;
};
BrowserWindowLayout BrowserWindowRule(const FrameSizes &frame, double stripsHeight);
// The browser's web view width, from the width inside the window's frame once the window has
// its own width.
std::optional<double> BrowserViewWidth(double contentsWidth);

} // namespace session
