// SPDX-License-Identifier: GPL-3.0-or-later
// The real web engine view against a loopback server: loading, titles, notifications, history,
// refused addresses, what pages may open and run, the page edits that the search form relies
// on, the keyboard focus leaving the page and the zoom.

#include "desktop/enginewebview.h"
#include "httpserver.h"
#include "session/searchengine.h"
#include "webview/searchform.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>

using namespace webview;

using desktop::EngineWebView;

namespace {
// The wait for a load and for a script's result, in milliseconds.
constexpr int loadTimeout = 30000;

// Notes every address a page requests, local files included.
class RequestLog final : public QWebEngineUrlRequestInterceptor {
public:
    // Appends each requested URL; a test installs the interceptor on its page and removes it again
    // before the object goes away.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { urls << info.requestUrl(); }
    QList<QUrl> urls;
};
} // namespace

class TestEngineWebView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addressToUrl_data();
    void addressToUrl();
    void failureOf_data();
    void failureOf();
    void scriptString_data();
    void scriptString();
    void navigateReportsTitleAndCompletion();
    void untitledPageNamesItsAddress();
    void refusesAddresses_data();
    void refusesAddresses();
    void showsAddresses_data();
    void showsAddresses();
    void onlyLocalPagesOpenLocalPages_data();
    void onlyLocalPagesOpenLocalPages();
    void pageScriptsFollowTheSetting_data();
    void pageScriptsFollowTheSetting();
    void programProfileIsOffTheRecord();
    void historyCommands();
    void anEntryStartsItsOwnPages();
    void homeAndSearchOpenTheirAddresses();
    void editsFindElementsByNameIgnoringCase();
    void hostileValuesArriveAsText();
    void formSubmitsAfterEdits_data();
    void formSubmitsAfterEdits();
    void tabLeavesThePage_data();
    void tabLeavesThePage();
    void zoomStaysForLaterPages();

private:
    // Evaluates `script` in the page and returns its result.
    QVariant evaluate(const QString &script, quint32 world = QWebEngineScript::MainWorld);
    // Returns false when the view refuses the address, and true once a document has completed.
    bool loadAndWait(const QString &address);
    // Writes `html` into the temporary folder as `name`; returns its file address.
    QString writeLocalPage(const QString &name, const QString &html);

    // Started once in initTestCase, so its pages and port stay the same for every test and every
    // data row.
    HttpServer m_server;
    QTemporaryDir m_dir;
    // Owns the view through the widget parent chain: resetting it deletes the view.
    std::unique_ptr<QWidget> m_window;
    // Points into m_window and is cleared after it, in cleanup.
    EngineWebView *m_view = nullptr;
};

// The pages every test can load: /a and /b carry titles, /untitled has none, and /custom stands
// for search results.
void TestEngineWebView::initTestCase() {
    QVERIFY(m_server.start());
    m_server.setTitledPage(QStringLiteral("/a"), QStringLiteral("Page A"));
    m_server.setTitledPage(QStringLiteral("/b"), QStringLiteral("Page B"));
    m_server.setPage(QStringLiteral("/untitled"), QStringLiteral("<html><body>no title</body></html>"));
    m_server.setTitledPage(QStringLiteral("/custom"), QStringLiteral("Results"));
    QVERIFY(m_dir.isValid());
}

// A new view for each test, with /a as its home page and a search address function that always
// returns /b; the server's request log is cleared last, so each test counts only its own requests.
void TestEngineWebView::init() {
    m_window = std::make_unique<QWidget>();
    m_window->resize(640, 480);
    const QString search = m_server.url(QStringLiteral("/b"));
    m_view = new EngineWebView(
        nullptr, m_server.url(QStringLiteral("/a")), [search] { return search; }, m_window.get());
    m_view->resize(640, 480);
    m_window->show();
    m_server.clearRequests();
}

void TestEngineWebView::cleanup() {
    // Deleting the window deletes the view with it; the pointer is then cleared.
    m_window.reset();
    m_view = nullptr;
}

// runJavaScript answers later through its callback, so this waits until the callback has set done.
// QTRY_VERIFY returns from the function it is in, which cannot return a value here, so it sits in
// a lambda; on a timeout the test records the failure and an empty QVariant comes back.
QVariant TestEngineWebView::evaluate(const QString &script, quint32 world) {
    QVariant result;
    bool done = false;
    m_view->engineView()->page()->runJavaScript(script, world, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, loadTimeout); }();
    return result;
}

// The spy is made before navigate, so a completion reported at once is still counted: wait only
// sees new signals, and the isEmpty check covers one that came before it started.
bool TestEngineWebView::loadAndWait(const QString &address) {
    QSignalSpy completed(m_view, &ui::WebView::documentComplete);
    if (!m_view->navigate(address))
        return false;
    return completed.wait(loadTimeout) || !completed.isEmpty();
}

QString TestEngineWebView::writeLocalPage(const QString &name, const QString &html) {
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(html.toUtf8());
    return QUrl::fromLocalFile(file.fileName()).toString();
}

// Complete addresses come back unchanged, and one without a scheme gets http.
void TestEngineWebView::addressToUrl_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    QTest::newRow("full address kept") << "http://127.0.0.1:1/p?q=a%20b#f"
                                       << "http://127.0.0.1:1/p?q=a%20b#f";
    QTest::newRow("blank page") << "about:blank"
                                << "about:blank";
    QTest::newRow("file") << "file:///tmp/x.html"
                          << "file:///tmp/x.html";
    QTest::newRow("host and port") << "localhost:8080/x"
                                   << "http://localhost:8080/x";
    QTest::newRow("bare host") << "example.test"
                               << "http://example.test";
}

void TestEngineWebView::addressToUrl() {
    QFETCH(QString, address);
    QFETCH(QString, url);
    QCOMPARE(EngineWebView::addressToUrl(address), QUrl(url));
}

// Each row pairs the engine's error domain and code with the failure its name describes; a stopped
// or replaced load and a server's own HTTP error page produce no failure page.
void TestEngineWebView::failureOf_data() {
    using Info = QWebEngineLoadingInfo;
    using ui::LoadFailure;
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("failure"); // -1: no failure page
    QTest::newRow("offline") << int(Info::ConnectionErrorDomain) << -106 << int(LoadFailure::NoConnection);
    QTest::newRow("unknown host") << int(Info::ConnectionErrorDomain) << -105
                                  << int(LoadFailure::UnknownHost);
    QTest::newRow("dns domain") << int(Info::DnsErrorDomain) << -3000 << int(LoadFailure::UnknownHost);
    QTest::newRow("refused") << int(Info::ConnectionErrorDomain) << -102 << int(LoadFailure::Refused);
    QTest::newRow("reset") << int(Info::ConnectionErrorDomain) << -101 << int(LoadFailure::Refused);
    QTest::newRow("timed out") << int(Info::ConnectionErrorDomain) << -118 << int(LoadFailure::TimedOut);
    QTest::newRow("certificate") << int(Info::CertificateErrorDomain) << -202 << int(LoadFailure::Insecure);
    QTest::newRow("TLS") << int(Info::ConnectionErrorDomain) << -107 << int(LoadFailure::Insecure);
    QTest::newRow("unknown scheme") << int(Info::InternalErrorDomain) << -302 << int(LoadFailure::Blocked);
    QTest::newRow("missing file") << int(Info::ConnectionErrorDomain) << -6 << int(LoadFailure::Missing);
    QTest::newRow("anything else") << int(Info::InternalErrorDomain) << -999 << int(LoadFailure::Other);
    QTest::newRow("stopped or replaced") << int(Info::InternalErrorDomain) << -3 << -1;
    QTest::newRow("server's own error page") << int(Info::HttpStatusCodeDomain) << 404 << -1;
}

void TestEngineWebView::failureOf() {
    QFETCH(int, domain);
    QFETCH(int, code);
    QFETCH(int, failure);
    // No failure gives -1, the value the data rows use for no failure page.
    const std::optional<ui::LoadFailure> found = EngineWebView::failureOf(domain, code);
    QCOMPARE(found ? int(*found) : -1, failure);
}

// Texts that break a naively quoted literal: quotes and a call, a closing script tag, backslash,
// CR LF, the two Unicode line separators and a single quote, and the empty text.
void TestEngineWebView::scriptString_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "tarot";
    QTest::newRow("quotes and call") << "\"); alert(1); (\"";
    QTest::newRow("script tags") << "</script><script>alert(1)</script>";
    QTest::newRow("backslash and breaks") << "a\\b\r\nc\u2028d\u2029e'f";
    QTest::newRow("empty") << "";
}

// The literal must be a double-quoted string, and the page must evaluate it back to exactly the
// text; the parentheses make it read as an expression.
void TestEngineWebView::scriptString() {
    QFETCH(QString, text);
    const QString literal = EngineWebView::scriptString(text);
    QVERIFY(literal.startsWith(QLatin1Char('"')));
    QVERIFY(literal.endsWith(QLatin1Char('"')));
    // The page reads back exactly the text that went in.
    QVERIFY(loadAndWait(QStringLiteral("about:blank")));
    QCOMPARE(evaluate(QStringLiteral("(%1)").arg(literal)).toString(), text);
}

// Every load reports downloadComplete first and then documentComplete with the address; the events
// are recorded in the order they arrive.
void TestEngineWebView::navigateReportsTitleAndCompletion() {
    QStringList events;
    connect(m_view, &ui::WebView::downloadComplete, this, [&] { events << QStringLiteral("download"); });
    connect(m_view, &ui::WebView::documentComplete, this,
            [&](const QString &address) { events << QStringLiteral("document:") + address; });

    QVERIFY(m_view->navigate(QStringLiteral("about:blank")));
    // Both events are awaited before the order is checked.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, loadTimeout);
    QCOMPARE(events, (QStringList{QStringLiteral("download"), QStringLiteral("document:about:blank")}));
    QCOMPARE(m_view->locationUrl(), QStringLiteral("about:blank"));

    events.clear();
    const QString a = m_server.url(QStringLiteral("/a"));
    QVERIFY(m_view->navigate(a));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, loadTimeout);
    QCOMPARE(events, (QStringList{QStringLiteral("download"), QStringLiteral("document:") + a}));
    QCOMPARE(m_view->locationUrl(), a);
    QCOMPARE(m_view->locationName(), QStringLiteral("Page A"));
    // One request for /a: the navigation did not load the page twice.
    QCOMPARE(m_server.requestsFor(QStringLiteral("/a")).size(), 1);
}

void TestEngineWebView::untitledPageNamesItsAddress() {
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/untitled"))));
    // The engine's own fallback may leave out the scheme; the address is what it names.
    QVERIFY2(m_view->locationName().contains(QStringLiteral("/untitled")),
             qPrintable(m_view->locationName()));
}

// The scheme is matched without regard to case and leading blanks; "javascript:1" could otherwise
// be read as a host with a port.
void TestEngineWebView::refusesAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("javascript") << "javascript:document.title='hit'";
    QTest::newRow("upper case, blanks") << "  JavaScript:document.title='hit'";
    QTest::newRow("javascript that reads as host and port") << "javascript:1";
    QTest::newRow("vbscript") << "vbscript:msgbox(1)";
    QTest::newRow("data") << "data:text/html,<title>hit</title>";
    QTest::newRow("data, upper case") << "DATA:text/html;base64,PHRpdGxlPmhpdDwvdGl0bGU+";
    QTest::newRow("view-source") << "view-source:file:///etc/passwd";
    QTest::newRow("chrome") << "chrome://version";
    QTest::newRow("qrc") << "qrc:/qt-project.org/qmessagebox/images/qtlogo-64.png";
    QTest::newRow("blob") << "blob:http://127.0.0.1/0f0e4d9a-7c1b-4c35-9d6e-3f3f3f3f3f3f";
    QTest::newRow("filesystem") << "filesystem:http://127.0.0.1/temporary/x.html";
    QTest::newRow("about other than blank") << "about:version";
    QTest::newRow("about, empty") << "about:";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    QTest::newRow("mailto") << "mailto:someone@example.org";
    QTest::newRow("unknown scheme") << "augur-x://anything";
}

// Starts from /a; the refused navigate returns false and reports the address exactly as given,
// without trimming. After a short wait no document has completed, the address is still /a, and the
// title shows that nothing in the address ran in the page.
void TestEngineWebView::refusesAddresses() {
    QFETCH(QString, address);
    QVERIFY(ui::WebView::isRefusedAddress(address));
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/a"))));
    QSignalSpy refused(m_view, &ui::WebView::addressRefused);
    QSignalSpy completed(m_view, &ui::WebView::documentComplete);
    QVERIFY(!m_view->navigate(address));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toString(), address);
    // Nothing ran in the page that was shown, and nothing else was loaded.
    QTest::qWait(300);
    QCOMPARE(completed.size(), 0);
    QCOMPARE(m_view->locationUrl(), m_server.url(QStringLiteral("/a")));
    QCOMPARE(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Page A"));
}

void TestEngineWebView::showsAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("http") << m_server.url(QStringLiteral("/a")) << m_server.url(QStringLiteral("/a"));
    QTest::newRow("host and port, no scheme")
        << m_server.url(QStringLiteral("/a")).mid(7) << m_server.url(QStringLiteral("/a"));
    QTest::newRow("blank page") << "about:blank"
                                << "about:blank";
    const QString local =
        writeLocalPage(QStringLiteral("shown.html"), QStringLiteral("<title>Local</title>"));
    QTest::newRow("file") << local << local;
}

// Each of these addresses loads at the address in "loaded", and none of them is reported as
// refused.
void TestEngineWebView::showsAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, loaded);
    QVERIFY(!ui::WebView::isRefusedAddress(address));
    QSignalSpy refused(m_view, &ui::WebView::addressRefused);
    QVERIFY(loadAndWait(address));
    QCOMPARE(m_view->locationUrl(), loaded);
    QCOMPARE(refused.size(), 0);
}

// The target page counts as opened when the engine asked for its file (a local page may not load
// remote images, so it cannot report to the server), or, for a data page, when its image reached
// the server.
void TestEngineWebView::onlyLocalPagesOpenLocalPages_data() {
    QTest::addColumn<QString>("start");  // the page the view shows first
    QTest::addColumn<QString>("follow"); // the element the program clicks in it, if any
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opened");

    // The target page requests an image from /reached, so it shows up in the server's log when it
    // is allowed to load remote content.
    const QString reached = QStringLiteral("<title>Reached</title><img src=\"%1\">")
                                .arg(m_server.url(QStringLiteral("/reached")));
    const QString local = writeLocalPage(QStringLiteral("target.html"), reached);
    // The same page as a data address, its HTML percent-encoded.
    const QString data =
        QStringLiteral("data:text/html,") + QString::fromLatin1(QUrl::toPercentEncoding(reached));
    // The same ways of leaving a page, written into a remote page and a local one.
    const QList<QPair<QString, QString>> ways{
        {QStringLiteral("meta refresh"),
         QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1\">")},
        {QStringLiteral("frame"), QStringLiteral("<iframe src=\"%1\"></iframe>")},
        {QStringLiteral("link"), QStringLiteral("<a name=\"go\" href=\"%1\">go</a>")},
        {QStringLiteral("form"),
         QStringLiteral("<form action=\"%1\"><input type=\"submit\" name=\"go\"></form>")},
        {QStringLiteral("script"), QStringLiteral("<script>location.href = '%1';</script>")},
    };
    // Three rows for each way of leaving a page: a remote page to a local page and a remote page
    // to a data page, neither of which opens, and a local page to a local page, which does.
    for (const auto &[way, html] : ways) {
        // Only the link and the form need a click, on the element named "go"; the others leave the
        // page on their own.
        const QString follow = html.contains(QLatin1String("\"go\"")) ? QStringLiteral("go") : QString();
        // Spaces become dashes: "meta refresh" gives "/leave-meta-refresh".
        const QString path =
            QStringLiteral("/leave-") + QString(way).replace(QLatin1Char(' '), QLatin1Char('-'));
        m_server.setPage(path, html.arg(local));
        QTest::addRow("remote page, %s to a local page", qPrintable(way))
            << m_server.url(path) << follow << local << false;
        m_server.setPage(path + QStringLiteral("-data"), html.arg(data));
        QTest::addRow("remote page, %s to a data page", qPrintable(way))
            << m_server.url(path + QStringLiteral("-data")) << follow << data << false;
        // mid(1) drops the leading slash, so the local start page is named, for example,
        // "leave-frame.html".
        const QString localStart = writeLocalPage(path.mid(1) + QStringLiteral(".html"), html.arg(local));
        QTest::addRow("local page, %s to a local page", qPrintable(way))
            << localStart << follow << local << true;
    }
}

void TestEngineWebView::onlyLocalPagesOpenLocalPages() {
    QFETCH(QString, start);
    QFETCH(QString, follow);
    QFETCH(QString, target);
    QFETCH(bool, opened);
    RequestLog log;
    // Requests are noted from here on; the interceptor is removed at the end of the test.
    m_view->engineView()->page()->setUrlRequestInterceptor(&log);
    auto reached = [&] {
        // A form adds its fields to the address.
        for (const QUrl &url : log.urls)
            if (url.adjusted(QUrl::RemoveQuery) == QUrl(target))
                return true;
        return !m_server.requestsFor(QStringLiteral("/reached")).isEmpty();
    };
    QVERIFY(loadAndWait(start));
    if (!follow.isEmpty())
        m_view->clickElement(follow);
    // A load that should happen is awaited; one that should not is given a fixed time to start,
    // after which the view must still show the page it started on.
    if (opened) {
        QTRY_VERIFY_WITH_TIMEOUT(reached(), loadTimeout);
    } else {
        // Give a load that should not happen the time to start.
        QTest::qWait(1500);
        QVERIFY(!reached());
        QCOMPARE(m_view->locationUrl(), start);
    }
    // Removed before the local log goes out of scope.
    m_view->engineView()->page()->setUrlRequestInterceptor(nullptr);
}

void TestEngineWebView::pageScriptsFollowTheSetting_data() {
    QTest::addColumn<bool>("enabled");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

// The script requests /script-ran and rewrites the paragraph; the image placed after it is
// requested whether scripts run or not, which shows the page was read to its end.
void TestEngineWebView::pageScriptsFollowTheSetting() {
    QFETCH(bool, enabled);
    m_server.setPage(QStringLiteral("/scripted"),
                     QStringLiteral("<title>Scripted</title><p id=\"p\">static</p><script>"
                                    "new Image().src = '/script-ran';"
                                    "document.getElementById('p').textContent = 'changed';</script>"
                                    "<img src=\"/after-script\">"));
    m_view->setPageScriptsEnabled(enabled);
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/scripted"))));
    QCOMPARE(m_server.requestsFor(QStringLiteral("/after-script")).size(), 1);
    if (enabled)
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsFor(QStringLiteral("/script-ran")).size(), 1, loadTimeout);
    else
        QTest::qWait(1000);
    // After the wait, /script-ran was requested once with scripts on and never with them off.
    QCOMPARE(m_server.requestsFor(QStringLiteral("/script-ran")).size(), enabled ? 1 : 0);
    // The program's own scripts run in their own world either way.
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('p').textContent"),
                      QWebEngineScript::ApplicationWorld)
                 .toString(),
             enabled ? QStringLiteral("changed") : QStringLiteral("static"));
}

// Two views made by one factory share one profile, and that profile keeps nothing on disk; the
// view made directly in init is off the record too.
void TestEngineWebView::programProfileIsOffTheRecord() {
    desktop::EngineWebViewFactory factory(m_server.url(QStringLiteral("/a")), QString());
    std::unique_ptr<ui::WebView> first(factory.create(nullptr));
    std::unique_ptr<ui::WebView> second(factory.create(nullptr));
    QWebEngineProfile *profile = static_cast<EngineWebView *>(first.get())->engineView()->page()->profile();
    QVERIFY(profile->isOffTheRecord());
    QCOMPARE(static_cast<EngineWebView *>(second.get())->engineView()->page()->profile(), profile);
    QVERIFY(m_view->engineView()->page()->profile()->isOffTheRecord());
}

// A fresh view has no history, so going back and going forward both return false.
void TestEngineWebView::historyCommands() {
    QVERIFY(!m_view->goBack());
    QVERIFY(!m_view->goForward());
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/a"))));
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/b"))));
    QVERIFY(!m_view->goForward());

    QSignalSpy completed(m_view, &ui::WebView::documentComplete);
    QVERIFY(m_view->goBack());
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), loadTimeout);
    QCOMPARE(completed.last().at(0).toString(), m_server.url(QStringLiteral("/a")));
    QCOMPARE(m_view->locationName(), QStringLiteral("Page A"));

    completed.clear();
    QVERIFY(m_view->goForward());
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), loadTimeout);
    QCOMPARE(m_view->locationUrl(), m_server.url(QStringLiteral("/b")));

    completed.clear();
    m_server.clearRequests();
    QVERIFY(m_view->refresh());
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), loadTimeout);
    QCOMPARE(m_server.requestsFor(QStringLiteral("/b")).size(), 1);
    // stop is still accepted once the reload has completed.
    QVERIFY(m_view->stop());
}

void TestEngineWebView::anEntryStartsItsOwnPages() {
    // The spy checks that loading pages reports historyChanged at least once.
    QSignalSpy changed(m_view, &ui::WebView::historyChanged);
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/a"))));
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/b"))));
    QVERIFY(m_view->canGoBack());
    QVERIFY(!m_view->canGoForward());
    QVERIFY(!changed.isEmpty());

    // The page loaded next is a start: the ones before it are forgotten once it is shown.
    m_view->forgetEarlierPages();
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/a"))));
    QVERIFY(!m_view->canGoBack());
    QVERIFY(!m_view->goBack());
    // Only that load: the pages after it are kept again.
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/b"))));
    QVERIFY(m_view->canGoBack());
}

// goHome opens the home page /a and goSearch opens /b, the address from the search function; a
// view with an empty home page, a search function returning nothing and no page loaded returns
// false for home, search and refresh.
void TestEngineWebView::homeAndSearchOpenTheirAddresses() {
    QSignalSpy completed(m_view, &ui::WebView::documentComplete);
    QVERIFY(m_view->goHome());
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), loadTimeout);
    QCOMPARE(m_view->locationUrl(), m_server.url(QStringLiteral("/a")));
    completed.clear();
    QVERIFY(m_view->goSearch());
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), loadTimeout);
    QCOMPARE(m_view->locationUrl(), m_server.url(QStringLiteral("/b")));

    EngineWebView bare(nullptr, QString(), [] { return QString(); });
    QVERIFY(!bare.goHome());
    QVERIFY(!bare.goSearch());
    QVERIFY(!bare.refresh());
}

void TestEngineWebView::editsFindElementsByNameIgnoringCase() {
    QVERIFY(loadAndWait(QStringLiteral("about:blank")));
    m_view->setBodyHtml(QStringLiteral("<input name=\"first\"><input name=\"Q\" id=\"upper\">"
                                       "<input name=\"q\" id=\"lower\"><button name=\"Go\" id=\"go\" "
                                       "onclick=\"this.setAttribute('data-clicked','yes')\">go</button>"));
    // Two inputs match "q" ignoring case; a name that matches nothing is ignored without an error,
    // for a value and for a click alike.
    m_view->setElementValue(QStringLiteral("q"), QStringLiteral("one"));
    m_view->setElementValue(QStringLiteral("NoSuchName"), QStringLiteral("ignored"));
    // "GO" matches the button named "Go"; its inline onclick marks it, which shows that the click
    // reached it.
    m_view->clickElement(QStringLiteral("GO"));
    m_view->clickElement(QStringLiteral("missing"));
    // The first element in document order wins, whatever the case of either name.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.getElementById('upper').value")).toString(),
                              QStringLiteral("one"), loadTimeout);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('lower').value")).toString(), QString());
    QCOMPARE(
        evaluate(QStringLiteral("document.getElementById('go').getAttribute('data-clicked')")).toString(),
        QStringLiteral("yes"));
}

// The body's HTML goes in as markup, while a value goes in as text only: the paragraph shows the
// quote-and-call text as text, the input holds the whole value, and the title never becomes "hit".
void TestEngineWebView::hostileValuesArriveAsText() {
    QVERIFY(loadAndWait(QStringLiteral("about:blank")));
    const QString body = QStringLiteral("<p id=\"p\">\"); document.title='hit'; (\"</p>"
                                        "<input name=\"x\" id=\"x\">");
    const QString value = QStringLiteral("\"); document.title='hit'; (\"</script><script>document.title='hit'"
                                         "</script>\\");
    m_view->setBodyHtml(body);
    m_view->setElementValue(QStringLiteral("x"), value);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.getElementById('x').value")).toString(),
                              value, loadTimeout);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('p').textContent")).toString(),
             QStringLiteral("\"); document.title='hit'; (\""));
    QVERIFY(evaluate(QStringLiteral("document.title")).toString() != QLatin1String("hit"));
}

void TestEngineWebView::formSubmitsAfterEdits_data() {
    QTest::addColumn<bool>("pageScripts");
    QTest::newRow("page scripts on") << true;
    QTest::newRow("page scripts off") << false;
}

void TestEngineWebView::formSubmitsAfterEdits() {
    QFETCH(bool, pageScripts);
    // The browser window's sequence, written in one go after the blank page completed.
    const session::SearchForm form = *session::ParseSearchTemplate(
        m_server.url(QStringLiteral("/custom?client=pub-1234567890123456&q=%s")));
    m_view->setPageScriptsEnabled(pageScripts);
    QVERIFY(loadAndWait(QStringLiteral("about:blank")));

    QSignalSpy completed(m_view, &ui::WebView::documentComplete);
    m_view->setBodyHtml(SearchFormBody(form));
    m_view->setElementValue(QStringLiteral("Q"), QStringLiteral("moon rune"));
    m_view->clickElement(QStringLiteral("sa"));
    // The submission loads /custom once, with "moon rune" as its decoded q value, whether page
    // scripts are on or off.
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), loadTimeout);
    QCOMPARE(m_view->locationName(), QStringLiteral("Results"));
    QCOMPARE(m_server.requestsFor(QStringLiteral("/custom")).size(), 1);
    QCOMPARE(
        m_server.lastQuery(QStringLiteral("/custom")).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
        QStringLiteral("moon rune"));
}

void TestEngineWebView::tabLeavesThePage_data() {
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("pageScripts");
    QTest::newRow("Tab, page scripts off") << true << false;
    QTest::newRow("Shift+Tab, page scripts off") << false << false;
    QTest::newRow("Tab, page scripts on") << true << true;
    QTest::newRow("Shift+Tab, page scripts on") << false << true;
}

// As in the program: the view in a child window of an area between the window's other controls.
// A child window keeps Tab to itself, where the page is all there is.
void TestEngineWebView::tabLeavesThePage() {
    QFETCH(bool, forward);
    QFETCH(bool, pageScripts);
    m_server.setPage(QStringLiteral("/links"),
                     QStringLiteral("<title>Links</title><p><a href=\"/a\">one</a> <a href=\"/b\">two</a>"
                                    " <input name=\"q\"></p>"));
    QWidget window;
    window.resize(640, 480);
    auto *before = new QLineEdit(&window);
    before->setObjectName(QStringLiteral("before"));
    before->setGeometry(0, 0, 200, 24);
    auto *area = new QMdiArea(&window);
    area->setGeometry(0, 30, 640, 400);
    auto *child = new QMdiSubWindow;
    // A view with no home page and no search function, inside an MDI child window as in the
    // program.
    auto *view = new EngineWebView(nullptr, QString(), {}, child);
    child->setWidget(view);
    area->addSubWindow(child);
    view->setPageScriptsEnabled(pageScripts);
    window.show();
    child->show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy completed(view, &ui::WebView::documentComplete);
    QVERIFY(view->navigate(m_server.url(QStringLiteral("/links"))));
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), loadTimeout);
    // Made after the page, whose controls join the tab chain as it loads: the box comes after it.
    auto *after = new QLineEdit(&window);
    after->setObjectName(QStringLiteral("after"));
    after->setGeometry(0, 440, 200, 24);
    after->show();

    // The focus counts as in the page when it is on the view or on any widget inside it.
    const auto inPage = [view] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == view || view->isAncestorOf(focus));
    };
    // The focus reason makes the page start at its first element for Tab, or at its last for
    // Shift+Tab.
    view->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(inPage(), loadTimeout);
    // Three elements to pass, then out: a view that keeps the focus goes round the page instead.
    for (int press = 0; press < 8 && inPage(); ++press) {
        // Shift+Tab comes from the keyboard as Backtab with Shift held.
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        // A short pause after each key, so the page can move its focus before the next check.
        QTest::qWait(100);
    }
    // Leaving forward lands on the box made after the area, and leaving backward on the box before
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(forward ? after : before),
                              loadTimeout);
    // Nothing of the page was opened on the way.
    QCOMPARE(view->locationUrl(), m_server.url(QStringLiteral("/links")));
}

// A zoom set before any load stays at 1.5 for a page from the server and then for a local page
// from a different site.
void TestEngineWebView::zoomStaysForLaterPages() {
    QCOMPARE(m_view->zoomFactor(), 1.0);
    m_view->setZoomFactor(1.5);
    QVERIFY(loadAndWait(m_server.url(QStringLiteral("/a"))));
    QCOMPARE(m_view->engineView()->zoomFactor(), 1.5);
    // A page of another site, which the engine would otherwise show at that site's own zoom.
    const QString local = writeLocalPage(QStringLiteral("zoom.html"), QStringLiteral("<title>L</title>"));
    QVERIFY(loadAndWait(local));
    QCOMPARE(m_view->engineView()->zoomFactor(), 1.5);
    QCOMPARE(m_view->zoomFactor(), 1.5);
}

// QTEST_MAIN makes a full QApplication, which the widgets and the web engine view need.
QTEST_MAIN(TestEngineWebView)
#include "tst_enginewebview.moc"
