// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform.h"
#include "ui/webview.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace desktop {

// The web view over QWebEngineView, which fills it.
//
// Notifications: every finished main-frame load, failed ones included, emits downloadComplete()
// and then documentComplete(address) with the address the page now shows ("about:blank" for the
// blank page). Page edits and navigations run in the order they were called: a navigate() called
// after an edit waits until the page has run that edit.
//
// A page is given nothing it asks for: no new windows, plugins, clipboard, files to upload,
// dialogs, feature permissions (location, camera, microphone, notifications, screen capture),
// downloads (refused; downloadRefused() reports them, at most one every few seconds) or
// certificate exceptions. It opens no address that navigate() would refuse, and only the program
// or a local page opens a local (file) page. Page scripts run until setPageScriptsEnabled(false).
//
// A load that ends without a page emits loadFailed() before its notifications; the engine's own
// error page, which draws nothing while scripts are off, stays until the window shows its own
// (showFailurePage).
//
// Tab past the page's last link, or Shift+Tab before its first, leaves the page for the next or
// previous control of the window, even when the view sits in a child window of the main window.
class EngineWebView final : public ui::WebView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EngineWebView)
public:
    // The search engine's home page as the user has chosen it at the moment it is asked for.
    using AddressSource = std::function<QString()>;

    // `profile` null: the view gets its own off-the-record profile. `homeAddress` and
    // `searchAddress` are what goHome() and goSearch() open.
    EngineWebView(QWebEngineProfile *profile, const QString &homeAddress, AddressSource searchAddress,
                  QWidget *parent = nullptr);
    ~EngineWebView() override;

    bool navigate(const QString &address) override;
    bool goBack() override;
    bool goForward() override;
    bool goHome() override;
    bool goSearch() override;
    bool refresh() override;
    bool stop() override;

    QString locationName() const override;
    QString locationUrl() const override;

    void setBodyHtml(const QString &html) override;
    void setElementValue(const QString &name, const QString &value) override;
    void clickElement(const QString &name) override;

    void setPageScriptsEnabled(bool enabled) override;
    void showFailurePage(const QString &html, const QString &address) override;

    bool canGoBack() const override;
    bool canGoForward() const override;
    void forgetEarlierPages() override;

    void setZoomFactor(double factor) override;
    double zoomFactor() const override { return m_zoom; }

    QWebEngineView *engineView() const { return m_view; }

    // `text` as a JavaScript string literal (JSON), safe to place in script text.
    static QString scriptString(const QString &text);

    // What a failed load's engine error (its domain and net error code) means for the user; empty
    // for a load that was only stopped or replaced, or that ended with the server's own page.
    static std::optional<ui::LoadFailure> failureOf(int domain, int code);

private:
    struct Step {
        QString script; // run in the page, or
        QUrl url;       // load this address, or
        QString html;   // show this page of the program's in place of url
    };
    void enqueue(Step step);
    void runSteps();
    void handleLoadFinished(bool ok);
    void handleDownloadRequested(QWebEngineDownloadRequest *download);

    QWebEngineView *m_view = nullptr;
    QWebEngineProfile *m_ownProfile = nullptr;
    QString m_home;
    AddressSource m_search;
    QQueue<Step> m_steps;
    double m_zoom = 1.0;
    bool m_forgetEarlierPages = false;
    bool m_scriptRunning = false;
    bool m_reportingDownload = false;
    QElapsedTimer m_lastDownloadReport;
};

// Makes EngineWebViews. Every profile is off the record: browsing writes nothing to the user's
// disk. The program's views share one profile (cookies last until the program ends); tests give
// each view its own.
class EngineWebViewFactory final : public platform::WebViewFactory {
public:
    enum class Profile { Shared, OffTheRecordPerView };

    EngineWebViewFactory(const QString &homeAddress, EngineWebView::AddressSource searchAddress,
                         Profile profile = Profile::Shared);
    EngineWebViewFactory(const QString &homeAddress, const QString &searchAddress,
                         Profile profile = Profile::Shared);
    ui::WebView *create(QWidget *parent) override;

private:
    QString m_home;
    EngineWebView::AddressSource m_search;
    Profile m_profileKind;
    // Owned by the application object, so that it outlives every page that uses it.
    QPointer<QWebEngineProfile> m_shared;
};

} // namespace desktop
