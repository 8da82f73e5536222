// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How readable text is on a background, by the WCAG 2 measure. Colours are given as QRgb holds
// them (0xAARRGGBB, sRGB); the alpha byte is ignored: every colour here is painted opaque.
namespace session {

// Text below this contrast against its background is hard to read for many users (WCAG AA, body
// text).
inline constexpr double MinimumTextContrast = 4.5;

// The contrast ratio of two colours, in either order: 1 for equal colours, 21 for black and white.
double ContrastRatio(quint32 a, quint32 b);
// The text colour for a background: the preferred colour when it reaches MinimumTextContrast,
// else opaque black or white, whichever contrasts more (black on a tie).
quint32 ReadableTextColour(quint32 background, quint32 preferred);

} // namespace session
