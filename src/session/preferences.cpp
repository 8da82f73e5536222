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
    return preferences;
}

bool SavePreferences(platform::SettingsStore &settings, const Preferences &preferences) {
    return settings.setValue(kSection, EncodeSettingText(kSearchKey),
                             EncodeSettingText(preferences.searchTemplate));
}

} // namespace session
