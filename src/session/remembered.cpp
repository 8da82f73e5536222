// SPDX-License-Identifier: GPL-3.0-or-later
#include "remembered.h"

#include "platform/platform.h"
#include "session/settingstext.h"

#include <QUrl>

#include <algorithm>

namespace session {

namespace {

const QString kSection = QStringLiteral("Settings");
const QString kGeometryKey = QStringLiteral("WindowGeometry");
const QString kMaximisedKey = QStringLiteral("WindowMaximised");
const QString kDictionaryKey = QStringLiteral("Dictionary");
const QString kSearchModeKey = QStringLiteral("SearchMode");
const QString kWildCard = QStringLiteral("WildCard");
const QString kExact = QStringLiteral("Exact");

// No screen is this large: a figure beyond it was not written by the program.
constexpr int kLargest = 100000;

QString read(platform::SettingsStore &settings, const QString &key) {
    return DecodeSettingText(settings.value(kSection, EncodeSettingText(key)));
}

bool write(platform::SettingsStore &settings, const QString &key, const QString &value) {
    return settings.setValue(kSection, EncodeSettingText(key), EncodeSettingText(value));
}

} // namespace

std::optional<WindowPlacement> LoadWindowPlacement(platform::SettingsStore &settings) {
    // The geometry is stored as x,y,width,height: "10,20,800,600" gives QRect(10, 20, 800, 600);
    // any other count of parts, an empty value included, means no saved placement.
    const QStringList parts = read(settings, kGeometryKey).split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int figures[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        figures[i] = parts.at(i).trimmed().toInt(&ok);
        // Each figure must parse as a whole number within plus or minus 100000 once trimmed; one
        // bad figure discards the whole placement.
        if (!ok || figures[i] < -kLargest || figures[i] > kLargest)
            return std::nullopt;
    }
    // A rectangle with no area could not be shown, so a zero or negative width or height is
    // refused.
    if (figures[2] <= 0 || figures[3] <= 0)
        return std::nullopt;
    WindowPlacement placement;
    placement.geometry = QRect(figures[0], figures[1], figures[2], figures[3]);
    // Only the exact text "1" means maximised; anything else, a missing value included, reads as
    // not maximised.
    placement.maximised = read(settings, kMaximisedKey) == QLatin1String("1");
    return placement;
}

bool SaveWindowPlacement(platform::SettingsStore &settings, const WindowPlacement &placement) {
    const QRect &g = placement.geometry;
    const bool geometrySaved =
        write(settings, kGeometryKey,
              QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
    const bool stateSaved =
        write(settings, kMaximisedKey, placement.maximised ? QStringLiteral("1") : QStringLiteral("0"));
    // Both values are written even when the first write fails; the result is true only when both
    // succeeded.
    return geometrySaved && stateSaved;
}

QRect FitOnScreen(const QRect &saved, const QRect &available, const QMargins &frame) {
    // With no screen area to fit into, the saved rectangle comes back as it is, with the frame
    // left out of it.
    if (available.isEmpty())
        return saved;
    // With available (0,0,1920,1040), saved (1800,100,400,300) and frame left 8, top 30, right 8,
    // bottom 8, outer is (1792,70,416,338); the left is clamped to 1919-416+1 = 1504, the top
    // stays 70, and removing the frame gives (1512,100,400,300).
    const QRect outer = saved.marginsAdded(frame);
    QRect fitted(outer.topLeft(), QSize(std::min(outer.width(), available.width()),
                                        std::min(outer.height(), available.height())));
    // The size is capped first, so the clamp's upper bound never falls below its lower one.
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() - fitted.height() + 1));
    return fitted.marginsRemoved(frame);
}

QString LoadChosenDictionary(platform::SettingsStore &settings) {
    // Kept percent-encoded: the settings' encoding drops letters beyond the first half of Latin-1.
    return QUrl::fromPercentEncoding(read(settings, kDictionaryKey).toLatin1());
}

bool SaveChosenDictionary(platform::SettingsStore &settings, const QString &name) {
    // toPercentEncoding writes only ASCII, which the settings encoding keeps whole;
    // LoadChosenDictionary reverses it.
    return write(settings, kDictionaryKey, QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

QString DictionaryToChoose(const QString &name, const QStringList &listed) {
    return listed.contains(name) ? name : QString();
}

RememberedSearch LoadSearchMode(platform::SettingsStore &settings) {
    // Only the exact text WildCard selects the wild-card search; empty or unknown text reads as
    // Exact.
    return read(settings, kSearchModeKey) == kWildCard ? RememberedSearch::WildCard : RememberedSearch::Exact;
}

bool SaveSearchMode(platform::SettingsStore &settings, RememberedSearch mode) {
    return write(settings, kSearchModeKey, mode == RememberedSearch::WildCard ? kWildCard : kExact);
}

} // namespace session
