// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace session {

// Every setting name and value passes through this pair on its way to and from the settings
// store. Each character's single-byte (Latin-1) code is shifted by 85; a character whose shifted
// code falls outside 0..255, or that has no single-byte code, is dropped. So text made of codes
// 0..170 comes back unchanged, and characters above 170 are lost on encoding.
QString EncodeSettingText(const QString &text);
QString DecodeSettingText(const QString &text);

} // namespace session
