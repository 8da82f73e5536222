// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportingurlopener.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

namespace shell {

ReportingUrlOpener::ReportingUrlOpener(platform::UrlOpener &opener, platform::MessageBoxes &messages)
    : m_opener(opener)
    , m_messages(messages) {}

bool ReportingUrlOpener::open(const QUrl &address) {
    if (m_opener.open(address))
        return true;
    // Over the window the link was clicked in: a modal one (About) first.
    QWidget *over = QApplication::activeModalWidget();
    if (!over)
        over = QApplication::activeWindow();
    m_messages.show(over, notOpenedText(address), platform::Critical);
    return false;
}

QString ReportingUrlOpener::notOpenedText(const QUrl &address) {
    // The address as a browser's address bar takes it, readable: spaces and letters decoded.
    return QCoreApplication::translate("shell",
                                       "The page could not be opened: no web browser could be started "
                                       "to show it.\rTo see it, copy its address into a web browser:\r%1")
        .arg(address.toDisplayString());
}

} // namespace shell
