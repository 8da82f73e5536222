// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {
class SettingsStore;
}

namespace session {

// What the user chooses in the Preferences window, kept in the program's settings.
struct Preferences {
    // The web search engine's address template; always one that ParseSearchTemplate accepts.
    QString searchTemplate;
    // Whether pages shown in the entry view run their own scripts; off unless the user turns it on.
    bool entryScripts = false;
    // The keyword box lists the matches of what is typed, as it is typed.
    bool listMatchesAsYouType = false;
    // Each entry shown goes into the history; off stops recording and removes nothing.
    bool keepHistory = true;
    // Close keys are offered under the keyword box as the user types.
    bool suggestAsYouType = true;
};

// The saved preferences; a missing or unusable value reads as the default.
Preferences LoadPreferences(platform::SettingsStore &settings);
// Returns false when the settings could not be written.
bool SavePreferences(platform::SettingsStore &settings, const Preferences &preferences);

// "List matches as you type" alone, as LoadPreferences and SavePreferences read and write it.
bool LoadMatchesAsYouType(platform::SettingsStore &settings);
bool SaveMatchesAsYouType(platform::SettingsStore &settings, bool on);

// "Suggest close keys as you type" alone: on unless the saved value is "0".
bool LoadSuggestAsYouType(platform::SettingsStore &settings);
bool SaveSuggestAsYouType(platform::SettingsStore &settings, bool on);

} // namespace session
