// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMdiSubWindow>

class QLabel;

namespace platform {
class MessageBoxes;
class WebViewFactory;
} // namespace platform
namespace session {
struct Addresses;
class LookupState;
class Navigator;
struct Preferences;
} // namespace session
namespace ui {
class WebView;
}

namespace webview {

// The entry view "frmMain": the child window of the main window in which entries, the addresses
// a search opens and the home page are shown. Offline, a notice takes the web view's place.
// Entry addresses come from dictionary files of any origin, so its pages run no scripts of their
// own unless the preferences say so.
class EntryView final : public QMdiSubWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EntryView)
public:
    EntryView(platform::WebViewFactory &webViews, platform::MessageBoxes &messages,
              const session::Addresses &addresses, const session::Preferences &preferences,
              session::LookupState &state, const session::Navigator &navigator, QWidget *parent = nullptr);
    ~EntryView() override;

    ui::WebView *WB() const { return m_WB; }
    QLabel *lblCaption() const { return m_lblCaption; }
    // The notice shown instead of an entry whose address was refused.
    QLabel *lblRefused() const { return m_lblRefused; }

    // Navigates the web view; an address of a kind the view does not show is refused and a plain
    // notice says so instead. A page address (session/pageaddress.h) opens the page of the pages
    // folder it names, even offline; one that is refused loads nothing and the notice says why.
    void navigate(const QString &address);

    // Applies what the Preferences window decides for this view, to the pages it loads from now on.
    void applyPreferences(const session::Preferences &preferences);

    // Runs once when the window is created: opens the pending address, the home page, or the
    // web search for `keyword`.
    void startBehaviour(const QString &keyword);
    // Makes the window fill the main window's pages area; runs on every resize of the area, and
    // once when the window is first shown.
    void applyResizeRule();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startWebSearch(const QString &keyword);
    void showRefused(const QString &address);
    void showNotice(const QString &text);
    void showDownloadRefused(const QString &fileName);
    // The web view, and the notice that may stand in its place, fill the inside of the frame.
    void layOutBody();

    platform::MessageBoxes &m_messages;
    const session::Addresses &m_addresses;
    session::LookupState &m_state;
    const session::Navigator &m_navigator;
    QWidget *m_body = nullptr;
    ui::WebView *m_WB = nullptr;
    QLabel *m_lblCaption = nullptr;
    QLabel *m_lblRefused = nullptr;
    // The pages area whose resizes the window follows.
    QWidget *m_pagesArea = nullptr;
};

} // namespace webview
