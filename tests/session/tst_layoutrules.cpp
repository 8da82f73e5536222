// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' resize rules as figures: the main window's frame sizes in, each window's geometry
// out, in twips. A figure the rule cannot apply is left out; the window keeps what it had.
#include "session/layoutrules.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(session::FrameSizes)

namespace {

// The main window's docked panes at their stored sizes.
session::FrameSizes frame(double outerWidth, double outerHeight, double picLeftWidth = 2925) {
    session::FrameSizes sizes;
    sizes.outerWidth = outerWidth;
    sizes.outerHeight = outerHeight;
    sizes.picLeftWidth = picLeftWidth;
    sizes.picTopHeight = 645;
    sizes.picBottomHeight = 540;
    sizes.tbHeight = 540;
    return sizes;
}

// A figure as a row holds it: none when the control keeps its value.
QVariant figure(const std::optional<double> &value) {
    return value ? QVariant(*value) : QVariant();
}

const QVariant keep;

} // namespace

class TestLayoutRules final : public QObject {
    Q_OBJECT

private slots:
    void mainWindow_data();
    void mainWindow();
    void entryView_data();
    void entryView();
    void browserWindow_data();
    void browserWindow();
    void browserViewWidth_data();
    void browserViewWidth();
};

void TestLayoutRules::mainWindow_data() {
    QTest::addColumn<session::FrameSizes>("sizes");
    QTest::addColumn<QVariant>("listHeight");
    QTest::addColumn<QVariant>("fieldWidth");
    QTest::addColumn<QVariant>("columnWidth");
    QTest::addColumn<double>("buttonsRight");

    QTest::newRow("stored size") << frame(10140, 7800) << QVariant(2600.0) << QVariant(2850.0)
                                 << QVariant(2875.0) << 9840.0;
    QTest::newRow("large") << frame(18000, 13500) << QVariant(8300.0) << QVariant(2850.0) << QVariant(2875.0)
                           << 17700.0;
    QTest::newRow("list just fits") << frame(10140, 5200) << QVariant(0.0) << QVariant(2850.0)
                                    << QVariant(2875.0) << 9840.0;
    // Shorter than the pane's fixed controls: the list keeps its height, the rest applies.
    QTest::newRow("short") << frame(10140, 3000) << keep << QVariant(2850.0) << QVariant(2875.0) << 9840.0;
    QTest::newRow("pane narrower than the fields")
        << frame(10140, 7800, 60) << QVariant(2600.0) << keep << QVariant(10.0) << 9840.0;
    // A position may lie left of the window: the buttons move there all the same.
    QTest::newRow("minimised") << frame(0, 0, 0) << keep << keep << keep << -300.0;
}

void TestLayoutRules::mainWindow() {
    QFETCH(session::FrameSizes, sizes);
    QFETCH(QVariant, listHeight);
    QFETCH(QVariant, fieldWidth);
    QFETCH(QVariant, columnWidth);
    QFETCH(double, buttonsRight);

    const session::MainWindowLayout layout = session::MainWindowRule(sizes);
    QCOMPARE(figure(layout.listHeight), listHeight);
    QCOMPARE(layout.displayHeight, 500.0);
    QCOMPARE(layout.paneLeft, 0.0);
    QCOMPARE(figure(layout.fieldWidth), fieldWidth);
    QCOMPARE(figure(layout.columnWidth), columnWidth);
    QCOMPARE(layout.buttonsRight, buttonsRight);
}

void TestLayoutRules::entryView_data() {
    QTest::addColumn<session::FrameSizes>("sizes");
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    QTest::addColumn<QVariant>("viewHeight");

    QTest::newRow("ordinary") << frame(13500, 9000) << QVariant(10325.0) << QVariant(9000.0)
                              << QVariant(6525.0);
    QTest::newRow("width just fits") << frame(3175, 9000) << QVariant(0.0) << QVariant(9000.0)
                                     << QVariant(6525.0);
    // Narrower than the lookup pane and 250 twips: the width stays, the heights apply.
    QTest::newRow("narrow") << frame(3000, 9000) << keep << QVariant(9000.0) << QVariant(6525.0);
    QTest::newRow("view just fits") << frame(13500, 2475) << QVariant(10325.0) << QVariant(2475.0)
                                    << QVariant(0.0);
    QTest::newRow("short") << frame(13500, 2000) << QVariant(10325.0) << QVariant(2000.0) << keep;
    QTest::newRow("minimised") << frame(0, 0) << keep << QVariant(0.0) << keep;
}

void TestLayoutRules::entryView() {
    QFETCH(session::FrameSizes, sizes);
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    QFETCH(QVariant, viewHeight);

    const session::EntryViewLayout layout = session::EntryViewRule(sizes);
    QCOMPARE(figure(layout.width), width);
    QCOMPARE(figure(layout.height), height);
    QCOMPARE(figure(layout.viewHeight), viewHeight);
}

void TestLayoutRules::browserWindow_data() {
    QTest::addColumn<session::FrameSizes>("sizes");
    QTest::addColumn<double>("stripsHeight");
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    QTest::addColumn<QVariant>("viewHeight");

    // The browser window's toolbar and address strip take 945 twips.
    QTest::newRow("ordinary") << frame(13500, 9000) << 945.0 << QVariant(10575.0) << QVariant(9100.0)
                              << QVariant(5680.0);
    QTest::newRow("without strips") << frame(13500, 9000) << 0.0 << QVariant(10575.0) << QVariant(9100.0)
                                    << QVariant(6625.0);
    QTest::newRow("view just fits") << frame(13500, 3320) << 945.0 << QVariant(10575.0) << QVariant(3420.0)
                                    << QVariant(0.0);
    // Shorter than the strips and the panes: the view keeps its height, the window still follows.
    QTest::newRow("short") << frame(13500, 3000) << 945.0 << QVariant(10575.0) << QVariant(3100.0) << keep;
    QTest::newRow("narrow") << frame(2000, 9000) << 945.0 << keep << QVariant(9100.0) << QVariant(5680.0);
    QTest::newRow("minimised") << frame(0, 0, 0) << 945.0 << QVariant(0.0) << QVariant(100.0) << keep;
}

void TestLayoutRules::browserWindow() {
    QFETCH(session::FrameSizes, sizes);
    QFETCH(double, stripsHeight);
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    QFETCH(QVariant, viewHeight);

    const session::BrowserWindowLayout layout = session::BrowserWindowRule(sizes, stripsHeight);
    // Over the client area's corner, whatever the sizes.
    QCOMPARE(layout.left, -75.0);
    QCOMPARE(layout.top, -75.0);
    QCOMPARE(figure(layout.width), width);
    QCOMPARE(figure(layout.height), height);
    QCOMPARE(figure(layout.viewHeight), viewHeight);
}

void TestLayoutRules::browserViewWidth_data() {
    QTest::addColumn<double>("contentsWidth");
    QTest::addColumn<QVariant>("viewWidth");

    QTest::newRow("ordinary") << 10500.0 << QVariant(10400.0);
    QTest::newRow("just fits") << 100.0 << QVariant(0.0);
    QTest::newRow("too narrow") << 50.0 << keep;
}

void TestLayoutRules::browserViewWidth() {
    QFETCH(double, contentsWidth);
    QFETCH(QVariant, viewWidth);
    QCOMPARE(figure(session::BrowserViewWidth(contentsWidth)), viewWidth);
}

QTEST_GUILESS_MAIN(TestLayoutRules)
#include "tst_layoutrules.moc"
