// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace platform {

// The web-view commands of the toolbars, in toolbar order.
enum class WebCommand { Back, Forward, Stop, Refresh, Home, Search };

inline constexpr std::array<WebCommand, 6> kWebCommands = {WebCommand::Back, WebCommand::Forward,
                                                           WebCommand::Stop, WebCommand::Refresh,
                                                           WebCommand::Home, WebCommand::Search};

// The command's key: its button's name, caption and tooltip ("Back", "Forward", …).
inline QString WebCommandKey(WebCommand command) {
    switch (command) {
    case WebCommand::Back:
        return QStringLiteral("Back");
    case WebCommand::Forward:
        return QStringLiteral("Forward");
    case WebCommand::Stop:
        return QStringLiteral("Stop");
    case WebCommand::Refresh:
        return QStringLiteral("Refresh");
    case WebCommand::Home:
        return QStringLiteral("Home");
    case WebCommand::Search:
        return QStringLiteral("Search");
    }
    return {};
}

} // namespace platform
