#include "preferences.h"

#include "platform/platform.h"
#include "session/searchengine.h"
#include "session/settingstext.h"

namespace session {

namespace {

const QString kSection = QStringLiteral("Settings");
const QString kSearchKey = QStringLiteral("SearchEngine");

} // namespace

Preferences LoadPreferences(platform::SettingsStore &settings) {
    Preferences preferences;
    const QString stored = DecodeSettingText(settings.value(kSection, EncodeSettingText(kSearchKey)));
    // A value edited by hand into something unusable is passed over, not trusted.
    preferences.searchTemplate = ParseSearchTemplate(stored) ? stored : DefaultSearchTemplate();
    preferences.listMatchesAsYouType = LoadMatchesAsYouType(settings);
    return preferences;
}

bool SavePreferences(platform::SettingsStore &settings, const Preferences &preferences) {
    return settings.setValue(kSection, EncodeSettingText(kSearchKey),
                             EncodeSettingText(preferences.searchTemplate)) &&
           SaveMatchesAsYouType(settings, preferences.listMatchesAsYouType);
}

namespace {

const QString kMatchesAsYouTypeKey = QStringLiteral("MatchesAsYouType");

} // namespace

bool LoadMatchesAsYouType(platform::SettingsStore &settings) {
    // Anything but the saved "1" reads as off, the default.
    return DecodeSettingText(settings.value(kSection, EncodeSettingText(kMatchesAsYouTypeKey))) ==
           QLatin1String("1");
}

bool SaveMatchesAsYouType(platform::SettingsStore &settings, bool on) {
    return settings.setValue(kSection, EncodeSettingText(kMatchesAsYouTypeKey),
                             EncodeSettingText(on ? QStringLiteral("1") : QStringLiteral("0")));
}

} // namespace session
