// The start-up steps of the reminder and the connection probe, over the application object.
#include "reminder.h"

#include "shell/appcontext.h"

void CheckUpdateReminder(AppContext &app) {
    const platform::Platform &p = app.platform();
    CheckUpdateReminder(*p.settings, *p.clock, *p.messages, *p.urls, app.addresses.download);
}

void ProbeConnection(AppContext &app) {
    platform::ConnectionProbe *probe = app.platform().connection;
    app.OnlineState = probe && probe->isConnected() ? 1 : 0;
}
