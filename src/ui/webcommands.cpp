#include "webcommands.h"

#include "ui/twips.h"
#include "ui/webview.h"
#include "ui/icons.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

namespace ui {

const QStringList &WebCommandKeys() {
    static const QStringList keys = {QStringLiteral("Back"), QStringLiteral("Forward"),
                                     QStringLiteral("Stop"), QStringLiteral("Refresh"),
                                     QStringLiteral("Home"), QStringLiteral("Search")};
    return keys;
}

void RunWebCommand(WebView *view, const QString &key) {
    if (!view)
        return;
    if (key == QLatin1String("Back"))
        view->goBack();
    else if (key == QLatin1String("Forward"))
        view->goForward();
    else if (key == QLatin1String("Refresh"))
        view->refresh();
    else if (key == QLatin1String("Home"))
        view->goHome();
    else if (key == QLatin1String("Search"))
        view->goSearch();
    else if (key == QLatin1String("Stop"))
        view->stop();
}

void AddWebCommandButtons(QToolBar *toolbar, const QString &namePrefix, double heightTwips,
                          const std::function<void(const QString &key)> &onClick) {
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(24, 24));
    // Placed by hand rather than by the toolbar's layout, so that the labels that share the
    // toolbar's surface start where the buttons end.
    const int width = twips::toPixelsX(2400, toolbar) / int(WebCommandKeys().size());
    const int height = twips::toPixelsY(heightTwips, toolbar);
    int left = 0;
    for (const QString &key : WebCommandKeys()) {
        auto *action = new QAction(toolbarIcon(key), key, toolbar);
        action->setObjectName(namePrefix + key);
        action->setToolTip(key);
        action->setData(key);
        QObject::connect(action, &QAction::triggered, toolbar, [onClick, key] { onClick(key); });
        auto *button = new QToolButton(toolbar);
        button->setObjectName(namePrefix + QStringLiteral("button_") + key);
        button->setDefaultAction(action);
        button->setAccessibleName(key);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setGeometry(left, 0, width, height);
        left += width;
    }
}

} // namespace ui
