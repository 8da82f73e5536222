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
    // What the panes leave of a main window with a 120-twip frame and a 300-twip menu bar.
    sizes.pagesWidth = outerWidth - 120 - picLeftWidth;
    sizes.pagesHeight = outerHeight - 120 - 300 - 645 - 540 - 540;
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
    void childWindows_data();
    void childWindows();
    void browserViewHeight_data();
    void browserViewHeight();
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

// Both child windows fill the pages area from its corner, frame included.
void TestLayoutRules::childWindows_data() {
    QTest::addColumn<session::FrameSizes>("sizes");
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");

    QTest::newRow("ordinary") << frame(13500, 9000) << QVariant(10455.0) << QVariant(6855.0);
    QTest::newRow("stored size") << frame(10020, 7500) << QVariant(6975.0) << QVariant(5355.0);
    QTest::newRow("area just empty") << frame(3045, 2145) << QVariant(0.0) << QVariant(0.0);
    // The panes take more than the window: the size stays as it was.
    QTest::newRow("narrow") << frame(3000, 9000) << keep << QVariant(6855.0);
    QTest::newRow("short") << frame(13500, 2000) << QVariant(10455.0) << keep;
    QTest::newRow("minimised") << frame(0, 0, 0) << keep << keep;
}

void TestLayoutRules::childWindows() {
    QFETCH(session::FrameSizes, sizes);
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);

    for (const session::ChildWindowLayout &layout :
         {session::EntryViewRule(sizes), session::BrowserWindowRule(sizes)}) {
        QCOMPARE(layout.left, 0.0);
        QCOMPARE(layout.top, 0.0);
        QCOMPARE(figure(layout.width), width);
        QCOMPARE(figure(layout.height), height);
    }
}

void TestLayoutRules::browserViewHeight_data() {
    QTest::addColumn<double>("contentsHeight");
    QTest::addColumn<QVariant>("viewHeight");

    // Under the toolbar (540) and the address strip (405).
    QTest::newRow("ordinary") << 6000.0 << QVariant(5055.0);
    QTest::newRow("just fits") << 945.0 << QVariant(0.0);
    QTest::newRow("shorter than the strips") << 900.0 << keep;
}

void TestLayoutRules::browserViewHeight() {
    QFETCH(double, contentsHeight);
    QFETCH(QVariant, viewHeight);
    QCOMPARE(figure(session::BrowserViewHeight(contentsHeight, 945)), viewHeight);
}

QTEST_GUILESS_MAIN(TestLayoutRules)
#include "tst_layoutrules.moc"
