// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform.h"

namespace shell {

// Hands addresses on to the system's opener and, when it cannot open one (no browser on this
// desktop, or none that answers), says so in a message that gives the address, for the user to
// copy into a browser of their own. Every window's links go through it.
class ReportingUrlOpener final : public platform::UrlOpener {
public:
    ReportingUrlOpener(platform::UrlOpener &opener, platform::MessageBoxes &messages);
    bool open(const QUrl &address) override;

    // The message for an address that could not be opened.
    static QString notOpenedText(const QUrl &address);

private:
    platform::UrlOpener &m_opener;
    platform::MessageBoxes &m_messages;
};

} // namespace shell
