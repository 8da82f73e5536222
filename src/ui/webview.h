// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

namespace ui {

// Why a load ended without a page: the failure page says which in one sentence.
enum class LoadFailure {
    NoConnection, // the computer has no connection, or the network cannot be reached
    UnknownHost,  // the host name could not be resolved
    Refused,      // the server refused, reset or closed the connection
    TimedOut,     // no answer in time
    Insecure,     // a secure connection could not be made (certificate or TLS error)
    Blocked,      // an address of a kind the view does not open
    Missing,      // a page of this computer that is not there
    Other,        // anything else that left no page
};

// The embedded web view as the windows use it. The real one wraps QWebEngineView
// (enginewebview.h); tests of window logic use a recording double.
//
// Values handed to the page are encoded as JSON, never pasted into script text. Only http, https
// and file addresses are loaded, and the blank page the search form is written into; any other
// address is refused.
class WebView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Starts loading `address`. Returns false (and loads nothing) for a refused address.
    virtual bool navigate(const QString &address) = 0;
    // Each returns false when there is nothing to do (empty history and the like).
    virtual bool goBack() = 0;
    // Whether goBack() and goForward() have a page to go to.
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // The page being loaded starts the history afresh: once it is shown, the pages before it are
    // forgotten. Each entry shown is a start of its own; the entries themselves are walked by the
    // program, not by the view.
    virtual void forgetEarlierPages() = 0;
    virtual bool goForward() = 0;
    virtual bool goHome() = 0;
    virtual bool goSearch() = 0;
    virtual bool refresh() = 0;
    virtual bool stop() = 0;

    // Title of the page shown (its address when it has no title), and its address.
    virtual QString locationName() const = 0;
    virtual QString locationUrl() const = 0;

    // Page edits, applied in the order they are called, to the document now loaded.
    virtual void setBodyHtml(const QString &html) = 0;
    // The element found by name, ignoring letter case.
    virtual void setElementValue(const QString &name, const QString &value) = 0;
    virtual void clickElement(const QString &name) = 0;

    // Whether pages run their own scripts; the pages loaded from now on follow it. The page edits
    // above work either way.
    virtual void setPageScriptsEnabled(bool enabled) = 0;

    // Shows `html`, a page the program wrote, in place of `address`, which failed to load: its
    // relative links resolve against `address`, and it needs no script. Queued after the page
    // edits and loads asked for before it.
    virtual void showFailurePage(const QString &html, const QString &address) = 0;
    // How large pages are drawn, 1.0 being their own size; it stays for every page loaded after.
    virtual void setZoomFactor(double factor) = 0;
    virtual double zoomFactor() const = 0;

    // The address navigate() loads for `address`: a full address is kept as given, anything else is
    // read as a user would type it into an address bar.
    static QUrl addressToUrl(const QString &address);
    // True for the addresses a view shows: http, https, file, and the blank page.
    static bool isShownUrl(const QUrl &url);
    // True for addresses the view refuses to load.
    static bool isRefusedAddress(const QString &address);

signals:
    // What canGoBack() and canGoForward() answer may have changed.
    void historyChanged();
    void downloadComplete();
    // A document finished loading; `address` is the completed document's address.
    void documentComplete(const QString &address);
    // navigate() refused an address.
    void addressRefused(const QString &address);
    // A load of `address` ended without any page (before documentComplete for it): no connection,
    // an unknown host, a refused or timed-out connection, a failed secure connection and the like.
    // A page the server sent, an error status too, is no failure.
    void loadFailed(const QString &address, ui::LoadFailure failure);
    // A page asked to save a file and was refused; `fileName` is the name it suggested.
    void downloadRefused(const QString &fileName);
};

} // namespace ui

namespace platform {

// The seam that makes the web view a window embeds: the real one makes views on the web engine,
// the tests' one recording doubles. The windows get it through platform::Platform::webViews; it is
// declared here, beside the view it makes, so that the seams' layer knows nothing of widgets.
class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    virtual ui::WebView *create(QWidget *parent) = 0;
};

} // namespace platform
