// The search-form page and body template, and the entry view's web-search sequence over the
// recording web view.

#include "doubles.h"
#include "lookup/matchrules.h"
#include "session/addresses.h"
#include "webview/searchform.h"

#include <QRegularExpression>
#include <QTest>

using session::Addresses;
using namespace webview;

class TestSearchForm : public QObject {
    Q_OBJECT

private slots:
    void pageIsWholeAndCrlfEnded();
    void bodyIsTheFormBetweenComments();
    void formCarriesTheInputs();
    void addressesAreEscaped();
    void trimSpaces_data();
    void trimSpaces();
    void readsAsAddress_data();
    void readsAsAddress();
    void entryWebSearchWritesSubmitsThenNavigates_data();
    void entryWebSearchWritesSubmitsThenNavigates();
    void entryWebSearchDropsWhenBlankPageFails();

private:
    static Addresses addresses();
};

Addresses TestSearchForm::addresses() {
    Addresses a;
    a.searchEngine = QStringLiteral("http://127.0.0.1:8123");
    a.searchClient = QStringLiteral("pub-1234567890123456");
    return a;
}

void TestSearchForm::pageIsWholeAndCrlfEnded() {
    const QString page = SearchFormPage(addresses());
    QVERIFY(page.startsWith(QStringLiteral("<HTML><BODY>\r\n<!-- Search Google -->\r\n<center>\r\n<form ")));
    QVERIFY(page.endsWith(
        QStringLiteral("</form>\r\n</center>\r\n<!-- Search Google --></BODY>\r\n</HTML>\r\n")));
    // Every line break is CR LF: no bare CR or LF anywhere.
    QString rest = page;
    rest.remove(QStringLiteral("\r\n"));
    QVERIFY(!rest.contains(QLatin1Char('\r')));
    QVERIFY(!rest.contains(QLatin1Char('\n')));
}

void TestSearchForm::bodyIsTheFormBetweenComments() {
    const QString body = SearchFormBody(addresses());
    QVERIFY(body.startsWith(QStringLiteral("<!-- Search Google -->\r\n<center>\r\n<form ")));
    QVERIFY(body.endsWith(QStringLiteral("</form>\r\n</center>\r\n<!-- Search Google -->\r\n")));
    // Both pages carry the very same form.
    const QString page = SearchFormPage(addresses());
    auto form = [](const QString &text) {
        const qsizetype from = text.indexOf(QStringLiteral("<form "));
        return text.mid(from, text.indexOf(QStringLiteral("</form>")) - from);
    };
    QCOMPARE(form(body), form(page));
}

void TestSearchForm::formCarriesTheInputs() {
    const QString page = SearchFormPage(addresses());
    QVERIFY(page.contains(
        QStringLiteral("<form method=\"get\" action=\"http://127.0.0.1:8123/custom\" target=\"_top\">\r\n"
                       "<table bgcolor=\"#ffffff\">\r\n"
                       "<tr><td nowrap=\"nowrap\" valign=\"top\" align=\"left\" height=\"32\">\r\n"
                       "<a href=\"http://127.0.0.1:8123/\">\r\n"
                       "<img src=\"http://127.0.0.1:8123/logos/Logo_25wht.gif\" border=\"0\" alt=\"Google\" "
                       "align=\"middle\"></a>\r\n")));
    static const QRegularExpression input(
        QStringLiteral("<input type=\"(\\w+)\" name=\"(\\w+)\"(?: size=\"(\\d+)\" maxlength=\"(\\d+)\")? "
                       "value=\"([^\"]*)\">\r\n"));
    QStringList found;
    for (auto it = input.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        found << QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)}.join(
            QLatin1Char('|'));
    }
    const QStringList expected{
        QStringLiteral("text|q|31|255|"),
        QStringLiteral("submit|sa|||Search"),
        QStringLiteral("hidden|client|||pub-1234567890123456"),
        QStringLiteral("hidden|forid|||1"),
        QStringLiteral("hidden|ie|||ISO-8859-1"),
        QStringLiteral("hidden|oe|||ISO-8859-1"),
        QStringLiteral(
            "hidden|cof|||GALT:#008000;GL:1;DIV:#336699;VLC:663399;AH:center;BGC:FFFFFF;LBGC:336699;"
            "ALC:0000FF;LC:0000FF;T:000000;GFNT:0000FF;GIMP:0000FF;FORID:1;"),
        QStringLiteral("hidden|hl|||en"),
    };
    QCOMPARE(found, expected);
    QVERIFY(page.contains(QStringLiteral("value=\"en\">\r\n</td></tr></table>\r\n</form>\r\n")));
}

void TestSearchForm::addressesAreEscaped() {
    Addresses a = addresses();
    a.searchEngine = QStringLiteral("http://host/x?a=1&b=\"2\"<i>");
    a.searchClient = QStringLiteral("pub-\"><script>");
    const QString page = SearchFormPage(a);
    QVERIFY(!page.contains(QStringLiteral("<script>")));
    QVERIFY(!page.contains(QStringLiteral("<i>")));
    QVERIFY(
        page.contains(QStringLiteral("action=\"http://host/x?a=1&amp;b=&quot;2&quot;&lt;i&gt;/custom\"")));
    QVERIFY(page.contains(QStringLiteral("value=\"pub-&quot;&gt;&lt;script&gt;\"")));
}

void TestSearchForm::trimSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("blanks around") << "  tarot card  "
                                   << "tarot card";
    QTest::newRow("only blanks") << "   "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("tabs and breaks stay") << "\t tarot \n"
                                          << "\t tarot \n";
    QTest::newRow("no blanks") << "rune"
                               << "rune";
}

void TestSearchForm::trimSpaces() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(lookup::TrimSpaces(text).toString(), trimmed);
}

void TestSearchForm::readsAsAddress_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("address");
    QTest::newRow("word") << "tarot" << false;
    QTest::newRow("phrase") << "tarot cards" << false;
    QTest::newRow("phrase with a dot") << "st. john" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("quote and call") << "\"); alert(1); (\"" << false;
    QTest::newRow("host with a dot") << "example.test" << true;
    QTest::newRow("host and path") << "example.test/tarot?x=1" << true;
    QTest::newRow("address with port") << "127.0.0.1:8080/term" << true;
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("full address") << "https://example.test/" << true;
    QTest::newRow("blank page") << "about:blank" << true;
}

void TestSearchForm::readsAsAddress() {
    QFETCH(QString, term);
    QFETCH(bool, address);
    QCOMPARE(::readsAsAddress(term), address);
}

void TestSearchForm::entryWebSearchWritesSubmitsThenNavigates_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("afterBlank");
    QTest::newRow("plain word: the search stays")
        << "  tarot  " << QStringList{"setBodyHtml", "setElementValue:Q=tarot", "click:sa"};
    QTest::newRow("address: opened after the search")
        << "  example.test/tarot  "
        << QStringList{"setBodyHtml", "setElementValue:Q=example.test/tarot", "click:sa",
                       "navigate:example.test/tarot"};
    QTest::newRow("blank-only term") << "   " << QStringList{"setBodyHtml", "setElementValue:Q=", "click:sa"};
    QTest::newRow("script address searched, not opened")
        << " javascript:alert(1) "
        << QStringList{"setBodyHtml", "setElementValue:Q=javascript:alert(1)", "click:sa"};
}

void TestSearchForm::entryWebSearchWritesSubmitsThenNavigates() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, afterBlank);
    doubles::RecordingWebView wb;
    const QString page = SearchFormPage(addresses());
    runEntryWebSearch(&wb, page, keyword);
    // Nothing is written before the blank document is there.
    QCOMPARE(wb.calls, QStringList{QStringLiteral("navigate:about:blank")});
    wb.completeLoad();
    QCOMPARE(wb.calls.mid(1), afterBlank);
    QCOMPARE(wb.bodyHtml, page);
    // Later documents are left alone.
    wb.completeLoad(QStringLiteral("about:blank"));
    QCOMPARE(wb.calls.mid(1), afterBlank);
}

void TestSearchForm::entryWebSearchDropsWhenBlankPageFails() {
    doubles::RecordingWebView wb;
    runEntryWebSearch(&wb, SearchFormPage(addresses()), QStringLiteral("tarot"));
    wb.completeLoad(QStringLiteral("http://elsewhere.test/"));
    wb.completeLoad(QStringLiteral("about:blank"));
    QCOMPARE(wb.calls, QStringList{QStringLiteral("navigate:about:blank")});
}

QTEST_MAIN(TestSearchForm)
#include "tst_searchform.moc"
