// SPDX-License-Identifier: GPL-3.0-or-later
#include "searchform.h"

#include "text/spaces.h"
#include "ui/webview.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace webview {

namespace {

// The address the search loads first and the one the completion handler waits for; the handler
// writes the form only when the completed document's address is exactly this string.
const QString blankPage = QStringLiteral("about:blank");

// Escapes a value for use inside a double-quoted attribute or as text: toHtmlEscaped turns &, <, >
// and " into entities, so "a&b" is written as "a&amp;b" and a quote in a host name cannot close
// the attribute early.
QString attr(const QString &value) {
    return value.toHtmlEscaped();
}

// The form and its table, line by line; both pages share it. The page it is written into declares
// no character set, so the form says which one it sends: the term goes to the engine in UTF-8.
QStringList formLines(const session::SearchForm &form) {
    // The query box starts with an empty value: the term never goes into the HTML, it is set
    // afterwards by element name, and the submit button is named "sa" so that the click can find
    // it by that name.
    QStringList lines{
        QStringLiteral("<form method=\"get\" action=\"%1\" accept-charset=\"UTF-8\" target=\"_top\">")
            .arg(attr(form.action)),
        QStringLiteral("<table bgcolor=\"#ffffff\">"),
        QStringLiteral("<tr><td nowrap=\"nowrap\" valign=\"top\" align=\"left\" height=\"32\">"),
        QStringLiteral("<a href=\"%1\">%2</a>").arg(attr(form.homePage), attr(form.host)),
        QStringLiteral("<input type=\"text\" name=\"%1\" size=\"31\" maxlength=\"255\" value=\"\">")
            .arg(attr(form.queryField)),
        QStringLiteral("<input type=\"submit\" name=\"sa\" value=\"Search\">"),
    };
    // Each fixed field of the chosen engine becomes a hidden input, in the order fixedFields holds
    // them, so a GET submission sends them in the address next to the query field.
    for (const auto &[name, value] : form.fixedFields)
        lines << QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                     .arg(attr(name), attr(value));
    // The closing tags come after the hidden inputs so that those stay inside the form and are
    // submitted with it.
    lines << QStringLiteral("</td></tr></table>") << QStringLiteral("</form>");
    return lines;
}

// The marker written before and after the form in both pages; in the whole page the closing marker
// shares a line with </BODY>.
const QString comment = QStringLiteral("<!-- Web search -->");
const QString crlf = QStringLiteral("\r\n");

// Joins with CR LF and adds one more, so the last line ends like the others: {"a", "b"} gives
// "a\r\nb\r\n".
QString joinLines(const QStringList &lines) {
    return lines.join(crlf) + crlf;
}

} // namespace

// Used by the entry view; the form lines are the same ones the body template uses, wrapped in HTML
// and BODY tags.
QString SearchFormPage(const session::SearchForm &form) {
    QStringList lines{QStringLiteral("<HTML><BODY>"), comment, QStringLiteral("<center>")};
    lines << formLines(form);
    lines << QStringLiteral("</center>") << comment + QStringLiteral("</BODY>") << QStringLiteral("</HTML>");
    return joinLines(lines);
}

// The same form and markers without HTML and BODY tags, for writing into the body of a page that
// is already loaded.
QString SearchFormBody(const session::SearchForm &form) {
    QStringList lines{comment, QStringLiteral("<center>")};
    lines << formLines(form);
    lines << QStringLiteral("</center>") << comment;
    return joinLines(lines);
}

// Checks run from cheapest to widest: empty, a space anywhere, or an address the web view refuses
// never counts. Then a strictly parsed URL with a listed scheme counts. Otherwise fromUserInput
// guesses, and its host must look like a host: "example.test" gives host "example.test" with a
// dot, so true, while "tarot" gives host "tarot" with no dot and no port, so false.
bool readsAsAddress(const QString &term) {
    if (term.isEmpty() || term.contains(QLatin1Char(' ')) || ui::WebView::isRefusedAddress(term))
        return false;
    static const QStringList schemes{QStringLiteral("about"), QStringLiteral("file"), QStringLiteral("ftp"),
                                     QStringLiteral("http"), QStringLiteral("https")};
    const QUrl given(term, QUrl::StrictMode);
    if (given.isValid() && schemes.contains(given.scheme().toLower()))
        return true;
    // -1 from port() means the guessed address named no port.
    const QUrl typed = QUrl::fromUserInput(term);
    const QString host = typed.host();
    if (!typed.isValid() || host.isEmpty())
        return false;
    return host.contains(QLatin1Char('.')) || host == QLatin1String("localhost") || typed.port() != -1;
}

// The page, field name and trimmed term are copied into the handler by value, because it runs only
// after the blank page has loaded, after this function has returned.
void runEntryWebSearch(ui::WebView *wb, const session::SearchForm &form, const QString &term) {
    const QString page = SearchFormPage(form);
    const QString field = form.queryField;
    const QString trimmed = text::TrimSpaces(term).toString();
    // A fresh view holds no document to write into: give it a blank one first, and write the
    // page once that has loaded. Only the first completed document counts.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(wb, &ui::WebView::documentComplete, wb,
                                   [wb, page, field, trimmed, connection](const QString &address) {
                                       // Disconnects before anything else, so the handler runs for
                                       // one completed document even when it returns early; the
                                       // shared pointer captured by the lambda keeps the
                                       // connection handle alive for this call.
                                       QObject::disconnect(*connection);
                                       // Any other first document, such as one the user opened
                                       // meanwhile, ends the search without writing into it.
                                       if (address != blankPage)
                                           return;
                                       // Body first, then the value, then the click: the value
                                       // must be in the field before the form is submitted, or the
                                       // engine receives an empty query.
                                       wb->setBodyHtml(page);
                                       wb->setElementValue(field, trimmed);
                                       wb->clickElement(QStringLiteral("sa"));
                                       if (readsAsAddress(trimmed))
                                           wb->navigate(trimmed);
                                   });
    // When the view refuses the blank page nothing will complete for this search, so the handler
    // is dropped and a later, unrelated document cannot trigger it.
    if (!wb->navigate(blankPage))
        QObject::disconnect(*connection);
}

} // namespace webview
