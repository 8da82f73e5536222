// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview.h"

#include "ui/log.h"
#include <QStringList>

namespace ui {

Q_LOGGING_CATEGORY(lcUi, "augurdex.ui")

QUrl WebView::addressToUrl(const QString &address) {
    // "localhost:8080" parses with the scheme "localhost"; only well-known schemes are taken as given.
    static const QStringList schemes{
        QStringLiteral("about"), QStringLiteral("data"),  QStringLiteral("file"),   QStringLiteral("ftp"),
        QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("qrc")};
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && schemes.contains(url.scheme().toLower()))
        return url;
    return QUrl::fromUserInput(address.trimmed());
}

bool WebView::isShownUrl(const QUrl &url) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("file"))
        return true;
    return url == QUrl(QStringLiteral("about:blank"));
}

bool WebView::isRefusedAddress(const QString &address) {
    // A script address stays refused even where the address bar's reading would make a host of it
    // ("javascript:1" as host "javascript", port 1).
    const QString written = QUrl(address.trimmed()).scheme().toLower();
    if (written == QLatin1String("javascript") || written == QLatin1String("vbscript"))
        return true;
    // Judged on the address that would be loaded, so that no reading of the text slips past. Text
    // that reads as no address at all is not refused: navigate() loads nothing for it.
    const QUrl url = addressToUrl(address);
    return url.isValid() && !url.isEmpty() && !isShownUrl(url);
}

} // namespace ui
