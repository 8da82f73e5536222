// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <cmath>

// Window geometry is kept in twips (1440 per inch) and converted with the widget's logical DPI, so
// that windows look the same at 96 and 192 dots per inch.
namespace twips {

inline int toPixelsX(double t, const QWidget *w) {
    return int(std::lround(t * w->logicalDpiX() / 1440.0));
}
inline int toPixelsY(double t, const QWidget *w) {
    return int(std::lround(t * w->logicalDpiY() / 1440.0));
}
inline double fromPixelsX(int px, const QWidget *w) {
    return px * 1440.0 / w->logicalDpiX();
}
inline double fromPixelsY(int px, const QWidget *w) {
    return px * 1440.0 / w->logicalDpiY();
}

// Places `w` at a rectangle given in twips.
inline void setGeometry(QWidget *w, double left, double top, double width, double height) {
    w->setGeometry(toPixelsX(left, w), toPixelsY(top, w), toPixelsX(width, w), toPixelsY(height, w));
}

} // namespace twips
