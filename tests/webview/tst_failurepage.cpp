// SPDX-License-Identifier: GPL-3.0-or-later
// The page a web view shows when an address could not be loaded: what it says, the links it
// offers, and that nothing from outside reaches it unescaped.
#include "session/searchengine.h"
#include "webview/failurepage.h"

#include <QTest>

using ui::LoadFailure;

// Each slot builds the failure page with FailurePageHtml and checks it only by substring, so the
// markup order and exact attribute spelling matter.
class TestFailurePage : public QObject {
    Q_OBJECT

private slots:
    void sentences_data();
    void sentences();
    void offersTryAgainAndSearch_data();
    void offersTryAgainAndSearch();
    void escapesWhatComesFromOutside();

private:
    session::SearchForm form() const {
        return *session::ParseSearchTemplate(QStringLiteral("https://search.example/find?client=aug&q=%s"));
    }
};

// Each failure kind maps to a phrase the page must contain. The host-naming phrases expect
// example.test, the host of the address that sentences() passes in.
void TestFailurePage::sentences_data() {
    QTest::addColumn<LoadFailure>("failure");
    QTest::addColumn<QString>("says");
    QTest::newRow("no connection") << LoadFailure::NoConnection << "no connection";
    QTest::newRow("unknown host") << LoadFailure::UnknownHost << "example.test could not be found";
    QTest::newRow("refused") << LoadFailure::Refused << "example.test refused or closed the connection";
    QTest::newRow("timed out") << LoadFailure::TimedOut << "example.test did not answer in time";
    QTest::newRow("insecure") << LoadFailure::Insecure << "secure connection to example.test";
    QTest::newRow("blocked") << LoadFailure::Blocked << "opens only web pages";
    QTest::newRow("missing") << LoadFailure::Missing << "not on this computer";
    QTest::newRow("other") << LoadFailure::Other << "could not be loaded";
}

// Whatever the failure kind, the page must also have the same title, the isolated address
// paragraph, a dark-scheme style rule and no script element.
void TestFailurePage::sentences() {
    QFETCH(LoadFailure, failure);
    QFETCH(QString, says);
    const QString page = webview::FailurePageHtml(failure, QStringLiteral("https://example.test/tarot"),
                                                  QStringLiteral("tarot"), form());
    QVERIFY2(page.contains(says), qPrintable(page));
    QVERIFY(page.contains(QStringLiteral("<title>Cannot open the page</title>")));
    // The address as the windows show text from outside: set apart from the text around it.
    QVERIFY(page.contains(QStringLiteral("<p class=\"address\">\u2068https://example.test/tarot\u2069</p>")));
    QVERIFY(page.contains(QStringLiteral("prefers-color-scheme: dark")));
    // The check ignores case, so an uppercase SCRIPT tag would fail it too.
    QVERIFY(!page.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
}

// For each row, tryAgain says whether a Try again link to the exact address appears, and
// searchForm says whether a search form is offered in place of a plain link.
void TestFailurePage::offersTryAgainAndSearch_data() {
    QTest::addColumn<LoadFailure>("failure");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("tryAgain");
    QTest::addColumn<bool>("searchForm");
    // A loopback http address is still offered for retry.
    QTest::newRow("web page") << LoadFailure::Refused << "http://127.0.0.1:9/x"
                              << "tarot" << true << true;
    // A term of only blanks gives no form, just a link to the engine's site.
    QTest::newRow("blank term: the engine's page") << LoadFailure::TimedOut << "https://example.test/"
                                                   << "  " << true << false;
    // A Blocked failure on an ftp address gets no retry link, but the search form stays.
    QTest::newRow("blocked: nothing to retry") << LoadFailure::Blocked << "ftp://example.test/x"
                                               << "tarot" << false << true;
    QTest::newRow("other scheme not retried") << LoadFailure::Other << "chrome://settings"
                                              << "tarot" << false << true;
}

void TestFailurePage::offersTryAgainAndSearch() {
    QFETCH(LoadFailure, failure);
    QFETCH(QString, address);
    QFETCH(QString, term);
    QFETCH(bool, tryAgain);
    QFETCH(bool, searchForm);
    const QString page = webview::FailurePageHtml(failure, address, term, form());
    // The address goes into the expected text unescaped. That works here only because no row's
    // address holds a quote, ampersand or angle bracket.
    QCOMPARE(page.contains(QStringLiteral("<a href=\"%1\">Try again</a>").arg(address)), tryAgain);
    QCOMPARE(page.contains(QStringLiteral("<form method=\"get\" action=\"https://search.example/find\"")),
             searchForm);
    if (searchForm) {
        QVERIFY(page.contains(QStringLiteral("<input type=\"hidden\" name=\"client\" value=\"aug\">")));
        // The form is expected to carry the trimmed term. For "tarot" that is the term unchanged.
        QVERIFY(page.contains(
            QStringLiteral("<input type=\"hidden\" name=\"q\" value=\"%1\">").arg(term.trimmed())));
    } else {
        // With no form, the page still links to the engine's host, named in the link text.
        QVERIFY2(page.contains(QStringLiteral("<a href=\"https://search.example")), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("\">Search the web with search.example</a>")));
    }
}

void TestFailurePage::escapesWhatComesFromOutside() {
    // The term tries to close the value attribute and open a script, then ends in a right-to-left
    // override (U+202E). The address tries the same inside the href.
    const QString term = QStringLiteral("\"><script>alert(1)</script>\u202e");
    const QString address = QStringLiteral("http://example.test/\"><script>alert(2)</script>");
    const QString page = webview::FailurePageHtml(LoadFailure::Refused, address, term, form());
    QVERIFY2(!page.contains(QStringLiteral("<script"), Qt::CaseInsensitive), qPrintable(page));
    // Inside the value attribute, the quote and angle brackets become entities, while U+202E is
    // kept as a raw character.
    QVERIFY(page.contains(QStringLiteral("value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\u202e\"")));
    // Shown, the direction override is made visible rather than turning the text around.
    QVERIFY(!page.section(QStringLiteral("<button"), 1)
                 .section(QStringLiteral("</button>"), 0, 0)
                 .contains(QChar(0x202e)));
}

// Runs under a core application with no GUI, because building the page needs no widgets.
QTEST_GUILESS_MAIN(TestFailurePage)
#include "tst_failurepage.moc"
