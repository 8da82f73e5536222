// SPDX-License-Identifier: GPL-3.0-or-later
#include "zoom.h"

#include "platform/platform.h"
#include "session/settingstext.h"

#include <array>
#include <cmath>

namespace session {

namespace {

// In percent, as browsers step.
constexpr std::array<int, 15> kSteps = {25, 33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

const QString kSection = QStringLiteral("Settings");
const QString kZoomKey = QStringLiteral("EntryZoom");

// Rounded to a whole percent, so 0.333 compares as 33 and the steps are matched without
// floating-point noise.
int toPercent(double factor) {
    return int(std::lround(factor * 100));
}

} // namespace

double ChangeZoom(double factor, ZoomChange change) {
    const int percent = toPercent(factor);
    switch (change) {
    case ZoomChange::Reset:
        return kDefaultZoom;
    // From 105%, In gives the first step above, 110%, and Out the last step below, 100%; a factor
    // already on a step moves to its neighbour.
    case ZoomChange::In:
        for (const int step : kSteps) {
            if (step > percent)
                return step / 100.0;
        }
        // No step lies above 300%, so In at the top, or beyond it, gives the maximum.
        return kMaxZoom;
    case ZoomChange::Out:
        for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
            if (*it < percent)
                return *it / 100.0;
        }
        return kMinZoom;
    }
    return kDefaultZoom;
}

double LoadEntryZoom(platform::SettingsStore &settings) {
    const QString stored = DecodeSettingText(settings.value(kSection, EncodeSettingText(kZoomKey)));
    bool ok = false;
    const int percent = stored.trimmed().toInt(&ok);
    // Anything edited by hand into something else than a whole percentage is passed over.
    if (!ok)
        return kDefaultZoom;
    // Out-of-range percentages are pulled to the nearest end: 500 reads as 3.0 and 10 as 0.25.
    return qBound(toPercent(kMinZoom), percent, toPercent(kMaxZoom)) / 100.0;
}

bool SaveEntryZoom(platform::SettingsStore &settings, double factor) {
    // The zoom is stored as a whole percentage, 1.25 as "125".
    return settings.setValue(kSection, EncodeSettingText(kZoomKey),
                             EncodeSettingText(QString::number(toPercent(factor))));
}

} // namespace session
