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

// The child windows of the pages area, the part of the main window that the toolbar and the
// panes leave free. Each fills the area edge to edge, its frame included, so that its caption and
// every button of its frame show and nothing of it lies outside. (The first releases placed the
// browser window 75 twips above and left of the area and made both windows taller than the main
// window, to hide their frames; a frame hidden that way is a cut-off close button here.)
struct ChildWindowLayout {
    double left = 0;
    double top = 0;
    std::optional<double> width;
    std::optional<double> height;
};

// The entry view; its web view fills the inside of its frame.
using EntryViewLayout = ChildWindowLayout;
EntryViewLayout EntryViewRule(const FrameSizes &frame);

// The browser window; its web view fills the inside of its frame under the toolbar and the
// address strip.
using BrowserWindowLayout = ChildWindowLayout;
BrowserWindowLayout BrowserWindowRule(const FrameSizes &frame);
// The browser's web view height, from the height inside the window's frame once the window has
// its own size, and the height of the strips docked above the view.
std::optional<double> BrowserViewHeight(double contentsHeight, double stripsHeight);

} // namespace session
