// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class SettingsStore;
}

// What the main window keeps from one run of the program to the next, in the settings store
// beside the preferences: where the window was, the dictionary chosen and the kind of search.
// Each value is read and written on its own; one that is missing or unusable reads as the default.
namespace session {

// The main window's size and place when it was last closed, in the screen's device-independent
// pixels: the place it has when not maximised, and whether it was maximised.
struct WindowPlacement {
    QRect geometry;
    bool maximised = false;
};
std::optional<WindowPlacement> LoadWindowPlacement(platform::SettingsStore &settings);
bool SaveWindowPlacement(platform::SettingsStore &settings, const WindowPlacement &placement);
// `saved` brought wholly onto `available` with the window's `frame` around it: made no larger than
// it, then moved inside it.
QRect FitOnScreen(const QRect &saved, const QRect &available, const QMargins &frame = QMargins());

// The dictionary chosen in the list, "" when none was saved.
QString LoadChosenDictionary(platform::SettingsStore &settings);
bool SaveChosenDictionary(platform::SettingsStore &settings, const QString &name);
// The entry of `listed` to choose at start for the remembered `name`: itself when it is listed,
// otherwise "" (the list stays on "All").
QString DictionaryToChoose(const QString &name, const QStringList &listed);

// The kind of search the option buttons offer for the dictionaries. A web search is not kept:
// the next start offers the dictionaries' search the user last chose.
enum class RememberedSearch { Exact, WildCard };
RememberedSearch LoadSearchMode(platform::SettingsStore &settings);
bool SaveSearchMode(platform::SettingsStore &settings, RememberedSearch mode);

} // namespace session
