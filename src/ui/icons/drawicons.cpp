// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's pictures: the program icon and the six toolbar pictures (24 by 24, with
// a double-size copy for high-density screens). Run it to redraw them after a change:
//   ninja augurdex-draw-icons && ./augurdex-draw-icons src/shell/icons

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Every drawing works in a 24-unit square (the program icon in a 32-unit one).
using Drawing = std::function<void(QPainter &)>;

// Shared by the page of the refresh picture and the walls of the house.
const QColor Outline(40, 48, 60);

// The path is laid out pointing left, its tip at x 3; the forward arrow maps each x to 24 - x,
// which puts the tip at 21 and the shaft's end, 20.5, at 3.5.
void arrow(QPainter &p, bool left) {
    QPainterPath path;
    path.moveTo(3, 12);
    path.lineTo(11, 4);
    path.lineTo(11, 8.5);
    path.lineTo(20.5, 8.5);
    path.lineTo(20.5, 15.5);
    path.lineTo(11, 15.5);
    path.lineTo(11, 20);
    path.closeSubpath();
    if (!left) {
        QTransform mirror(-1, 0, 0, 1, 24, 0);
        path = mirror.map(path);
    }
    // The gradient runs down the arrow's height, from the head's top at y 4 to its bottom at y 20.
    QLinearGradient fill(0, 4, 0, 20);
    fill.setColorAt(0, QColor(120, 200, 255));
    fill.setColorAt(1, QColor(20, 100, 200));
    p.setPen(QPen(QColor(10, 60, 130), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path);
}

void stop(QPainter &p) {
    // The gradient's centre sits above and left of the disc's centre at (12, 12).
    QRadialGradient fill(QPointF(9, 8), 12);
    fill.setColorAt(0, QColor(255, 110, 100));
    fill.setColorAt(1, QColor(190, 20, 20));
    p.setPen(QPen(QColor(120, 0, 0), 1.2));
    p.setBrush(fill);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // The white cross comes after the disc so that it is drawn over it.
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(16, 16));
    p.drawLine(QPointF(16, 8), QPointF(8, 16));
}

// An arc from `from` degrees sweeping `span` degrees with an arrow head at its end.
void circularArrow(QPainter &p, const QPointF &centre, double radius, double from, double span) {
    const QColor green(30, 150, 50);
    p.setPen(QPen(green, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF box(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
    // QPainter takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
    // 100 degrees becomes 1600.
    p.drawArc(box, int(from * 16), int(span * 16));
    const double end = (from + span) * M_PI / 180.0;
    // Screen y grows downward, so the sine is subtracted: an end of 240 degrees around (12, 13.5)
    // with radius 5 puts the tip at (9.5, 17.83).
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    // The head points along the direction of travel (counter-clockwise for a positive span).
    const double direction = span > 0 ? 1 : -1;
    // along is the tangent at the tip in the direction of the sweep and across points outward
    // along the radius, so the head's base is 5.6 units wide and its point lies 3.2 units ahead.
    const QPointF along(-std::sin(end) * direction, -std::cos(end) * direction);
    const QPointF across(std::cos(end), -std::sin(end));
    QPolygonF head;
    head << tip + along * 3.2 << tip + across * 2.8 << tip - across * 2.8;
    // Without a pen the head is filled with no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawPolygon(head);
}

void refresh(QPainter &p) {
    QPainterPath page;
    // The top right corner is cut from (15, 2.5) to (20, 7.5); the triangle drawn next fills that
    // cut as a folded corner.
    page.moveTo(4, 2.5);
    page.lineTo(15, 2.5);
    page.lineTo(20, 7.5);
    page.lineTo(20, 21.5);
    page.lineTo(4, 21.5);
    page.closeSubpath();
    p.setPen(QPen(Outline, 1));
    p.setBrush(QColor(250, 250, 245));
    p.drawPath(page);
    p.setBrush(QColor(215, 215, 210));
    p.drawPolygon(QPolygonF{QPointF(15, 2.5), QPointF(15, 7.5), QPointF(20, 7.5)});
    // Two 140-degree arcs half a turn apart, 100 to 240 and 280 to 420, leave two 40-degree gaps
    // where the heads sit.
    circularArrow(p, QPointF(12, 13.5), 5, 100, 140);
    circularArrow(p, QPointF(12, 13.5), 5, 280, 140);
}

void home(QPainter &p) {
    // Square caps and mitre joins keep the corners of the house sharp.
    p.setPen(QPen(Outline, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(QColor(240, 225, 190));
    // Walls, then door, then chimney, each painted over what came before.
    p.drawRect(QRectF(5.5, 11, 13, 10));
    p.setBrush(QColor(140, 80, 40));
    p.drawRect(QRectF(10.5, 14.5, 4, 6.5));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(16, 4, 2.5, 4.5));
    QLinearGradient roof(0, 3, 0, 12);
    roof.setColorAt(0, QColor(235, 80, 60));
    roof.setColorAt(1, QColor(170, 30, 20));
    p.setBrush(roof);
    // The roof comes last, so it covers the top of the walls (y 11 to 12) and the lower part of
    // the chimney, whose bottom at y 8.5 lies below the roof's edge.
    p.drawPolygon(QPolygonF{QPointF(12, 2.5), QPointF(22, 12), QPointF(2, 12)});
}

void search(QPainter &p) {
    QRadialGradient sea(QPointF(7, 7), 11);
    sea.setColorAt(0, QColor(140, 200, 255));
    sea.setColorAt(1, QColor(30, 90, 190));
    p.setPen(QPen(QColor(20, 60, 130), 1));
    p.setBrush(sea);
    p.drawEllipse(QPointF(10, 10), 8, 8);
    p.setBrush(QColor(70, 170, 70));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(7, 8), 3, 2.2);
    p.drawEllipse(QPointF(12, 13), 2.4, 3);
    // Translucent lines, alpha 170, for a meridian and the equator over the globe.
    p.setPen(QPen(QColor(230, 240, 255, 170), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 10), 3.5, 8);
    p.drawLine(QPointF(2, 10), QPointF(18, 10));
    // The magnifying glass over the lower right.
    p.setPen(QPen(QColor(70, 50, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17.5, 17.5), QPointF(22, 22));
    p.setPen(QPen(QColor(90, 90, 100), 1.8));
    // The lens is white at alpha 110, so the globe still shows through it.
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QPointF(15, 15), 4, 4);
}

// A crystal ball with a star, on a wooden stand.
void program(QPainter &p) {
    // The stand is drawn before the ball, whose bottom at y 25.5 overlaps the stand's top at y 24.
    p.setPen(QPen(QColor(60, 30, 10), 1));
    QLinearGradient wood(0, 24, 0, 31);
    wood.setColorAt(0, QColor(200, 120, 50));
    wood.setColorAt(1, QColor(120, 60, 20));
    p.setBrush(wood);
    p.drawPolygon(QPolygonF{QPointF(8, 24), QPointF(24, 24), QPointF(28, 30.5), QPointF(4, 30.5)});
    QRadialGradient glass(QPointF(12, 9), 15);
    glass.setColorAt(0, QColor(220, 190, 255));
    glass.setColorAt(0.5, QColor(130, 70, 200));
    glass.setColorAt(1, QColor(50, 10, 100));
    p.setPen(QPen(QColor(40, 10, 80), 1));
    p.setBrush(glass);
    p.drawEllipse(QPointF(16, 14), 11.5, 11.5);
    QPolygonF star;
    // Ten points 36 degrees apart, starting straight up, alternate between radius 5.2 and 2.2; n =
    // 0 gives (16, 9.8).
    for (int n = 0; n < 10; ++n) {
        const double angle = -M_PI / 2 + n * M_PI / 5;
        const double r = n % 2 ? 2.2 : 5.2;
        star << QPointF(16 + r * std::cos(angle), 15 + r * std::sin(angle));
    }
    p.setPen(QPen(QColor(160, 110, 0), 0.6));
    p.setBrush(QColor(255, 210, 60));
    p.drawPolygon(star);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    p.drawEllipse(QPointF(11, 8.5), 2.8, 1.8);
}

bool save(const QString &folder, const QString &name, double units, int pixels, const Drawing &draw) {
    // The image is filled with transparent pixels before drawing, so only the drawn shapes cover
    // it.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the drawing's units onto the image: 24 units at 48 pixels scale by 2, and the 32-unit
    // program icon at 16 pixels by 0.5.
    painter.scale(pixels / units, pixels / units);
    draw(painter);
    // The painter is ended so that all drawing is done before the image is saved.
    painter.end();
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    // A wrong argument count exits with 2; a failed write exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: augurdex-draw-icons <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // These base names must match the file names in the Pictures table of icons.cpp.
    const QList<QPair<QString, Drawing>> toolbar{
        {QStringLiteral("back"), [](QPainter &p) { arrow(p, true); }},
        {QStringLiteral("forward"), [](QPainter &p) { arrow(p, false); }},
        {QStringLiteral("stop"), stop},
        {QStringLiteral("refresh"), refresh},
        {QStringLiteral("home"), home},
        {QStringLiteral("search"), search},
    };
    bool ok = true;
    for (const auto &[name, draw] : toolbar) {
        // save comes first in each &&, so every file is still written after a failure; ok only
        // records whether any write failed.
        ok = save(folder, name + QStringLiteral(".png"), 24, 24, draw) && ok;
        ok = save(folder, name + QStringLiteral("@2x.png"), 24, 48, draw) && ok;
    }
    // These sizes and names match the files that programIcon loads.
    for (int size : {16, 32, 48, 64, 128, 256})
        ok = save(folder, QStringLiteral("augurdex-%1.png").arg(size), 32, size, program) && ok;
    return ok ? 0 : 1;
}
