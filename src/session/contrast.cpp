// SPDX-License-Identifier: GPL-3.0-or-later
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace session {

namespace {

// One sRGB channel (0 to 255) as linear light (0 to 1).
double linear(quint32 channel) {
    const double c = channel / 255.0;
    // The sRGB transfer curve: channel 255 gives 1.0, and channels up to 0.04045 of full scale
    // (about 10 of 255) map linearly.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

constexpr quint32 Black = 0xFF000000u;
constexpr quint32 White = 0xFFFFFFFFu;

// The relative luminance: 0 for black, 1 for white.
double relativeLuminance(quint32 rgb) {
    // The red, green and blue bytes are taken from 0xAARRGGBB and weighted by the standard
    // luminance coefficients; the alpha byte is never read.
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

} // namespace

double ContrastRatio(quint32 a, quint32 b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 keeps the ratio finite for black: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

quint32 ReadableTextColour(quint32 background, quint32 preferred) {
    if (ContrastRatio(background, preferred) >= MinimumTextContrast)
        return preferred;
    // Black and white are not checked against MinimumTextContrast; whichever contrasts more is
    // returned as is.
    return ContrastRatio(background, Black) >= ContrastRatio(background, White) ? Black : White;
}

} // namespace session
