// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window and the entry view with the real web engine view, against a loopback server
// that stands in for the search engine and for hostile pages: the web search, and what the pages
// of either window may run, open and ask for.

#include "controls.h"
#include "doubles.h"
#include "fixtures.h"
#include "httpserver.h"

#include "desktop/enginewebview.h"
#include "dicttool.h"
#include "lookup/displaytext.h"
#include "mainwindow/mainwindow.h"
#include "session/preferences.h"
#include "session/product.h"
#include "shell/appshell.h"
#include "ui/twips.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <cmath>
#include <memory>

using mainwindow::MainWindow;
using webview::BrowserWindow;
using webview::EntryView;

namespace {

using controls::txtKey;

// Milliseconds every wait on a page load, request or answer may take, 30 seconds.
constexpr int loadTimeout = 30000;
// The value put in the client field of the search template; searchSubmitsTheForm and others expect
// it back unchanged in the request.
const QString kClient = QStringLiteral("pub-1234567890123456");
} // namespace

// Drives the browser window and the entry view of an AppShell built on a temporary folder, with
// the platform doubles and a real web engine view factory. Every page comes from m_server on
// loopback, and the tests judge what happened from the requests the server recorded, the widgets'
// state, and the messages the doubles recorded.
class TestBrowserWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all slots: the engine flag must be set before the first view starts the
    // engine, and the server's pages stay the same for every slot.
    void initTestCase();
    // Runs before each slot: fresh folder, doubles and view factory, and an empty request log.
    void init();
    void cleanup();

    void searchSubmitsTheForm_data();
    void searchSubmitsTheForm();
    void historyKeepsEachAddressOnceMostRecentFirst();
    void secondSearchStartsWithAnEmptyHistory();
    void offlineShowsTheNoticeAndLoadsNothing();
    void resizeHandling();
    void forumLinkOpensTheHomePage();
    void entryViewWebSearch_data();
    void entryViewWebSearch();
    void engineChosenInPreferences();
    void entryPagesRunNoScripts();
    void entryScriptsBoxTurnsScriptsOn();
    void pagesGetNothingTheyAskFor_data();
    void pagesGetNothingTheyAskFor();
    void endlessDownloadsGiveOneMessage();
    void entryAddressesOfOtherSchemesShowTheNotice_data();
    void entryAddressesOfOtherSchemesShowTheNotice();
    void unreachableAddressesExplainThemselves_data();
    void unreachableAddressesExplainThemselves();
    void entryPagesOfTheProgramReadOffline();

private:
    // Evaluates `script` in the program's own world of `view`'s page.
    QVariant evaluate(ui::WebView *view, const QString &script);
    // Builds the shell on first use, so a slot can set up files, doubles or its own addresses
    // first; later calls return the same shell until m_app is reset.
    shell::AppShell &app();
    // Puts `keyword` into the keyword box and opens the browser window as a search does.
    BrowserWindow *search(const QString &keyword);
    // The entries of the address box, top first.
    QStringList history(BrowserWindow *window) const;
    // Runs `action` and waits until `view` has completed the document at `address`.
    static bool completes(ui::WebView *view, const QString &address, const std::function<void()> &action);
    // The queries of the requests for `path`, in order of arrival.
    QStringList queriesFor(const QString &path) const;

    // Lives for the whole test case; init only clears its request log between slots.
    HttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<doubles::TestPlatform> m_doubles;
    // Handed to the shell as a raw pointer in app(), so it must outlive the shell.
    std::unique_ptr<desktop::EngineWebViewFactory> m_webViews;
    std::unique_ptr<shell::AppShell> m_app;
};

void TestBrowserWindow::initTestCase() {
    // A camera and a microphone to ask for, so that a page's request reaches the program's answer;
    // read when the engine starts, with the first view.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --use-fake-device-for-media-stream");
    // Every later URL depends on the port the server got here.
    QVERIFY(m_server.start());
    // Each titled page's title is what the slots wait for in a caption or location name.
    m_server.setTitledPage(QStringLiteral("/custom"), QStringLiteral("Results"));
    m_server.setTitledPage(QStringLiteral("/a"), QStringLiteral("Page A"));
    m_server.setTitledPage(QStringLiteral("/b"), QStringLiteral("Page B"));
    m_server.setTitledPage(QStringLiteral("/home"), QStringLiteral("Home"));
    m_server.setTitledPage(QStringLiteral("/term"), QStringLiteral("Term"));
    m_server.setTitledPage(QStringLiteral("/engine"), QStringLiteral("Engine results"));
    // Each reports through the server whether its script ran.
    m_server.setPage(QStringLiteral("/scripted-entry"),
                     QStringLiteral("<title>Scripted entry</title><script>fetch('/script-ran');</script>"));
    m_server.setPage(QStringLiteral("/scripted-engine"),
                     QStringLiteral("<title>Scripted results</title><script>fetch('/script-ran');</script>"));
    // Asks for everything a page may ask for, and reports each answer.
    m_server.setPage(
        QStringLiteral("/hostile"),
        QStringLiteral(
            "<!DOCTYPE html><html><head><title>Hostile</title></head><body>"
            "<button id=\"b\" style=\"position:fixed;left:0;top:0;width:100%;height:100%\" "
            "onclick=\"report('clicked'); window.open('/popup-on-click');\">x</button>"
            "<textarea id=\"t\"></textarea><script>"
            "function report(what) { fetch('/report?' + what); }"
            "window.open('/popup');"
            "navigator.geolocation.getCurrentPosition(function () { report('geo=granted'); },"
            "  function (e) { report('geo=' + e.code); });"
            "Notification.requestPermission().then(function (p) { report('notify=' + p); });"
            "navigator.mediaDevices.getUserMedia({audio: true, video: true}).then("
            "  function () { report('media=granted'); }, function (e) { report('media=' + e.name); });"
            "document.getElementById('t').focus();"
            "report('paste=' + document.execCommand('paste') + ':' + document.getElementById('t').value);"
            "var a = document.createElement('a'); a.href = '/files/evil.bin'; a.download = 'evil.bin';"
            "document.body.appendChild(a); a.click();"
            "report('done');"
            "</script></body></html>"));
    // Clicks a download link and asks for /tick every 100 ms without end;
    // endlessDownloadsGiveOneMessage waits for 20 of those downloads, about two seconds' worth.
    m_server.setPage(QStringLiteral("/download-loop"),
                     QStringLiteral("<title>Loop</title><body><script>"
                                    "var a = document.createElement('a'); a.href = '/files/again.bin';"
                                    "a.download = 'again.bin'; document.body.appendChild(a);"
                                    "setInterval(function () { a.click(); fetch('/tick'); }, 100);"
                                    "</script>"));
}

void TestBrowserWindow::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    fixtures::writeCatalogue(m_dir->path(), {});
    fixtures::writeTemplate(m_dir->path());
    m_doubles = std::make_unique<doubles::TestPlatform>();
    // The view factory gets the server's /home page and root address, so no view ever reaches
    // outside the loopback server.
    m_webViews = std::make_unique<desktop::EngineWebViewFactory>(
        m_server.url(QStringLiteral("/home")), m_server.url(QStringLiteral("/")),
        desktop::EngineWebViewFactory::Profile::OffTheRecordPerView);
    // Requests from an earlier slot's pages are dropped, although one may still arrive late (see
    // offlineShowsTheNoticeAndLoadsNothing).
    m_server.clearRequests();
}

void TestBrowserWindow::cleanup() {
    // The shell goes before the factory it holds a pointer to, and before the doubles and folder
    // it was built on.
    m_app.reset();
    m_webViews.reset();
    m_doubles.reset();
    m_dir.reset();
}

shell::AppShell &TestBrowserWindow::app() {
    if (!m_app) {
        // The doubles' platform seams, with the real engine view factory put in place of theirs.
        platform::Platform seams = m_doubles->platform();
        seams.webViews = m_webViews.get();
        m_app = std::make_unique<shell::AppShell>(seams, m_dir->path());
        // Online, so the browser window loads pages instead of showing the offline notice.
        m_app->state().setOnlineState(session::OnlineState::Online);
        session::Addresses addresses = m_app->addresses();
        addresses.home = m_server.url(QStringLiteral("/home"));
        // %s is where the term goes; the template carries client before q and hl after it, e.g.
        // for "tarot" the query asks for /custom?client=...&q=tarot&hl=en.
        addresses.searchTemplate =
            m_server.url(QStringLiteral("/custom?client=")) + kClient + QStringLiteral("&q=%s&hl=en");
        m_app->setAddresses(addresses);
        m_app->mainWindow()->show();
    }
    return *m_app;
}

// Returns the one browser window the shell keeps; a second search replaces it (see
// secondSearchStartsWithAnEmptyHistory).
BrowserWindow *TestBrowserWindow::search(const QString &keyword) {
    txtKey(app().mainWindow())->setText(keyword);
    // Passes the box's text back out, so the term goes through the keyword box as it does for the
    // user.
    app().openBrowserWindow(txtKey(app().mainWindow())->text());
    return app().existingBrowserWindow();
}

QStringList TestBrowserWindow::history(BrowserWindow *window) const {
    QStringList items;
    for (int i = 0; i < window->cboAddress()->count(); ++i)
        items << window->cboAddress()->itemText(i);
    return items;
}

// The spy is set up before action runs, so a documentComplete emitted during the action itself is
// caught too. A completion at another address, such as a page loaded earlier, does not count.
// Gives false after loadTimeout.
bool TestBrowserWindow::completes(ui::WebView *view, const QString &address,
                                  const std::function<void()> &action) {
    QSignalSpy completed(view, &ui::WebView::documentComplete);
    action();
    return QTest::qWaitFor(
        [&] {
            // Any recorded signal will do, since other documents may complete before the one asked
            // for.
            for (const QList<QVariant> &signal : completed) {
                if (signal.at(0).toString() == address)
                    return true;
            }
            return false;
        },
        loadTimeout);
}

// Fully decoded, so a request for /report?geo=1 yields "geo=1".
QStringList TestBrowserWindow::queriesFor(const QString &path) const {
    QStringList queries;
    for (const QString &target : m_server.requestsFor(path))
        queries << QUrl(target).query(QUrl::FullyDecoded);
    return queries;
}

// Each row gives the keyword typed and the q value the engine must receive; blanks around a word
// are kept, but a keyword of blanks alone sends an empty query.
void TestBrowserWindow::searchSubmitsTheForm_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("query");
    QTest::newRow("blanks kept") << "  moon rune  "
                                 << "  moon rune  ";
    QTest::newRow("blank only: empty query") << "   "
                                             << "";
    // Quotes, brackets and script tags must arrive as plain text, not run on the page that submits
    // the form.
    QTest::newRow("quote and call") << "\"); alert(1); (\""
                                    << "\"); alert(1); (\"";
    QTest::newRow("script tags") << "</script><script>document.title='hit'</script>"
                                 << "</script><script>document.title='hit'</script>";
    // The term reaches the engine in UTF-8, whatever it holds.
    QTest::newRow("accented") << QString::fromUtf8("café") << QString::fromUtf8("café");
    QTest::newRow("Chinese") << QString::fromUtf8("星") << QString::fromUtf8("星");
    QTest::newRow("ampersand, hash and plus") << "sun & moon #3 + 1"
                                              << "sun & moon #3 + 1";
}

// The search goes out as a form submission built from the template, whatever the keyword holds.
void TestBrowserWindow::searchSubmitsTheForm() {
    QFETCH(QString, keyword);
    QFETCH(QString, query);
    BrowserWindow *window = search(keyword);
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("frmBrowser"));
    QCOMPARE(window->queryString(), query);

    // Exactly one request, so the form was submitted once.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsFor(QStringLiteral("/custom")).size(), 1, loadTimeout);
    const QUrlQuery sent = m_server.lastQuery(QStringLiteral("/custom"));
    auto field = [&](const char *name) {
        return sent.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    QCOMPARE(field("q"), query);
    // sa is not in the template; the form adds it.
    QCOMPARE(field("sa"), QStringLiteral("Search"));
    // The template's other fields go along as they stand in it.
    QCOMPARE(field("client"), kClient);
    QCOMPARE(field("hl"), QStringLiteral("en"));
    // Four fields in all: client, q and hl from the template plus sa.
    QCOMPARE(sent.queryItems().size(), 4);
    // In UTF-8, percent-encoded: the raw request holds no other encoding of the term.
    const QString raw = m_server.requestsFor(QStringLiteral("/custom")).constFirst();
    // Encodes the query in UTF-8 with spaces left alone, then turns spaces into '+', as a
    // submitted form does: "sun & moon #3 + 1" becomes sun+%26+moon+%233+%2B+1, and café becomes
    // caf%C3%A9.
    QVERIFY2(raw.contains(QStringLiteral("q=") + QString::fromLatin1(query.toUtf8().toPercentEncoding(" "))
                                                     .replace(QLatin1Char(' '), QLatin1Char('+'))),
             qPrintable(raw));

    // The caption follows the result page's title; the blank page never enters the history.
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), lookup::DisplayText(u"Results"), loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(history(window).size(), 1, loadTimeout);
    QVERIFY(history(window).at(0).startsWith(m_server.url(QStringLiteral("/custom?"))));
    QCOMPARE(window->cboAddress()->currentText(), history(window).at(0));
    // The window reports that its form was submitted.
    QVERIFY(window->searchSubmitted());
}

void TestBrowserWindow::historyKeepsEachAddressOnceMostRecentFirst() {
    BrowserWindow *window = search(QStringLiteral("tarot"));
    // Before any page loads, the window shows the program's own caption.
    QCOMPARE(window->windowTitle(), QStringLiteral("Augurdex v1.30"));
    QTRY_COMPARE_WITH_TIMEOUT(history(window).size(), 1, loadTimeout);
    const QString results = history(window).at(0);
    const QString a = m_server.url(QStringLiteral("/a"));
    const QString b = m_server.url(QStringLiteral("/b"));
    ui::WebView *view = window->brwWebBrowser();

    // Typed into the address box, then Enter.
    QLineEdit *edit = window->cboAddress()->lineEdit();
    // completes waits for this very address, so the history check below does not race the load.
    QVERIFY(completes(view, a, [&] {
        edit->setText(a);
        QTest::keyClick(edit, Qt::Key_Return);
    }));
    QVERIFY(completes(view, b, [&] { window->cboAddressNavigate(b); }));
    QVERIFY(completes(view, a, [&] { window->cboAddressNavigate(a); }));
    // a was visited twice but appears once, moved to the top: a, b, results.
    QCOMPARE(history(window), (QStringList{a, b, results}));
    QCOMPARE(window->windowTitle(), lookup::DisplayText(u"Page A"));

    // The toolbar drives this window's own view.
    QAction *back = window->tbToolBar()->findChild<QAction *>(QStringLiteral("tbToolBar_Back"));
    QVERIFY(back);
    // Going back from a loads b, and b moves to the top: b, a, results.
    QVERIFY(completes(view, b, [&] { back->trigger(); }));
    QCOMPARE(window->windowTitle(), lookup::DisplayText(u"Page B"));
    QCOMPARE(history(window), (QStringList{b, a, results}));
    const QString home = m_server.url(QStringLiteral("/home"));
    QAction *homeButton = window->tbToolBar()->findChild<QAction *>(QStringLiteral("tbToolBar_Home"));
    QVERIFY(homeButton);
    QVERIFY(completes(view, home, [&] { homeButton->trigger(); }));
    // findChild gives null for a name that does not exist, so the two finds above are not
    // trivially true.
    QVERIFY(!window->tbToolBar()->findChild<QAction *>(QStringLiteral("tbToolBar_NoSuchKey")));
    QCOMPARE(view->locationUrl(), home);
}

void TestBrowserWindow::secondSearchStartsWithAnEmptyHistory() {
    // A QPointer, so the check below can see the first window deleted.
    QPointer<BrowserWindow> first = search(QStringLiteral("tarot"));
    QTRY_COMPARE_WITH_TIMEOUT(history(first).size(), 1, loadTimeout);
    first->cboAddressNavigate(m_server.url(QStringLiteral("/a")));
    QTRY_COMPARE_WITH_TIMEOUT(history(first).size(), 2, loadTimeout);

    BrowserWindow *second = search(QStringLiteral("runes"));
    // A new search deletes the first window instead of reusing it.
    QVERIFY(first.isNull());
    QCOMPARE(app().existingBrowserWindow(), second);
    // The new window starts with no history, even before its search page has loaded.
    QCOMPARE(history(second), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(history(second).size(), 1, loadTimeout);
    QCOMPARE(m_server.lastQuery(QStringLiteral("/custom")).queryItemValue(QStringLiteral("q")),
             QStringLiteral("runes"));
    QVERIFY(history(second).at(0).contains(QStringLiteral("q=runes")));
}

void TestBrowserWindow::offlineShowsTheNoticeAndLoadsNothing() {
    app().state().setOnlineState(session::OnlineState::Offline);
    // Its own corner of the server, so that a late request of an earlier test does not count.
    const QString corner = QStringLiteral("/offline");
    session::Addresses addresses = app().addresses();
    addresses.searchTemplate = m_server.url(corner) + QStringLiteral("/custom?q=%s");
    app().setAddresses(addresses);
    BrowserWindow *window = search(QStringLiteral("tarot"));
    // While offline, the window shows the notice label and hides the view.
    QVERIFY(window->lblCaption()->isVisible());
    QCOMPARE(window->lblCaption()->text(),
             QStringLiteral("You must be connected to the internet in order to use this software."));
    QVERIFY(!window->brwWebBrowser()->isVisible());
    // The notice is not hidden behind the toolbar or the address strip.
    QVERIFY(window->lblCaption()->geometry().top() >= window->picAddress()->geometry().bottom());

    // Home, a typed address and a new search are all tried while offline.
    controls::find<QAction>(window, QStringLiteral("tbToolBar_Home"))->trigger();
    window->cboAddressNavigate(m_server.url(corner + QStringLiteral("/a")));
    search(QStringLiteral("runes"));
    // Give a load that should not happen the time to reach the server.
    QTest::qWait(1500);
    // None of them reached the server.
    QCOMPARE(m_server.requests().filter(QRegularExpression(QStringLiteral("^") + corner)), QStringList());
    // No page title ever came, so the caption is still the program's own.
    QCOMPARE(app().existingBrowserWindow()->windowTitle(), QStringLiteral("Augurdex v1.30"));
}

void TestBrowserWindow::resizeHandling() {
    MainWindow *mdi = app().mainWindow();
    BrowserWindow *window = search(QStringLiteral("tarot"));
    QWidget *view = window->brwWebBrowser();
    QWidget *pages = mdi->clientArea()->viewport();

    // Three sizes, growing and then shrinking, each checked once the main window has taken it.
    for (const QSize size : {QSize(900, 700), QSize(1100, 800), QSize(700, 500)}) {
        mdi->resize(size);
        QTRY_COMPARE(mdi->size(), size);
        // Over the whole pages area, frame included.
        QTRY_COMPARE(window->geometry(), pages->rect());
        // The strips span the window; the view lies under them, not behind, down to the frame.
        QCOMPARE(window->widget()->geometry(), window->contentsRect());
        QCOMPARE(window->tbToolBar()->width(), window->contentsRect().width());
        QCOMPARE(window->picAddress()->width(), window->contentsRect().width());
        // QRect::bottom() is the last row of the strip, so bottom() + 1 is the first row under it:
        // the view starts right below the address strip.
        QCOMPARE(view->y(), window->picAddress()->geometry().bottom() + 1);
        QCOMPARE(view->width(), window->widget()->width());
        QCOMPARE(view->geometry().bottom(), window->widget()->rect().bottom());
    }

    // Shorter inside than the strips: the view keeps the height it had; the strips still follow.
    const int heightBefore = view->height();
    // Takes away the view's height plus 40 pixels, which leaves the inside shorter than the two
    // strips together; the width shrinks by 10 so the strip check below has a change to follow.
    window->resize(window->width() - 10, window->height() - view->height() - 40);
    QCOMPARE(view->height(), heightBefore);
    QCOMPARE(window->picAddress()->width(), window->contentsRect().width());
}

// Label61 opens the home address through the platform's URL opener, not in the window's own view.
void TestBrowserWindow::forumLinkOpensTheHomePage() {
    BrowserWindow *window = search(QStringLiteral("tarot"));
    QLabel *label = window->Label61();
    QCOMPARE(label->objectName(), QStringLiteral("Label61"));
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    QCOMPARE(m_doubles->urls.opened, QStringList{app().addresses().home});
    // Space opens it as well, so the label works from the keyboard: two openings in all.
    QTest::keyClick(label, Qt::Key_Space);
    QCOMPARE(m_doubles->urls.opened.size(), 2);
    QCOMPARE(window->cboAddress()->accessibleName(), QStringLiteral("Address"));
}

// Each row gives the keyword typed and the title of the page the entry view must end on.
void TestBrowserWindow::entryViewWebSearch_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("title");
    // A plain word: the submitted search shows.
    QTest::newRow("word") << "  tarot  "
                          << "Results";
    // A keyword that reads as an address on the server: the final navigation goes there.
    QTest::newRow("address") << "  " + m_server.url(QStringLiteral("/term")).mid(7) + "  "
                             << "Term";
}

void TestBrowserWindow::entryViewWebSearch() {
    QFETCH(QString, keyword);
    QFETCH(QString, title);
    txtKey(app().mainWindow())->setText(keyword);
    // Stores the web search address as the pending one; opening the entry view takes it and
    // empties it.
    app().state().storeKeyword(app().addresses().webSearchAddress());
    EntryView *entry = app().entryView();
    QCOMPARE(app().state().pendingAddress(), QString());
    // Waits on the title, since for an address keyword the search leads on to /term.
    QTRY_COMPARE_WITH_TIMEOUT(entry->WB()->locationName(), title, loadTimeout);
    if (title == QLatin1String("Results")) {
        const QUrlQuery sent = m_server.lastQuery(QStringLiteral("/custom"));
        QCOMPARE(sent.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("tarot"));
        QCOMPARE(sent.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded), kClient);
    } else {
        QCOMPARE(entry->WB()->locationUrl(), m_server.url(QStringLiteral("/term")));
    }
}

// The engine typed into File, Preferences serves both web searches, with the term in UTF-8.
void TestBrowserWindow::engineChosenInPreferences() {
    const QString engine = m_server.url(QStringLiteral("/engine?lang=en&q=%s"));
    // trigger below blocks in the Preferences dialog's own event loop; this zero-delay timer fires
    // inside that loop, while the dialog is the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(window);
        window->findChild<QLineEdit *>(QStringLiteral("txtSearchTemplate"))->setText(engine);
        window->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    app().mainWindow()->findChild<QAction *>(QStringLiteral("mnuPreferences"))->trigger();
    // After OK, the shell's search template is the one typed.
    QCOMPARE(app().addresses().searchTemplate, engine);

    // The template puts lang before q; the term still goes in at %s.
    BrowserWindow *window = search(QString::fromUtf8("café"));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), lookup::DisplayText(u"Engine results"), loadTimeout);
    QUrlQuery sent = m_server.lastQuery(QStringLiteral("/engine"));
    QCOMPARE(sent.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QString::fromUtf8("café"));
    QCOMPARE(sent.queryItemValue(QStringLiteral("lang"), QUrl::FullyDecoded), QStringLiteral("en"));
    // The raw request holds café as UTF-8, percent-encoded.
    QVERIFY(
        m_server.requestsFor(QStringLiteral("/engine")).constLast().contains(QStringLiteral("q=caf%C3%A9")));

    // The same engine serves the entry view's web search, and &, # and a CJK character come back
    // intact.
    txtKey(app().mainWindow())->setText(QString::fromUtf8("星 & #1"));
    app().state().storeKeyword(app().addresses().webSearchAddress());
    EntryView *entry = app().entryView();
    QTRY_COMPARE_WITH_TIMEOUT(entry->WB()->locationName(), QStringLiteral("Engine results"), loadTimeout);
    sent = m_server.lastQuery(QStringLiteral("/engine"));
    QCOMPARE(sent.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QString::fromUtf8("星 & #1"));
}

// Entry addresses come from dictionary files of any origin: their pages' scripts do not run, while
// the search form the program writes still goes out.
void TestBrowserWindow::entryPagesRunNoScripts() {
    session::Addresses addresses = app().addresses();
    addresses.searchTemplate = m_server.url(QStringLiteral("/scripted-engine?q=%s"));
    app().setAddresses(addresses);
    txtKey(app().mainWindow())->setText(QStringLiteral("tarot"));
    // The entry view's web search goes to the scripted engine page first.
    app().state().storeKeyword(app().addresses().webSearchAddress());
    EntryView *entry = app().entryView();
    QTRY_COMPARE_WITH_TIMEOUT(entry->WB()->locationName(), QStringLiteral("Scripted results"), loadTimeout);
    QCOMPARE(m_server.lastQuery(QStringLiteral("/scripted-engine")).queryItemValue(QStringLiteral("q")),
             QStringLiteral("tarot"));

    const QString page = m_server.url(QStringLiteral("/scripted-entry"));
    QVERIFY(completes(entry->WB(), page, [&] { app().navigateEntryView(page); }));
    // Give a script that should not run the time to reach the server.
    QTest::qWait(1000);
    // The log covers the engine's result page too, loaded earlier in the same entry view, so
    // neither page's script may have run.
    QCOMPARE(m_server.requestsFor(QStringLiteral("/script-ran")), QStringList());
}

// File, Preferences, "Run scripts on entry pages": the open entry view runs them from its next page
// on, and the choice is still there after a restart.
void TestBrowserWindow::entryScriptsBoxTurnsScriptsOn() {
    EntryView *entry = app().entryView();
    // Fires inside the Preferences dialog's event loop, as in engineChosenInPreferences; the box
    // must start unchecked.
    QTimer::singleShot(0, this, [&] {
        auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(window);
        auto *box = window->findChild<QCheckBox *>(QStringLiteral("chkEntryScripts"));
        QVERIFY(box);
        QVERIFY(!box->isChecked());
        box->click();
        window->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    app().mainWindow()->findChild<QAction *>(QStringLiteral("mnuPreferences"))->trigger();

    const QString page = m_server.url(QStringLiteral("/scripted-entry"));
    // The already open entry view runs the script on its next page.
    QVERIFY(completes(entry->WB(), page, [&] { app().navigateEntryView(page); }));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsFor(QStringLiteral("/script-ran")).size(), 1, loadTimeout);

    // Resets the shell, as a restart does; app() then builds a new one on the same folder and
    // doubles.
    m_app.reset();
    m_server.clearRequests();
    // The new entry view still runs page scripts, so the choice was kept.
    entry = app().entryView();
    QVERIFY(completes(entry->WB(), page, [&] { app().navigateEntryView(page); }));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsFor(QStringLiteral("/script-ran")).size(), 1, loadTimeout);
}

// Runs the same page once in each kind of view.
void TestBrowserWindow::pagesGetNothingTheyAskFor_data() {
    QTest::addColumn<bool>("inBrowser");
    QTest::newRow("browser window") << true;
    // With its scripts turned on, so that the page can ask.
    QTest::newRow("entry view") << false;
}

void TestBrowserWindow::pagesGetNothingTheyAskFor() {
    QFETCH(bool, inBrowser);
    ui::WebView *view = nullptr;
    if (inBrowser) {
        BrowserWindow *window = search(QStringLiteral("tarot"));
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), lookup::DisplayText(u"Results"), loadTimeout);
        view = window->brwWebBrowser();
    } else {
        // Scripts are turned on directly through applyPreferences, without the dialog.
        EntryView *entry = app().entryView();
        session::Preferences preferences;
        preferences.entryScripts = true;
        entry->applyPreferences(preferences);
        view = entry->WB();
    }
    // The views come from the engine factory, so the cast reaches the real QWebEngineView.
    QWebEngineView *engine = static_cast<desktop::EngineWebView *>(view)->engineView();
    // Where a download would land if it were let through.
    const QString downloads = m_dir->filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(downloads));
    // A download that got through would leave a file in this folder.
    engine->page()->profile()->setDownloadPath(downloads);
    // Counts taken before the page, to prove afterwards that no pop-up opened a window or
    // sub-window.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    const int subWindowsBefore = app().mainWindow()->clientArea()->subWindowList().size();

    const QString hostile = m_server.url(QStringLiteral("/hostile"));
    QVERIFY(completes(view, hostile, [&] {
        if (inBrowser)
            app().existingBrowserWindow()->cboAddressNavigate(hostile);
        else
            app().navigateEntryView(hostile);
    }));
    // "done" is the script's last report, so every request above it has at least been made.
    QTRY_VERIFY_WITH_TIMEOUT(queriesFor(QStringLiteral("/report")).contains(QStringLiteral("done")),
                             loadTimeout);
    // A click gives the page the user's gesture that pop-ups otherwise wait for.
    QWidget *surface = engine->focusProxy();
    QVERIFY(surface);
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(queriesFor(QStringLiteral("/report")).contains(QStringLiteral("clicked")),
                             loadTimeout);

    // Each request is answered, and answered no: a request left unanswered would report nothing.
    const QStringList asked{QStringLiteral("geo="), QStringLiteral("notify="), QStringLiteral("media=")};
    // Waits until one answer of each of the three kinds has come.
    QTRY_COMPARE_WITH_TIMEOUT(queriesFor(QStringLiteral("/report"))
                                  .filter(QRegularExpression(QStringLiteral("^(geo|notify|media)=")))
                                  .size(),
                              asked.size(), loadTimeout);
    const QStringList reports = queriesFor(QStringLiteral("/report"));
    QVERIFY2(reports.contains(QStringLiteral("geo=1")), qPrintable(reports.join(' '))); // PERMISSION_DENIED
    QVERIFY2(reports.contains(QStringLiteral("notify=denied")), qPrintable(reports.join(' ')));
    QVERIFY2(reports.contains(QStringLiteral("media=NotAllowedError")), qPrintable(reports.join(' ')));
    // Nothing pasted from the clipboard.
    QVERIFY2(reports.contains(QStringLiteral("paste=false:")), qPrintable(reports.join(' ')));

    // The download is refused, and the program says so once.
    QTRY_COMPARE_WITH_TIMEOUT(m_doubles->messages.shown.size(), 1, loadTimeout);
    // The notice names the refused file, evil.bin.
    QCOMPARE(m_doubles->messages.shown.at(0).text,
             session::DownloadRefusedNotice(lookup::DisplayText(u"evil.bin")));
    QCOMPARE(m_doubles->messages.shown.at(0).style, platform::Information);

    // Give a pop-up that should not open the time to reach the server.
    QTest::qWait(1000);
    QCOMPARE(m_server.requestsFor(QStringLiteral("/popup")), QStringList());
    QCOMPARE(m_server.requestsFor(QStringLiteral("/popup-on-click")), QStringList());
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    QCOMPARE(app().mainWindow()->clientArea()->subWindowList().size(), subWindowsBefore);
    // Hidden files count too, so nothing may land in the folder at all.
    QCOMPARE(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The view is still on the page: nothing navigated it away.
    QCOMPARE(view->locationUrl(), hostile);
    // Still one message after the waits, so the download was not reported again.
    QCOMPARE(m_doubles->messages.shown.size(), 1);
}

// A page that asks for downloads without end does not hold the user in one message after another.
void TestBrowserWindow::endlessDownloadsGiveOneMessage() {
    BrowserWindow *window = search(QStringLiteral("tarot"));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), lookup::DisplayText(u"Results"), loadTimeout);
    int open = 0;
    int deepest = 0;
    // A real message box runs its own event loop while it waits for the user; so does this one.
    m_doubles->messages.onShow = [&](const QString &) {
        // open counts messages showing at once; if a refused download could raise a message while
        // one is showing, open would reach 2.
        deepest = std::max(deepest, ++open);
        // Waits a second while handling events, so later downloads arrive during the message.
        QTest::qWait(1000);
        --open;
    };
    const QString loop = m_server.url(QStringLiteral("/download-loop"));
    QVERIFY(completes(window->brwWebBrowser(), loop, [&] { window->cboAddressNavigate(loop); }));
    QElapsedTimer asking;
    asking.start();
    // Twenty downloads, at 100 ms apart about two seconds of asking.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requestsFor(QStringLiteral("/files/again.bin")).size() >= 20,
                             loadTimeout);
    // No message was ever shown while another was up.
    QCOMPARE(deepest, 1);
    // One message, and at most one more for every few seconds the page kept asking.
    QVERIFY(!m_doubles->messages.shown.isEmpty());
    // Integer division: up to 4.9 s allows one message, 12 s allows three.
    QVERIFY2(m_doubles->messages.shown.size() <= 1 + asking.elapsed() / 5000,
             qPrintable(QString::number(m_doubles->messages.shown.size())));
    QCOMPARE(m_doubles->messages.shown.at(0).text,
             session::DownloadRefusedNotice(lookup::DisplayText(u"again.bin")));
    // onShow captures open and deepest by reference, so it is cleared before they go out of scope.
    m_doubles->messages.onShow = nullptr;
}

// Each row gives an address and whether the entry view must refuse it.
void TestBrowserWindow::entryAddressesOfOtherSchemesShowTheNotice_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("refused");
    // An image on the server; if a refused address loaded as a page, its request would show in the
    // log.
    const QString marker = QStringLiteral("<img src=\"%1\">").arg(m_server.url(QStringLiteral("/reached")));
    QTest::newRow("data") << "data:text/html," + marker << true;
    QTest::newRow("view-source") << "view-source:" + m_server.url(QStringLiteral("/a")) << true;
    QTest::newRow("chrome") << "chrome://settings" << true;
    QTest::newRow("qrc") << "qrc:/index.html" << true;
    QTest::newRow("blob") << "blob:" + m_server.url(QStringLiteral("/0f0e4d9a-7c1b-4c35-9d6e-3f3f3f3f3f3f"))
                          << true;
    QTest::newRow("filesystem") << "filesystem:" + m_server.url(QStringLiteral("/temporary/x.html")) << true;
    QTest::newRow("about:srcdoc") << "about:srcdoc" << true;
    QTest::newRow("javascript") << "javascript:document.title='hit'" << true;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x.html" << true;
    QTest::newRow("unknown scheme") << "augur-x:entry" << true;
    // Only http and the blank page are let through.
    QTest::newRow("http") << m_server.url(QStringLiteral("/a")) << false;
    QTest::newRow("the blank page") << "about:blank" << false;
}

// Display runs the same path: AppShell::navigateEntryView with the entry's Link.
void TestBrowserWindow::entryAddressesOfOtherSchemesShowTheNotice() {
    QFETCH(QString, address);
    QFETCH(bool, refused);
    EntryView *entry = app().entryView();
    const QString home = m_server.url(QStringLiteral("/home"));
    // The view must be on the home page first, so the checks below show that a refused address
    // left it there.
    QTRY_COMPARE_WITH_TIMEOUT(entry->WB()->locationUrl(), home, loadTimeout);

    app().navigateEntryView(address);
    // The refusal notice shows at once, before any load could start.
    QCOMPARE(entry->lblRefused()->isVisibleTo(entry), refused);
    if (!refused) {
        QTRY_COMPARE_WITH_TIMEOUT(entry->WB()->locationUrl(), address, loadTimeout);
        return;
    }
    // Plain text, so the address is shown as written and any markup in it is not rendered.
    QCOMPARE(entry->lblRefused()->textFormat(), Qt::PlainText);
    QVERIFY(entry->lblRefused()->text().contains(address));
    // Gives a load that should not happen the time to happen.
    QTest::qWait(500);
    QCOMPARE(entry->WB()->locationUrl(), home);
    QCOMPARE(m_server.requestsFor(QStringLiteral("/reached")), QStringList());
}

// Returns an invalid QVariant when the view is not an engine view, or if the page does not answer
// within loadTimeout.
QVariant TestBrowserWindow::evaluate(ui::WebView *view, const QString &script) {
    auto *engine = qobject_cast<desktop::EngineWebView *>(view);
    if (!engine)
        return QVariant();
    QVariant result;
    bool done = false;
    // The application world is separate from the page's own scripts, so this works in an entry
    // view with page scripts off.
    engine->engineView()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                                [&](const QVariant &value) {
                                                    result = value;
                                                    done = true;
                                                });
    if (!QTest::qWaitFor([&] { return done; }, loadTimeout))
        qWarning("the page did not answer");
    return result;
}

void TestBrowserWindow::unreachableAddressesExplainThemselves_data() {
    // true runs the entry view with page scripts off, false the browser window.
    QTest::addColumn<bool>("entryView");
    QTest::newRow("entry view, page scripts off") << true;
    QTest::newRow("browser window") << false;
}

// A loopback port that nobody listens on refuses the connection at once: the view shows the
// program's page saying so, whose links work without any page script.
void TestBrowserWindow::unreachableAddressesExplainThemselves() {
    QFETCH(bool, entryView);
    quint16 port = 0;
    {
        // Listens on a loopback port the system picks, then closes when the block ends, so nobody
        // listens on that port anymore.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    // The <b> in the query checks that the failed address is shown and linked as text, not as
    // markup.
    const QString dead = QStringLiteral("http://127.0.0.1:%1/entry?x=<b>").arg(port);
    ui::WebView *view = nullptr;
    if (entryView) {
        // The keyword with quotes is what the error page's search button must send.
        txtKey(app().mainWindow())->setText(QStringLiteral("The \"Fool\""));
        EntryView *entry = app().entryView();
        QTRY_COMPARE_WITH_TIMEOUT(entry->WB()->locationUrl(), m_server.url(QStringLiteral("/home")),
                                  loadTimeout);
        view = entry->WB();
        app().navigateEntryView(dead);
    } else {
        BrowserWindow *window = search(QStringLiteral("The \"Fool\""));
        QTRY_VERIFY_WITH_TIMEOUT(!queriesFor(QStringLiteral("/custom")).isEmpty(), loadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(window->brwWebBrowser()->locationName(), QStringLiteral("Results"),
                                  loadTimeout);
        view = window->brwWebBrowser();
        window->cboAddressNavigate(dead);
    }
    // The view shows the program's error page in place of the one it could not reach.
    QTRY_COMPARE_WITH_TIMEOUT(view->locationName(), QStringLiteral("Cannot open the page"), loadTimeout);
    const QString text = evaluate(view, QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(text.contains(QStringLiteral("refused or closed the connection")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1/entry").arg(port)), qPrintable(text));
    // The error page holds no script elements, so its link and button work with page scripts off.
    QCOMPARE(evaluate(view, QStringLiteral("document.querySelectorAll('script').length")).toInt(), 0);
    // The link leads back to the failed address, fully encoded, <b> included.
    QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('a').href")).toString(),
             QUrl(dead).toString(QUrl::FullyEncoded));

    // The view names the address that failed, and trying again goes back to it.
    QCOMPARE(view->locationUrl(), QUrl(dead).toString());
    QSignalSpy failed(view, &ui::WebView::loadFailed);
    evaluate(view, QStringLiteral("document.querySelector('a').click()"));
    // Following the link fails again with the same address and brings the error page back.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, loadTimeout);
    QCOMPARE(failed.at(0).at(0).toString(), QUrl(dead).toString());
    QTRY_COMPARE_WITH_TIMEOUT(view->locationName(), QStringLiteral("Cannot open the page"), loadTimeout);

    // Searching the web for the term goes to the chosen engine with the term as a form value.
    m_server.clearRequests();
    // The button submits the keyword to the engine from the template.
    evaluate(view, QStringLiteral("document.querySelector('button').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(!queriesFor(QStringLiteral("/custom")).isEmpty(), loadTimeout);
    const QUrlQuery query = m_server.lastQuery(QStringLiteral("/custom"));
    QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("The \"Fool\""));
    QCOMPARE(query.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded), kClient);
}

// An entry whose Link names a page of the pages folder shows it when the program started
// offline, and its cross-references lead to the other entries' pages.
void TestBrowserWindow::entryPagesOfTheProgramReadOffline() {
    const QString source = m_dir->filePath(QStringLiteral("source"));
    QVERIFY(QDir().mkpath(source));
    // Each line is a key, a tab and a link; buildProgramFolder writes the program folder from them
    // into the test folder.
    for (const auto &[name, text] :
         {std::pair{"Tarot.txt", QByteArray("The Fool\thttps://example.test/fool\n"
                                            "The Magician\thttps://example.test/m\n"
                                            "Major Arcana\thttps://example.test/a\n")},
          std::pair{"Astrology.txt", QByteArray("Sun\thttps://example.test/sun\n")}}) {
        QFile file(source + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    dicttool::buildProgramFolder(source, m_dir->path(), QStringLiteral(AUGURDEX_TEST_DEFINITIONS));

    // Offline before the entry view opens, which first shows the offline notice.
    app().state().setOnlineState(session::OnlineState::Offline);
    EntryView *entry = app().entryView();
    QVERIFY(entry->lblCaption()->isVisible());
    // The entry The Fool of Tarot has its page at pages/entries/tarot/the-fool.html; the canonical
    // path gives the file URL the view reports.
    const QString fool =
        QFileInfo(m_dir->filePath(QStringLiteral("pages/entries/tarot/the-fool.html"))).canonicalFilePath();
    QVERIFY(!fool.isEmpty());
    // A request of an earlier test may still be on its way; what counts is that these pages ask
    // for none of their own.
    m_server.clearRequests();
    // The address is relative to the pages folder and loads from disk even while offline.
    QVERIFY(completes(entry->WB(), QUrl::fromLocalFile(fool).toString(),
                      [&] { app().navigateEntryView(QStringLiteral("entries/tarot/the-fool.html")); }));
    QVERIFY(entry->WB()->isVisible());
    // With the page shown, the offline notice and the refusal notice are both hidden.
    QVERIFY(!entry->lblCaption()->isVisible());
    QVERIFY(!entry->lblRefused()->isVisible());
    QCOMPARE(entry->WB()->locationName(), QStringLiteral("The Fool"));
    QVERIFY(evaluate(entry->WB(), QStringLiteral("document.body.innerText"))
                .toString()
                .contains(QStringLiteral("Read more")));

    const QString magician =
        QUrl::fromLocalFile(QFileInfo(fool).dir().filePath(QStringLiteral("the-magician.html"))).toString();
    // The page links to the next entry by a relative address, followed by a click run in the
    // application world.
    QVERIFY(completes(entry->WB(), magician, [&] {
        evaluate(entry->WB(),
                 QStringLiteral("document.querySelector('a[href=\"the-magician.html\"]').click()"));
    }));
    QCOMPARE(entry->WB()->locationName(), QStringLiteral("The Magician"));
    // No server request has a path starting like the entries' links, /fool, /m, /a or /sun.
    for (const QString &request : m_server.requests()) {
        for (const char *own : {"/fool", "/m", "/a", "/sun"})
            QVERIFY2(!request.startsWith(QLatin1String(own)), qPrintable(request));
    }

    // A page address that leaves the folder loads nothing and says why.
    app().navigateEntryView(QStringLiteral("entries/../../source/Tarot.html"));
    QVERIFY(entry->lblRefused()->isVisible());
    QVERIFY(entry->lblRefused()->text().contains(QStringLiteral("leads out of the pages folder")));
    // The refused address loads nothing, so the view stays on the magician page.
    QCOMPARE(entry->WB()->locationUrl(), magician);
}

QTEST_MAIN(TestBrowserWindow)
#include "tst_browserwindow.moc"
