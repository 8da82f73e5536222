// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup.h"

#include "session/reminder.h"
#include "shell/appshell.h"
#include "shell/log.h"
#include "store/jetconvert.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <exception>

namespace shell {

Q_LOGGING_CATEGORY(lcShell, "augurdex.shell")

namespace {

// A step that fails ends silently and start-up goes on with the next one.
template <typename Step> void guarded(Step step) {
    try {
        step();
    } catch (const std::exception &error) {
        qCDebug(lcShell) << "A start-up step failed and was passed over:" << error.what();
    }
}

} // namespace

bool RunStartup(AppShell &shell, const std::optional<QString> &term) {
    const platform::Platform &p = shell.platform();
    if (p.instance->anotherInstanceRunning()) {
        platform::InstanceRequest request;
        if (term && !term->isEmpty()) {
            request.kind = platform::InstanceRequest::LookUp;
            request.term = *term;
        }
        const bool taken = p.channel && p.channel->send(request);
        qCDebug(lcShell) << (taken ? "The running copy took the request"
                                   : "The running copy took no request");
        if (!taken || !term) {
            p.messages->show(nullptr, QCoreApplication::translate("shell", "Application is already running"),
                             platform::Information);
        }
        shell.unloadAllForms();
        return false;
    }
    // Requests of later copies wait until the window shows.
    if (p.channel)
        p.channel->listen([&shell](const platform::InstanceRequest &request) { shell.takeRequest(request); });
    OfferJetConversion(shell);
    guarded([&] { CheckUpdateReminder(shell); });
    guarded([&] { ProbeConnection(shell); });
    shell.showEntryView();
    if (term && !term->isEmpty())
        shell.takeRequest({platform::InstanceRequest::LookUp, *term});
    shell.startTakingRequests();
    return true;
}

bool OfferJetConversion(AppShell &shell) {
    const QString &dir = shell.programDir();
    if (!store::HoldsJetFiles(dir))
        return true;
    platform::MessageBoxes &messages = *shell.platform().messages;
    const QString question =
        QCoreApplication::translate(
            "shell", "The dictionaries in this folder are in the format of the first Augurdex releases "
                     "(Access .mdb).\rConvert them to the current format now? The original files are kept, "
                     "unchanged, in the folder \"%1\".")
            .arg(QLatin1String(store::kJetOriginalsFolder));
    if (messages.show(nullptr, question, platform::YesNoInformation) != platform::Yes) {
        shell.setDictionariesListed(false);
        messages.show(nullptr,
                      QCoreApplication::translate(
                          "shell",
                          "No dictionary is listed until they are converted.\rTo convert them later, "
                          "start Augurdex again and answer Yes, or run:\raugurdex-dict convert \"%1\" "
                          "\"%1\"")
                          .arg(store::Printable(dir)),
                      platform::Information);
        return false;
    }
    try {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        const store::JetConversion done = store::ConvertJetFolder(dir, dir);
        QGuiApplication::restoreOverrideCursor();
        messages.show(nullptr,
                      QCoreApplication::translate(
                          "shell", "%1 files with %2 rows were converted. The originals are in \"%3\".")
                          .arg(done.converted.size())
                          .arg(done.rows)
                          .arg(store::Printable(done.originalsDir)),
                      platform::Information);
        return true;
    } catch (const store::StoreError &error) {
        QGuiApplication::restoreOverrideCursor();
        shell.setDictionariesListed(false);
        messages.show(
            nullptr,
            QCoreApplication::translate(
                "shell", "The dictionaries could not be converted, and the folder is as it was.\r%1")
                .arg(store::Printable(error.message())),
            platform::Critical);
        return false;
    }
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
