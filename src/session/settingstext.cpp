// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingstext.h"

namespace session {

namespace {

constexpr int Shift = 85;

// With by = 85, 'A' (65) becomes 150 and decodes back to 65; a code above 170 would pass 255 and
// is dropped on encoding, as is any code below 85 on decoding.
QString shifted(const QString &text, int by) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int code = c.unicode();
        if (code > 255)
            continue; // not in the single-byte code page
        const int moved = code + by;
        if (moved < 0 || moved > 255)
            continue;
        out.append(QChar(moved));
    }
    return out;
}

} // namespace

QString EncodeSettingText(const QString &text) {
    return shifted(text, Shift);
}

QString DecodeSettingText(const QString &text) {
    return shifted(text, -Shift);
}

} // namespace session
