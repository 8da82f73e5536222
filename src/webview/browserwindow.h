// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/webcommand.h"
#include "session/searchengine.h"

#include <QMdiSubWindow>
#include <QString>

class QComboBox;
class QLabel;
class QToolBar;

namespace platform {
class MessageBoxes;
class UrlOpener;
class WebViewFactory;
} // namespace platform
namespace session {
struct Addresses;
class LookupState;
class Navigator;
} // namespace session
namespace ui {
class WebView;
enum class LoadFailure;
} // namespace ui

namespace webview {

// The browser window "frmBrowser": runs a web search for the main window's keyword and lets the
// user browse the results. Each search makes a new window, so every search starts with a blank
// page and an empty address history. Offline, a notice takes the web view's place. Its pages run
// their scripts, which search engines need, but get nothing else they ask for (see the web view).
class BrowserWindow final : public QMdiSubWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserWindow)
public:
    BrowserWindow(platform::WebViewFactory &webViews, platform::UrlOpener &urls,
                  platform::MessageBoxes &messages, const session::Addresses &addresses,
                  const session::LookupState &state, const session::Navigator &navigator,
                  QWidget *parent = nullptr);
    ~BrowserWindow() override;

    // The load handling: shows the window, lays it out, and online opens a blank page into which
    // the search form for `keyword` is written once it has loaded. Runs once; later calls only
    // show the window.
    void load(const QString &keyword);

    // The search term: the keyword given at load, unless it held nothing but spaces.
    const QString &queryString() const { return m_queryString; }
    // True once the first completed page of this load has been handled; the form is written and
    // submitted at most once per load.
    bool searchSubmitted() const { return m_searchSubmitted; }

    ui::WebView *brwWebBrowser() const { return m_brwWebBrowser; }
    QToolBar *tbToolBar() const { return m_tbToolBar; }
    QWidget *picAddress() const { return m_picAddress; }
    QLabel *lblAddress() const { return m_lblAddress; }
    QComboBox *cboAddress() const { return m_cboAddress; }
    QLabel *lblCaption() const { return m_lblCaption; }
    QLabel *Label61() const { return m_Label61; }

    // Opens an address chosen or typed in the address box.
    void cboAddressNavigate(const QString &address);
    // Runs a toolbar command on the window's web view; offline, nothing.
    void runCommand(platform::WebCommand command);

    // Makes the window fill the main window's pages area; runs on every resize of the area, and
    // when the window is shown.
    void applyResizeRule();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar();
    void buildAddressStrip();
    // The toolbar and the address strip across the top, the web view under them.
    void layOutBody();
    void brwWebBrowserDownloadComplete();
    void brwWebBrowserDocumentComplete(const QString &address);
    void Label61Click();
    void brwWebBrowserDownloadRefused(const QString &fileName);
    void showFailure(const QString &address, ui::LoadFailure failure);

    platform::UrlOpener &m_urls;
    platform::MessageBoxes &m_messages;
    const session::Addresses &m_addresses;
    const session::LookupState &m_state;
    const session::Navigator &m_navigator;
    QString m_queryString;
    bool m_searchSubmitted = false;
    QWidget *m_body = nullptr;
    QToolBar *m_tbToolBar = nullptr;
    QLabel *m_Label1 = nullptr;
    QWidget *m_Picture1 = nullptr;
    QLabel *m_Label61 = nullptr;
    QWidget *m_picAddress = nullptr;
    QLabel *m_lblAddress = nullptr;
    QComboBox *m_cboAddress = nullptr;
    ui::WebView *m_brwWebBrowser = nullptr;
    QLabel *m_lblCaption = nullptr;
    // The engine the search of this load goes to.
    session::SearchForm m_searchForm;
    // The address the address box is opening in this turn of the event loop.
    QString m_pendingAddress;
    bool m_loaded = false;
    bool m_online = false;
    // The pages area whose resizes the window follows.
    QWidget *m_pagesArea = nullptr;
};

} // namespace webview
