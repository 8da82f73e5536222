// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons.h"

namespace ui {

namespace {

// Ties a toolbar key to a desktop theme icon name and to the base name of the bundled picture
// files under :/icons/.
struct ToolbarPicture {
    const char *key;
    const char *theme;
    const char *file;
};

constexpr ToolbarPicture Pictures[] = {
    {"Back", "go-previous", "back"},  {"Forward", "go-next", "forward"},
    {"Stop", "process-stop", "stop"}, {"Refresh", "view-refresh", "refresh"},
    {"Home", "go-home", "home"},      {"Search", "system-search", "search"},
};

// A linear search over the six entries; the key must match exactly, case included, or the result
// is null.
const ToolbarPicture *find(const QString &key) {
    for (const ToolbarPicture &p : Pictures)
        if (key == QLatin1String(p.key))
            return &p;
    return nullptr;
}

} // namespace

// Built once on the first call from the six bundled sizes; every later call returns that same
// icon.
QIcon programIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 32, 48, 64, 128, 256})
            i.addFile(QStringLiteral(":/icons/augurdex-%1.png").arg(size), QSize(size, size));
        return i;
    }();
    return icon;
}

QIcon bundledToolbarIcon(const QString &key) {
    const ToolbarPicture *p = find(key);
    if (!p)
        return QIcon();
    const QString base = QStringLiteral(":/icons/") + QLatin1String(p->file);
    QIcon icon;
    icon.addFile(base + QStringLiteral(".png"), QSize(24, 24));
    icon.addFile(base + QStringLiteral("@2x.png"), QSize(48, 48));
    return icon;
}

QIcon toolbarIcon(const QString &key) {
    const ToolbarPicture *p = find(key);
    if (!p)
        return QIcon();
    // The bundled icon is built as the fallback even when the theme has its own picture.
    return QIcon::fromTheme(QLatin1String(p->theme), bundledToolbarIcon(key));
}

} // namespace ui
