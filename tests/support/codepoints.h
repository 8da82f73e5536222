// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text from code points, so that a value can hold U+0000 and characters beyond the BMP.

#include <QString>

#include <initializer_list>

namespace codepoints {

inline QString fromCodePoints(std::initializer_list<char32_t> points) {
    return QString::fromUcs4(points.begin(), qsizetype(points.size()));
}

} // namespace codepoints
