// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences.h"

#include "platform/platform.h"
#include "session/searchengine.h"
#include "session/settingstext.h"

namespace session {

namespace {

// Every preference lives in the one "Settings" section; keys go through EncodeSettingText before
// each read and write, because SettingsStore stores keys exactly as given.
const QString kSection = QStringLiteral("Settings");
const QString kSearchKey = QStringLiteral("SearchEngine");
const QString kEntryScriptsKey = QStringLiteral("EntryScripts");
const QString kOn = QStringLiteral("1");
const QString kKeepHistoryKey = QStringLiteral("KeepHistory");

} // namespace

// Each value is read back through the same key encoding SavePreferences uses, then decoded; an
// absent key reads as "", which gives each setting its default: the default engine, page scripts
// off, history on.
Preferences LoadPreferences(platform::SettingsStore &settings) {
    Preferences preferences;
    const QString stored = DecodeSettingText(settings.value(kSection, EncodeSettingText(kSearchKey)));
    // A value edited by hand into something unusable is passed over, not trusted.
    preferences.searchTemplate = ParseSearchTemplate(stored) ? stored : DefaultSearchTemplate();
    // Anything but the one "on" value leaves page scripts off.
    preferences.entryScripts =
        DecodeSettingText(settings.value(kSection, EncodeSettingText(kEntryScriptsKey))) == kOn;
    // The two as-you-type settings have their own load and save functions outside the anonymous
    // namespace, so they can be read and written without the rest.
    preferences.listMatchesAsYouType = LoadMatchesAsYouType(settings);
    // Only the saved "off" turns the history off: it is on by default.
    preferences.keepHistory =
        DecodeSettingText(settings.value(kSection, EncodeSettingText(kKeepHistoryKey))) != QLatin1String("0");
    preferences.suggestAsYouType = LoadSuggestAsYouType(settings);
    return preferences;
}

// Every setting is written even when an earlier write fails, because each result is kept before
// they are combined; the answer is true only when all five writes succeeded.
bool SavePreferences(platform::SettingsStore &settings, const Preferences &preferences) {
    const bool searchSaved = settings.setValue(kSection, EncodeSettingText(kSearchKey),
                                               EncodeSettingText(preferences.searchTemplate));
    const bool scriptsSaved =
        settings.setValue(kSection, EncodeSettingText(kEntryScriptsKey),
                          EncodeSettingText(preferences.entryScripts ? kOn : QStringLiteral("0")));
    const bool typingSaved = SaveMatchesAsYouType(settings, preferences.listMatchesAsYouType);
    const bool historySaved =
        settings.setValue(kSection, EncodeSettingText(kKeepHistoryKey),
                          EncodeSettingText(preferences.keepHistory ? kOn : QStringLiteral("0")));
    const bool suggestSaved = SaveSuggestAsYouType(settings, preferences.suggestAsYouType);
    return searchSaved && scriptsSaved && typingSaved && historySaved && suggestSaved;
}

namespace {

// Defined beside its load and save functions; LoadPreferences and SavePreferences reach it only
// through them.
const QString kMatchesAsYouTypeKey = QStringLiteral("MatchesAsYouType");

} // namespace

bool LoadMatchesAsYouType(platform::SettingsStore &settings) {
    // Anything but the saved "1" reads as off, the default.
    return DecodeSettingText(settings.value(kSection, EncodeSettingText(kMatchesAsYouTypeKey))) ==
           QLatin1String("1");
}

bool SaveMatchesAsYouType(platform::SettingsStore &settings, bool on) {
    // Writes "1" for on, the only value LoadMatchesAsYouType reads as on.
    return settings.setValue(kSection, EncodeSettingText(kMatchesAsYouTypeKey),
                             EncodeSettingText(on ? QStringLiteral("1") : QStringLiteral("0")));
}

namespace {

const QString kSuggestAsYouTypeKey = QStringLiteral("SuggestAsYouType");

} // namespace

bool LoadSuggestAsYouType(platform::SettingsStore &settings) {
    // On by default: only the saved "0" turns it off.
    return DecodeSettingText(settings.value(kSection, EncodeSettingText(kSuggestAsYouTypeKey))) !=
           QLatin1String("0");
}

bool SaveSuggestAsYouType(platform::SettingsStore &settings, bool on) {
    // Writes "0" for off, the only value LoadSuggestAsYouType reads as off, so a key never written
    // stays on.
    return settings.setValue(kSection, EncodeSettingText(kSuggestAsYouTypeKey),
                             EncodeSettingText(on ? QStringLiteral("1") : QStringLiteral("0")));
}

} // namespace session
