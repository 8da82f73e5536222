// SPDX-License-Identifier: GPL-3.0-or-later
#include "webcommands.h"

#include "ui/icons.h"
#include "ui/twips.h"
#include "ui/webview.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>
#include <QToolButton>

namespace ui {

void RunWebCommand(WebView *view, platform::WebCommand command) {
    if (!view)
        return;
    switch (command) {
    case platform::WebCommand::Back:
        view->goBack();
        break;
    case platform::WebCommand::Forward:
        view->goForward();
        break;
    case platform::WebCommand::Stop:
        view->stop();
        break;
    case platform::WebCommand::Refresh:
        view->refresh();
        break;
    case platform::WebCommand::Home:
        view->goHome();
        break;
    case platform::WebCommand::Search:
        view->goSearch();
        break;
    }
}

void AddWebCommandButtons(QToolBar *toolbar, const QString &namePrefix, double heightTwips,
                          const std::function<void(platform::WebCommand)> &onClick) {
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(24, 24));
    // Placed by hand rather than by the toolbar's layout, so that the labels that share the
    // toolbar's surface start where the buttons end.
    const int width = twips::toPixelsX(2400, toolbar) / int(platform::kWebCommands.size());
    const int height = twips::toPixelsY(heightTwips, toolbar);
    int left = 0;
    for (const platform::WebCommand command : platform::kWebCommands) {
        const QString key = platform::WebCommandKey(command);
        auto *action = new QAction(toolbarIcon(key), key, toolbar);
        action->setObjectName(namePrefix + key);
        action->setToolTip(key);
        action->setData(key);
        QObject::connect(action, &QAction::triggered, toolbar, [onClick, command] { onClick(command); });
        auto *button = new QToolButton(toolbar);
        button->setObjectName(namePrefix + QStringLiteral("button_") + key);
        button->setDefaultAction(action);
        // The main window has a Search of its own, for the dictionaries: a screen reader tells the
        // toolbar's, which goes to the web search engine, apart from it.
        button->setAccessibleName(
            command == platform::WebCommand::Search ? QCoreApplication::translate("ui", "Web search") : key);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setGeometry(left, 0, width, height);
        left += width;
    }
}

} // namespace ui
