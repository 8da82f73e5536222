#include "searchform.h"

#include "lookup/matchrules.h"
#include "ui/webview.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace webview {

namespace {

const QString blankPage = QStringLiteral("about:blank");

QString attr(const QString &value) {
    return value.toHtmlEscaped();
}

// The form and its table, line by line; both pages share it.
QStringList formLines(const session::Addresses &a) {
    auto hidden = [](const char *name, const QString &value) {
        return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
            .arg(QLatin1String(name), attr(value));
    };
    return {
        QStringLiteral("<form method=\"get\" action=\"%1\" target=\"_top\">").arg(attr(a.searchAction())),
        QStringLiteral("<table bgcolor=\"#ffffff\">"),
        QStringLiteral("<tr><td nowrap=\"nowrap\" valign=\"top\" align=\"left\" height=\"32\">"),
        QStringLiteral("<a href=\"%1\">").arg(attr(a.webSearchAddress())),
        QStringLiteral("<img src=\"%1\" border=\"0\" alt=\"Google\" align=\"middle\"></a>")
            .arg(attr(a.searchLogo())),
        QStringLiteral("<input type=\"text\" name=\"q\" size=\"31\" maxlength=\"255\" value=\"\">"),
        QStringLiteral("<input type=\"submit\" name=\"sa\" value=\"Search\">"),
        hidden("client", a.searchClient),
        hidden("forid", QStringLiteral("1")),
        hidden("ie", QStringLiteral("ISO-8859-1")),
        hidden("oe", QStringLiteral("ISO-8859-1")),
        hidden("cof",
               QStringLiteral("GALT:#008000;GL:1;DIV:#336699;VLC:663399;AH:center;BGC:FFFFFF;LBGC:336699;"
                              "ALC:0000FF;LC:0000FF;T:000000;GFNT:0000FF;GIMP:0000FF;FORID:1;")),
        hidden("hl", QStringLiteral("en")),
        QStringLiteral("</td></tr></table>"),
        QStringLiteral("</form>"),
    };
}

const QString comment = QStringLiteral("<!-- Search Google -->");
const QString crlf = QStringLiteral("\r\n");

QString joinLines(const QStringList &lines) {
    return lines.join(crlf) + crlf;
}

} // namespace

QString SearchFormPage(const session::Addresses &addresses) {
    QStringList lines{QStringLiteral("<HTML><BODY>"), comment, QStringLiteral("<center>")};
    lines << formLines(addresses);
    lines << QStringLiteral("</center>") << comment + QStringLiteral("</BODY>") << QStringLiteral("</HTML>");
    return joinLines(lines);
}

QString SearchFormBody(const session::Addresses &addresses) {
    QStringList lines{comment, QStringLiteral("<center>")};
    lines << formLines(addresses);
    lines << QStringLiteral("</center>") << comment;
    return joinLines(lines);
}

bool readsAsAddress(const QString &term) {
    if (term.isEmpty() || term.contains(QLatin1Char(' ')) || ui::WebView::isRefusedAddress(term))
        return false;
    static const QStringList schemes{QStringLiteral("about"), QStringLiteral("file"), QStringLiteral("ftp"),
                                     QStringLiteral("http"), QStringLiteral("https")};
    const QUrl given(term, QUrl::StrictMode);
    if (given.isValid() && schemes.contains(given.scheme().toLower()))
        return true;
    const QUrl typed = QUrl::fromUserInput(term);
    const QString host = typed.host();
    if (!typed.isValid() || host.isEmpty())
        return false;
    return host.contains(QLatin1Char('.')) || host == QLatin1String("localhost") || typed.port() != -1;
}

void runEntryWebSearch(ui::WebView *wb, const QString &page, const QString &term) {
    const QString trimmed = lookup::TrimSpaces(term).toString();
    // A fresh view holds no document to write into: give it a blank one first, and write the
    // page once that has loaded. Only the first completed document counts.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(wb, &ui::WebView::documentComplete, wb,
                                   [wb, page, trimmed, connection](const QString &address) {
                                       QObject::disconnect(*connection);
                                       if (address != blankPage)
                                           return;
                                       wb->setBodyHtml(page);
                                       wb->setElementValue(QStringLiteral("Q"), trimmed);
                                       wb->clickElement(QStringLiteral("sa"));
                                       if (readsAsAddress(trimmed))
                                           wb->navigate(trimmed);
                                   });
    if (!wb->navigate(blankPage))
        QObject::disconnect(*connection);
}

} // namespace webview
