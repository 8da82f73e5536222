#include "startup.h"

#include "session/reminder.h"
#include "shell/appshell.h"

#include <exception>

namespace shell {

namespace {

// A step that fails ends silently and start-up goes on with the next one.
template <typename Step> void guarded(Step step) {
    try {
        step();
    } catch (const std::exception &) {
    }
}

} // namespace

bool RunStartup(AppShell &shell) {
    const platform::Platform &p = shell.platform();
    if (p.instance->anotherInstanceRunning()) {
        p.messages->show(nullptr, QStringLiteral("Application is already running"), platform::Information);
        shell.unloadAllForms();
        return false;
    }
    guarded([&] { CheckUpdateReminder(shell); });
    guarded([&] { ProbeConnection(shell); });
    shell.showEntryView();
    return true;
}

void CheckUpdateReminder(AppShell &shell) {
    const platform::Platform &p = shell.platform();
    session::CheckUpdateReminder(*p.settings, *p.clock, *p.messages, *p.urls, shell.addresses().download);
}

void ProbeConnection(AppShell &shell) {
    platform::ConnectionProbe *probe = shell.platform().connection;
    const bool connected = probe && probe->isConnected();
    shell.state().setOnlineState(connected ? session::OnlineState::Online : session::OnlineState::Offline);
}

} // namespace shell
