// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {
class SettingsStore;
}

namespace session {

// The entry view's zoom, as a factor of the pages' own size (1.0). It moves by a browser's steps,
// from 25% to 300%, and is kept between starts in the settings.
enum class ZoomChange { In, Out, Reset };

inline constexpr double kDefaultZoom = 1.0;
inline constexpr double kMinZoom = 0.25;
inline constexpr double kMaxZoom = 3.0;

// The zoom after `change`: the next step above or below `factor` (which need not be a step), or
// the default. Stays at the ends of the range.
double ChangeZoom(double factor, ZoomChange change);

// The saved zoom of the entry view; a missing or unusable value reads as the default, one out of
// range as the nearest end.
double LoadEntryZoom(platform::SettingsStore &settings);
// Returns false when the settings could not be written.
bool SaveEntryZoom(platform::SettingsStore &settings, double factor);

} // namespace session
