#include "startup.h"

#include "shell/appcontext.h"
#include "shell/reminder.h"

#include <exception>

namespace {

// A step that fails ends silently and start-up goes on with the next one.
template <typename Step> void guarded(Step step) {
    try {
        step();
    } catch (const std::exception &) {
    }
}

} // namespace

bool RunStartup(AppContext &app) {
    if (app.platform().instance->anotherInstanceRunning()) {
        app.message(nullptr, QStringLiteral("Application is already running"), platform::Information);
        app.UnloadAllForms();
        return false;
    }
    guarded([&] { CheckUpdateReminder(app); });
    guarded([&] { ProbeConnection(app); });
    app.showEntryView();
    return true;
}
