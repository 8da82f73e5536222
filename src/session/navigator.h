// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/webcommand.h"
#include "session/zoom.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace session {

// The main window's frame and docked panes, in twips: the child windows lay themselves out by
// these sizes.
struct FrameSizes {
    double outerWidth = 0;
    double outerHeight = 0;
    double picLeftWidth = 0;
    double picTopHeight = 0;
    double picBottomHeight = 0;
    double tbHeight = 0;
    // The pages area inside the toolbar and the panes, where the child windows lie.
    double pagesWidth = 0;
    double pagesHeight = 0;
};

// How a window asks for another. No window knows another window's class: the shell, which makes
// and keeps the windows, implements this.
class Navigator {
public:
    virtual ~Navigator() = default;

    // Shows and activates the entry view, creating the main window and the entry view as needed.
    virtual void showEntryView() = 0;
    // Opens `address` in the entry view, creating the view first when the user closed it; the
    // view is not brought forward.
    virtual void navigateEntryView(const QString &address) = 0;
    // Runs a toolbar command on the entry view's web view, re-creating the view first when the
    // user closed it.
    virtual void runEntryViewCommand(platform::WebCommand command) = 0;
    // Runs a web-view command from the keyboard: on the browser window when it is the active child
    // window, otherwise on the entry view when it is open. Creates no window.
    virtual void runActiveViewCommand(platform::WebCommand command) = 0;
    // Zooms the entry view; the zoom stays for the pages and the entry views to come, and for the
    // next start.
    virtual void zoomEntryView(ZoomChange change) = 0;

    // Closes any browser window and opens a new one that searches the web for `keyword`.
    virtual void openBrowserWindow(const QString &keyword) = 0;
    virtual void hideBrowserWindow() = 0;

    // The main window's sizes; none before the main window exists.
    virtual std::optional<FrameSizes> mainFrame() const = 0;

    virtual void showAboutWindow(QWidget *parent) = 0;
    // The Preferences window, modal over `parent`; what it keeps applies from the next search on.
    virtual void showPreferencesWindow(QWidget *parent) = 0;
    virtual void showExitWindow() = 0;
    // File, Update, modal over `parent`; `focusAfter` gets the keyboard focus when it is done.
    virtual void runUpdateCommand(QWidget *parent, QWidget *focusAfter) = 0;
    // Closes every window; the program ends.
    virtual void unloadAllForms() = 0;

    // An entry of a dictionary row was shown in the entry view: the history records it.
    virtual void entryShown(const QString &term, const QString &dictionary, const QString &address) = 0;
    // The History and Favourites window, on its History list or its Favourites list.
    virtual void showHistoryWindow(bool favourites) = 0;
    // Adds the entry last shown to the favourites, or removes it when it is one already.
    virtual void toggleFavourite(QWidget *parent) = 0;
    // Whether the entry last shown is a favourite; nullopt while no entry has been shown.
    virtual std::optional<bool> shownEntryIsFavourite() const = 0;

    // Whether Back or Forward on the entry view can do anything: go to a page of the entry's own
    // history, or else to the entry shown before or after it since the program started.
    virtual bool entryViewCanGo(platform::WebCommand command) const = 0;
    // `listener` runs whenever what entryViewCanGo answers may have changed.
    virtual void onEntryNavigationChanged(std::function<void()> listener) = 0;
};

} // namespace session
