#include "webview.h"

#include <QUrl>

namespace ui {

bool WebView::isRefusedAddress(const QString &address) {
    // Schemes that run script in the page that is already loaded.
    const QString scheme = QUrl(address.trimmed()).scheme().toLower();
    return scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript");
}

} // namespace ui
