// SPDX-License-Identifier: GPL-3.0-or-later
#include "failurepage.h"

#include "lookup/displaytext.h"
#include "text/spaces.h"

#include <QCoreApplication>
#include <QUrl>

namespace webview {

namespace {

// Free functions have no class of their own to translate under, so every text of this file is
// looked up in the context "webview".
QString tr(const char *text) {
    return QCoreApplication::translate("webview", text);
}

// Every piece of text written into the markup goes through here, so `<`, `>`, `&` and quotes in it
// cannot open tags or close attributes.
QString html(const QString &text) {
    return text.toHtmlEscaped();
}

// One sheet for light and dark: the colours switch with the prefers-color-scheme media query, and
// the address box wraps anywhere so that a long address without spaces stays inside the page.
const char style[] = "<style>\n"
                     ":root { color-scheme: light dark; }\n"
                     "body { margin: 0; font-family: Verdana, \"DejaVu Sans\", sans-serif; font-size: 1rem;\n"
                     "       line-height: 1.5; color: #2b2233; background: #fbf7f2; }\n"
                     "main { max-width: 40em; margin: 0 auto; padding: 1.5em; }\n"
                     "h1 { font-size: 1.4em; color: #4a2a6a; margin: 0 0 0.6em; }\n"
                     ".address { font-family: monospace; overflow-wrap: anywhere; background: #eee6f5;\n"
                     "           padding: 0.3em 0.5em; border-radius: 3px; }\n"
                     "a { color: #3b2a9a; }\n"
                     "button { font: inherit; padding: 0.3em 0.8em; }\n"
                     "@media (prefers-color-scheme: dark) {\n"
                     "  body { color: #ece6f2; background: #1d1824; }\n"
                     "  h1 { color: #d8c2f0; }\n"
                     "  .address { background: #342b40; }\n"
                     "  a { color: #b9a8ff; }\n"
                     "}\n"
                     "</style>\n";

} // namespace

QString FailureSentence(ui::LoadFailure failure, const QString &host) {
    // An address with no host, such as a file address or one that does not parse, names "the
    // server" instead.
    const QString server = host.isEmpty() ? tr("the server") : host;
    switch (failure) {
    case ui::LoadFailure::NoConnection:
        return tr("This computer could not reach the network: it seems to have no connection.");
    case ui::LoadFailure::UnknownHost:
        return tr("The server %1 could not be found: the address may be misspelt, or the computer is "
                  "offline.")
            .arg(server);
    case ui::LoadFailure::Refused:
        return tr("The server %1 refused or closed the connection.").arg(server);
    case ui::LoadFailure::TimedOut:
        return tr("The server %1 did not answer in time.").arg(server);
    case ui::LoadFailure::Insecure:
        return tr("A secure connection to %1 could not be made, so nothing was loaded from it.").arg(server);
    case ui::LoadFailure::Blocked:
        return tr(
            "Augurdex opens only web pages (http, https) and pages on this computer, not this address.");
    case ui::LoadFailure::Missing:
        return tr("The page is not on this computer.");
    // Other, and any value the switch does not list, fall through to the general sentence after
    // it.
    case ui::LoadFailure::Other:
        break;
    }
    return tr("The page could not be loaded.");
}

QString FailurePageHtml(ui::LoadFailure failure, const QString &address, const QString &term,
                        const session::SearchForm &form) {
    // The parsed address serves only for its host and for the retry link; the address shown is the
    // string as given, made displayable.
    const QUrl url(address);
    // Addresses and terms come from files and pages: shown so that nothing in them can pass for
    // other text, and escaped.
    const QString shownAddress = lookup::DisplayText(address);
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<meta name=\"color-scheme\" content=\"light dark\">\n<title>%1</title>\n")
                       .arg(html(tr("Cannot open the page")));
    page += QLatin1String(style);
    // All three values replace %1 to %3 in one pass, so a `%2` inside the address text is left as
    // text and is not filled in.
    page += QStringLiteral("</head>\n<body>\n<main>\n<h1>%1</h1>\n<p>%2</p>\n<p class=\"address\">%3</p>\n")
                .arg(html(tr("Cannot open the page")), html(FailureSentence(failure, url.host())),
                     html(shownAddress));
    // A refused address gets no retry link, and neither does one the view would not show or one
    // that does not parse; the link is fully encoded and then escaped for the attribute.
    if (failure != ui::LoadFailure::Blocked && ui::WebView::isShownUrl(url) && url.isValid())
        page += QStringLiteral("<p><a href=\"%1\">%2</a></p>\n")
                    .arg(html(url.toString(QUrl::FullyEncoded)), html(tr("Try again")));
    // Trimming decides the case and also cleans the value: a term of "  tarot " is sent as
    // "tarot", and one of only spaces gets a plain link to the engine's home page instead of a
    // form.
    const QString trimmed = text::TrimSpaces(term).toString();
    if (trimmed.isEmpty()) {
        page += QStringLiteral("<p><a href=\"%1\">%2</a></p>\n")
                    .arg(html(form.homePage), html(tr("Search the web with %1").arg(form.host)));
    } else {
        // The term goes as a form value, as the program's own searches send it.
        page += QStringLiteral("<form method=\"get\" action=\"%1\" accept-charset=\"UTF-8\">\n")
                    .arg(html(form.action));
        // The engine's fixed fields go in before the query field, each as a hidden input with its
        // name and value escaped.
        for (const auto &[name, value] : form.fixedFields)
            page += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                        .arg(html(name), html(value));
        page += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                    .arg(html(form.queryField), html(trimmed));
        // The term inside the button's label is made displayable and then escaped, so a direction
        // override in it cannot rearrange the label.
        page += QStringLiteral("<p><button type=\"submit\">%1</button></p>\n</form>\n")
                    .arg(html(tr("Search the web for \u201c%1\u201d with %2")
                                  .arg(lookup::DisplayText(trimmed), form.host)));
    }
    page += QStringLiteral("</main>\n</body>\n</html>\n");
    return page;
}

} // namespace webview
