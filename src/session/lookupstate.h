// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <utility>

namespace session {

// Whether a connection was found when the program started.
enum class OnlineState { Offline, Online };

// The program-wide values of the lookup commands, owned in one place and changed only through
// these operations. main() makes one; tests make their own.
class LookupState {
public:
    bool isOnline() const { return m_online == OnlineState::Online; }
    void setOnlineState(OnlineState state) { m_online = state; }

    // The address the entry view opens when it is created. A command stores the keyword (or a
    // wildcard search its comparison text) here.
    const QString &pendingAddress() const { return m_pendingAddress; }
    void storeKeyword(const QString &keyword) { m_pendingAddress = keyword; }
    // The entry view takes the address on its first load; it is then empty again.
    QString takeOnFirstLoad() { return std::exchange(m_pendingAddress, QString()); }

    // The main window's keyword box as it reads now, kept by the main window: a new entry view
    // searches the web for it when its pending address is the search engine's page.
    const QString &keyword() const { return m_keyword; }
    void setKeyword(const QString &keyword) { m_keyword = keyword; }

private:
    OnlineState m_online = OnlineState::Offline;
    QString m_pendingAddress;
    QString m_keyword;
};

} // namespace session
