// SPDX-License-Identifier: GPL-3.0-or-later
// The search-form page and body template, and the entry view's web-search sequence over the
// recording web view.

#include "doubles.h"
#include "lookup/matchrules.h"
#include "session/searchengine.h"
#include "webview/searchform.h"

#include <QRegularExpression>
#include <QTest>

using session::SearchForm;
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
    static SearchForm form();
};

SearchForm TestSearchForm::form() {
    return *session::ParseSearchTemplate(
        QStringLiteral("http://127.0.0.1:8123/custom?client=pub-1234567890123456&q=%s&hl=en"));
}

void TestSearchForm::pageIsWholeAndCrlfEnded() {
    const QString page = SearchFormPage(form());
    // The page wraps the same lines as SearchFormBody in HTML and BODY tags, with the opening BODY
    // tag on the first line.
    QVERIFY(page.startsWith(QStringLiteral("<HTML><BODY>\r\n<!-- Web search -->\r\n<center>\r\n<form ")));
    QVERIFY(
        page.endsWith(QStringLiteral("</form>\r\n</center>\r\n<!-- Web search --></BODY>\r\n</HTML>\r\n")));
    // Every line break is CR LF: no bare CR or LF anywhere.
    QString rest = page;
    // Every CR LF pair is removed first, so any CR or LF still left must have stood alone.
    rest.remove(QStringLiteral("\r\n"));
    QVERIFY(!rest.contains(QLatin1Char('\r')));
    QVERIFY(!rest.contains(QLatin1Char('\n')));
}

void TestSearchForm::bodyIsTheFormBetweenComments() {
    const QString body = SearchFormBody(form());
    QVERIFY(body.startsWith(QStringLiteral("<!-- Web search -->\r\n<center>\r\n<form ")));
    QVERIFY(body.endsWith(QStringLiteral("</form>\r\n</center>\r\n<!-- Web search -->\r\n")));
    // Both pages carry the very same form.
    const QString page = SearchFormPage(form());
    auto formText = [](const QString &text) {
        // The lambda takes the text from "<form " up to, but not including, "</form>". It is
        // applied to both strings so that only the form itself is compared.
        const qsizetype from = text.indexOf(QStringLiteral("<form "));
        return text.mid(from, text.indexOf(QStringLiteral("</form>")) - from);
    };
    QCOMPARE(formText(body), formText(page));
}

// The form sends the term in UTF-8 to the template's address, with the template's other fields.
void TestSearchForm::formCarriesTheInputs() {
    const QString page = SearchFormPage(form());
    QVERIFY(page.contains(QStringLiteral(
        "<form method=\"get\" action=\"http://127.0.0.1:8123/custom\" accept-charset=\"UTF-8\" "
        "target=\"_top\">\r\n"
        "<table bgcolor=\"#ffffff\">\r\n"
        "<tr><td nowrap=\"nowrap\" valign=\"top\" align=\"left\" height=\"32\">\r\n"
        "<a href=\"http://127.0.0.1:8123/\">127.0.0.1</a>\r\n")));
    // The pattern captures type, name, the optional size and maxlength, and value. Because it
    // demands a trailing CR LF, each input must sit on its own line.
    static const QRegularExpression input(
        QStringLiteral("<input type=\"(\\w+)\" name=\"(\\w+)\"(?: size=\"(\\d+)\" maxlength=\"(\\d+)\")? "
                       "value=\"([^\"]*)\">\r\n"));
    QStringList found;
    // globalMatch walks the page in document order, so the expected list fixes the order of the
    // inputs as well as their contents.
    for (auto it = input.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        found << QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)}.join(
            QLatin1Char('|'));
    }
    // Absent size and maxlength captures come out empty, so "submit|sa|||Search" has three bars in
    // a row. The text field's value is empty, so its entry ends with a bar.
    const QStringList expected{
        QStringLiteral("text|q|31|255|"),
        QStringLiteral("submit|sa|||Search"),
        QStringLiteral("hidden|client|||pub-1234567890123456"),
        QStringLiteral("hidden|hl|||en"),
    };
    QCOMPARE(found, expected);
    // hl, the last template field, is the last input, and the table and form close right after it.
    QVERIFY(page.contains(QStringLiteral("value=\"en\">\r\n</td></tr></table>\r\n</form>\r\n")));
}

void TestSearchForm::addressesAreEscaped() {
    // The path and the value of a carry percent-encoded quotes and angle brackets.
    const SearchForm escaped =
        *session::ParseSearchTemplate(QStringLiteral("http://host/x%22%3E%3Cscript%3E?a=%22%3E%3Ci%3E&q=%s"));
    const QString page = SearchFormPage(escaped);
    QVERIFY(!page.contains(QStringLiteral("<script>")));
    QVERIFY(!page.contains(QStringLiteral("<i>")));
    // The action keeps the path exactly as percent-encoded. The value of a, by contrast, comes
    // back decoded and then HTML-escaped, so %22%3E%3Ci%3E ends up as &quot;&gt;&lt;i&gt;.
    QVERIFY2(page.contains(QStringLiteral("action=\"http://host/x%22%3E%3Cscript%3E\"")), qPrintable(page));
    QVERIFY2(page.contains(QStringLiteral("name=\"a\" value=\"&quot;&gt;&lt;i&gt;\"")), qPrintable(page));
}

// Only space characters are stripped. Tabs and line breaks at either end stay where they are.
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

// A dotted host with no space, a host with a port, localhost, or any text with a scheme other than
// javascript reads as an address. A phrase with a space does not, even if it has a dot.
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
    // The global qualifier picks the free function. Inside this slot, the unqualified name would
    // find the slot itself.
    QCOMPARE(::readsAsAddress(term), address);
}

// afterBlank lists the calls expected once the first load has completed.
void TestSearchForm::entryWebSearchWritesSubmitsThenNavigates_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("afterBlank");
    // Spaces around the keyword are trimmed before it is written into q.
    QTest::newRow("plain word: the search stays")
        << "  tarot  " << QStringList{"setBodyHtml", "setElementValue:q=tarot", "click:sa"};
    // A term that reads as an address is still searched first, then opened with its trimmed text.
    QTest::newRow("address: opened after the search")
        << "  example.test/tarot  "
        << QStringList{"setBodyHtml", "setElementValue:q=example.test/tarot", "click:sa",
                       "navigate:example.test/tarot"};
    // A blank-only term still submits the form, with an empty q.
    QTest::newRow("blank-only term") << "   " << QStringList{"setBodyHtml", "setElementValue:q=", "click:sa"};
    // A javascript: term is only searched, never navigated to.
    QTest::newRow("script address searched, not opened")
        << " javascript:alert(1) "
        << QStringList{"setBodyHtml", "setElementValue:q=javascript:alert(1)", "click:sa"};
}

void TestSearchForm::entryWebSearchWritesSubmitsThenNavigates() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, afterBlank);
    // The recording view logs each call as a "name:argument" string in calls.
    doubles::RecordingWebView wb;
    const QString page = SearchFormPage(form());
    runEntryWebSearch(&wb, form(), keyword);
    // Nothing is written before the blank document is there.
    QCOMPARE(wb.calls, QStringList{QStringLiteral("navigate:about:blank")});
    wb.completeLoad();
    QCOMPARE(wb.calls.mid(1), afterBlank);
    // The body set is the whole SearchFormPage, not just SearchFormBody.
    QCOMPARE(wb.bodyHtml, page);
    // Later documents are left alone.
    wb.completeLoad(QStringLiteral("about:blank"));
    // A second completed load adds no calls, so the sequence runs only once.
    QCOMPARE(wb.calls.mid(1), afterBlank);
}

// If the first load completes at another address, the search is dropped, and a later about:blank
// load does not revive it.
void TestSearchForm::entryWebSearchDropsWhenBlankPageFails() {
    doubles::RecordingWebView wb;
    runEntryWebSearch(&wb, form(), QStringLiteral("tarot"));
    wb.completeLoad(QStringLiteral("http://elsewhere.test/"));
    wb.completeLoad(QStringLiteral("about:blank"));
    QCOMPARE(wb.calls, QStringList{QStringLiteral("navigate:about:blank")});
}

// Unlike the failure page test, this test starts a full application.
QTEST_MAIN(TestSearchForm)
#include "tst_searchform.moc"
