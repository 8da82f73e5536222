// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginewebview.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace desktop {

using namespace ::platform;

namespace {

// Finds an element by its name attribute, both sides lower-cased, in document order.
const char findByName[] = "function (name) {"
                          "  name = String(name).toLowerCase();"
                          "  var all = document.getElementsByTagName('*');"
                          "  for (var i = 0; i < all.length; ++i) {"
                          "    var n = all[i].getAttribute('name');"
                          "    if (n !== null && n.toLowerCase() === name) return all[i];"
                          "  }"
                          "  return null;"
                          "}";

// Answers no to whatever the page asks of the program itself.
class GuardedPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

    // Lets the next main-frame load of the program's own HTML (setHtml, a data address) through.
    void allowProgramHtml() { m_programHtml = true; }

protected:
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override {
        return {};
    }
    // Modal boxes that a page could raise without end.
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override {
        return false;
    }

    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
        if (isMainFrame && m_programHtml && url.scheme() == QLatin1String("data")) {
            m_programHtml = false;
            return true;
        }
        const bool shown =
            ui::WebView::isShownUrl(url) || (!isMainFrame && url == QUrl(QStringLiteral("about:srcdoc")));
        if (!shown)
            return false;
        if (!url.isLocalFile() || this->url().isLocalFile())
            return true;
        // Typed loads come only from the program; history and reload revisit what was let in before.
        return type == NavigationTypeTyped || type == NavigationTypeBackForward ||
               type == NavigationTypeReload;
    }

private:
    bool m_programHtml = false;
};

// Hands the keyboard focus on when the page has nothing more to focus. The engine asks the view
// for the next control of the window; a plain view asks its child window, which, inside the main
// window's client area, holds nothing but the page: Tab would go round the page for ever. This one
// walks the top-level window's tab chain instead, past itself and the child windows' frames.
class FocusPassingView final : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    bool focusNextPrevChild(bool next) override {
        QWidget *const top = window();
        QWidget *const start = focusProxy() ? focusProxy() : this;
        for (QWidget *w = start;;) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == start)
                return false;
            if (w == this || isAncestorOf(w) || w->windowType() == Qt::SubWindow || w->window() != top)
                continue;
            // A control whose focus goes back into this page would hand it straight back.
            QWidget *target = w;
            while (target->focusProxy())
                target = target->focusProxy();
            if (target == this || isAncestorOf(target))
                continue;
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
};

void restrictSettings(QWebEngineSettings *settings) {
    using S = QWebEngineSettings;
    for (const S::WebAttribute attribute :
         {S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
          S::PluginsEnabled, S::PdfViewerEnabled, S::FullScreenSupportEnabled, S::ScreenCaptureEnabled,
          S::AllowWindowActivationFromJavaScript, S::LocalContentCanAccessRemoteUrls,
          S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins, S::HyperlinkAuditingEnabled})
        settings->setAttribute(attribute, false);
    // No local network addresses handed to pages through WebRTC.
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
}

} // namespace

EngineWebView::EngineWebView(QWebEngineProfile *profile, const QString &homeAddress,
                             AddressSource searchAddress, QWidget *parent)
    : WebView(parent)
    , m_home(homeAddress)
    , m_search(std::move(searchAddress)) {
    if (!profile) {
        // No storage name: cookies, cache and history stay in memory and go with the view.
        m_ownProfile = new QWebEngineProfile(this);
        profile = m_ownProfile;
    }
    m_view = new FocusPassingView(this);
    m_view->setObjectName(QStringLiteral("engineView"));
    auto *page = new GuardedPage(profile, m_view);
    restrictSettings(page->settings());
    m_view->setPage(page);
    setFocusProxy(m_view);

    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::certificateError, page,
            [](QWebEngineCertificateError error) { error.rejectCertificate(); });
    connect(page, &QWebEnginePage::selectClientCertificate, page,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    connect(page, &QWebEnginePage::fullScreenRequested, page,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    // The profile may be shared: each view answers for its own page.
    connect(profile, &QWebEngineProfile::downloadRequested, this, &EngineWebView::handleDownloadRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // A page committed (a link followed, back or forward) changes what the history offers.
    connect(m_view, &QWebEngineView::urlChanged, this, &EngineWebView::historyChanged);
    connect(m_view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        // The engine keeps a zoom per site: a page of another site would come up at its own.
        if (!qFuzzyCompare(m_view->zoomFactor(), m_zoom))
            m_view->setZoomFactor(m_zoom);
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            if (m_forgetEarlierPages) {
                m_forgetEarlierPages = false;
                m_view->history()->clear();
            }
            emit historyChanged();
            handleLoadFinished(true);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            QPointer<EngineWebView> self(this);
            if (const std::optional<ui::LoadFailure> failure =
                    failureOf(info.errorDomain(), info.errorCode()))
                emit loadFailed(info.url().toString(), *failure);
            if (self)
                handleLoadFinished(true);
            break;
        }
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // Stopped or replaced by another navigation: the transfer ended, but no document was
            // completed.
            handleLoadFinished(false);
            break;
        default:
            break;
        }
    });
    connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, this, [this] {
        // A script sent to a page that died never answers; let the queue move on.
        m_scriptRunning = false;
        runSteps();
    });
}

EngineWebView::~EngineWebView() {
    // The page must go before the profile it uses.
    m_steps.clear();
    disconnect(m_view->page(), nullptr, this, nullptr);
    delete m_view;
    m_view = nullptr;
    delete m_ownProfile;
}

QString EngineWebView::scriptString(const QString &text) {
    // A one-element JSON array, brackets removed, is the string as a quoted, escaped literal.
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    json.chop(1);
    json.remove(0, 1);
    QString literal = QString::fromUtf8(json);
    // JSON allows these two line breaks unescaped; older script parsers did not.
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

bool EngineWebView::navigate(const QString &address) {
    if (isRefusedAddress(address)) {
        emit addressRefused(address);
        return false;
    }
    const QUrl url = addressToUrl(address);
    if (url.isEmpty() || !url.isValid())
        return false;
    enqueue(Step{QString(), url, QString()});
    return true;
}

bool EngineWebView::goBack() {
    if (!m_view->history()->canGoBack())
        return false;
    m_view->back();
    return true;
}

bool EngineWebView::canGoBack() const {
    return m_view->history()->canGoBack();
}

bool EngineWebView::canGoForward() const {
    return m_view->history()->canGoForward();
}

void EngineWebView::forgetEarlierPages() {
    m_forgetEarlierPages = true;
}

bool EngineWebView::goForward() {
    if (!m_view->history()->canGoForward())
        return false;
    m_view->forward();
    return true;
}

bool EngineWebView::goHome() {
    return !m_home.isEmpty() && navigate(m_home);
}

bool EngineWebView::goSearch() {
    const QString address = m_search ? m_search() : QString();
    return !address.isEmpty() && navigate(address);
}

bool EngineWebView::refresh() {
    if (m_view->url().isEmpty())
        return false;
    m_view->reload();
    return true;
}

bool EngineWebView::stop() {
    m_view->stop();
    return true;
}

QString EngineWebView::locationName() const {
    const QString title = m_view->title();
    return title.isEmpty() ? locationUrl() : title;
}

QString EngineWebView::locationUrl() const {
    return m_view->url().toString();
}

void EngineWebView::setBodyHtml(const QString &html) {
    enqueue(Step{QStringLiteral("(function (html) {"
                                "  var body = document.body;"
                                "  if (!body) {"
                                "    body = document.createElement('body');"
                                "    document.documentElement.appendChild(body);"
                                "  }"
                                "  body.innerHTML = html;"
                                "})(%1);")
                     .arg(scriptString(html)),
                 QUrl(), QString()});
}

void EngineWebView::setElementValue(const QString &name, const QString &value) {
    enqueue(Step{QStringLiteral("(function (find, name, value) {"
                                "  var e = find(name);"
                                "  if (e) e.value = value;"
                                "  return e !== null;"
                                "})(%1, %2, %3);")
                     .arg(QLatin1String(findByName), scriptString(name), scriptString(value)),
                 QUrl(), QString()});
}

void EngineWebView::clickElement(const QString &name) {
    enqueue(Step{QStringLiteral("(function (find, name) {"
                                "  var e = find(name);"
                                "  if (e) e.click();"
                                "  return e !== null;"
                                "})(%1, %2);")
                     .arg(QLatin1String(findByName), scriptString(name)),
                 QUrl(), QString()});
}

void EngineWebView::setPageScriptsEnabled(bool enabled) {
    m_view->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
}

void EngineWebView::showFailurePage(const QString &html, const QString &address) {
    enqueue(Step{QString(), QUrl(address), html});
}

std::optional<ui::LoadFailure> EngineWebView::failureOf(int domain, int code) {
    using ui::LoadFailure;
    using Info = QWebEngineLoadingInfo;
    // The server answered with a page of its own, or the load was stopped or replaced.
    if (domain == Info::HttpStatusCodeDomain || domain == Info::NoErrorDomain || code == -3)
        return std::nullopt;
    if (domain == Info::CertificateErrorDomain || (code <= -200 && code > -300))
        return LoadFailure::Insecure;
    if (domain == Info::DnsErrorDomain)
        return LoadFailure::UnknownHost;
    // The engine's net error codes.
    switch (code) {
    case -106: // INTERNET_DISCONNECTED
    case -109: // ADDRESS_UNREACHABLE
    case -21:  // NETWORK_CHANGED
    case -130: // PROXY_CONNECTION_FAILED
        return LoadFailure::NoConnection;
    case -105: // NAME_NOT_RESOLVED
    case -137: // NAME_RESOLUTION_FAILED
        return LoadFailure::UnknownHost;
    case -100: // CONNECTION_CLOSED
    case -101: // CONNECTION_RESET
    case -102: // CONNECTION_REFUSED
    case -104: // CONNECTION_FAILED
    case -324: // EMPTY_RESPONSE
        return LoadFailure::Refused;
    case -7:   // TIMED_OUT
    case -118: // CONNECTION_TIMED_OUT
        return LoadFailure::TimedOut;
    case -107: // SSL_PROTOCOL_ERROR
    case -113: // SSL_VERSION_OR_CIPHER_MISMATCH
    case -117: // BAD_SSL_CLIENT_AUTH_CERT
    case -123: // SSL_RENEGOTIATION_REQUESTED
        return LoadFailure::Insecure;
    case -10:  // ACCESS_DENIED
    case -20:  // BLOCKED_BY_CLIENT
    case -27:  // BLOCKED_BY_RESPONSE
    case -301: // DISALLOWED_URL_SCHEME
    case -302: // UNKNOWN_URL_SCHEME
        return LoadFailure::Blocked;
    case -6: // FILE_NOT_FOUND
        return LoadFailure::Missing;
    default:
        return LoadFailure::Other;
    }
}

void EngineWebView::setZoomFactor(double factor) {
    m_zoom = factor;
    m_view->setZoomFactor(factor);
}

void EngineWebView::handleDownloadRequested(QWebEngineDownloadRequest *download) {
    if (download->page() != m_view->page())
        return;
    download->cancel();
    // One report at a time, and none shortly after the last one ended: a page that asks without
    // end is refused quietly instead of holding the user in one message after another.
    if (m_reportingDownload || (m_lastDownloadReport.isValid() && m_lastDownloadReport.elapsed() < 5000))
        return;
    m_reportingDownload = true;
    QPointer<EngineWebView> self(this);
    emit downloadRefused(download->suggestedFileName());
    if (!self)
        return;
    m_reportingDownload = false;
    m_lastDownloadReport.start();
}

void EngineWebView::enqueue(Step step) {
    m_steps.enqueue(std::move(step));
    runSteps();
}

void EngineWebView::runSteps() {
    while (!m_scriptRunning && !m_steps.isEmpty()) {
        const Step step = m_steps.dequeue();
        if (!step.html.isNull()) {
            // The program's own page: no page script in it, and it replaces the failed one in
            // the history's place.
            static_cast<GuardedPage *>(m_view->page())->allowProgramHtml();
            m_view->page()->setHtml(step.html, step.url);
            continue;
        }
        if (step.script.isEmpty()) {
            m_view->load(step.url);
            continue;
        }
        m_scriptRunning = true;
        QPointer<EngineWebView> self(this);
        // The program's own world: the page's scripts can neither see nor replace these helpers,
        // while the document they change is the same.
        m_view->page()->runJavaScript(step.script, QWebEngineScript::ApplicationWorld,
                                      [self](const QVariant &) {
                                          if (!self)
                                              return;
                                          self->m_scriptRunning = false;
                                          self->runSteps();
                                      });
    }
}

void EngineWebView::handleLoadFinished(bool documentCompleted) {
    QPointer<EngineWebView> self(this);
    emit downloadComplete();
    if (self && documentCompleted)
        emit documentComplete(locationUrl());
}

EngineWebViewFactory::EngineWebViewFactory(const QString &homeAddress,
                                           EngineWebView::AddressSource searchAddress, Profile profile)
    : m_home(homeAddress)
    , m_search(std::move(searchAddress))
    , m_profileKind(profile) {}

EngineWebViewFactory::EngineWebViewFactory(const QString &homeAddress, const QString &searchAddress,
                                           Profile profile)
    : EngineWebViewFactory(
          homeAddress, [searchAddress] { return searchAddress; }, profile) {}

ui::WebView *EngineWebViewFactory::create(QWidget *parent) {
    QWebEngineProfile *profile = nullptr;
    if (m_profileKind == Profile::Shared) {
        // No storage name: off the record.
        if (!m_shared)
            m_shared = new QWebEngineProfile(QCoreApplication::instance());
        profile = m_shared;
    }
    return new EngineWebView(profile, m_home, m_search, parent);
}

} // namespace desktop
