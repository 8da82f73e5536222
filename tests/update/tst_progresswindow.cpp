// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window "frmPB": its steps, its self-closing, a second showing, and an early close.
#include "doubles.h"
#include "ui/twips.h"
#include "update/progresswindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

using update::ProgressWindow;

// Qt Test runs each private slot below as a separate test case, and QTEST_MAIN at the end builds
// the application and drives them.
class TestProgressWindow final : public QObject {
    Q_OBJECT

private slots:
    void looksAsDrawn();
    void loadStartsTheTimer();
    void stepsAndClosesAtTheFiftyFirstTick();
    void modalShowRunsFiftyStepsEachTime();
    void closedByHandEndsTheModalShow();
};

void TestProgressWindow::looksAsDrawn() {
    doubles::FixedClock clock;
    ProgressWindow window(clock);
    QCOMPARE(window.objectName(), QStringLiteral("frmPB"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Augurdex v1.30"));
    QCOMPARE(window.font().family(), QStringLiteral("Verdana"));
    // Expected sizes and positions are converted from twip values per axis and per widget, so the
    // checks follow the widget's own conversion instead of fixed pixel counts.
    QCOMPARE(window.size(), QSize(twips::toPixelsX(5925, &window), twips::toPixelsY(1305, &window)));
    auto *label = window.findChild<QLabel *>(QStringLiteral("Label1"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Please wait while Dictionary is updating ...."));
    QCOMPARE(label->pos(), QPoint(twips::toPixelsX(1110, label), twips::toPixelsY(240, label)));
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("PB"));
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(twips::toPixelsX(195, bar), twips::toPixelsY(720, bar),
                                    twips::toPixelsX(5520, bar), twips::toPixelsY(300, bar)));
    QVERIFY(window.findChild<QTimer *>(QStringLiteral("Timer1")));

    window.show();
    // Frame geometry is read only once the window is exposed, because before that the window
    // manager may not have placed it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Centred on the screen.
    const QPoint centre = window.screen()->availableGeometry().center();
    // Up to 2 pixels of Manhattan distance absorbs rounding when an odd size is halved; on failure
    // the message prints the actual centre.
    QVERIFY2((window.frameGeometry().center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2")
                            .arg(window.frameGeometry().center().x())
                            .arg(window.frameGeometry().center().y())));
    window.close();
}

void TestProgressWindow::loadStartsTheTimer() {
    doubles::FixedClock clock;
    ProgressWindow window(clock);
    window.show();
    // Showing alone must start the timer, and a stepCount of 0 confirms that no step has run yet.
    QVERIFY(window.Timer1()->isActive());
    QCOMPARE(window.Timer1()->interval(), 100);
    QCOMPARE(window.PB()->minimum(), 0);
    QCOMPARE(window.PB()->maximum(), 50);
    QVERIFY(window.PB()->isVisible());
    QCOMPARE(window.stepCount(), 0);
    window.close();
    QVERIFY(!window.Timer1()->isActive());
}

void TestProgressWindow::stepsAndClosesAtTheFiftyFirstTick() {
    // Long enough that only the calls below make steps.
    doubles::FixedClock clock;
    // With an hour-long interval the real timer never fires during the test, so only the timerTick
    // calls below make steps and the counts are exact.
    clock.timerMilliseconds = 3600 * 1000;
    ProgressWindow window(clock);
    window.show();
    for (int i = 0; i < 10; ++i)
        window.timerTick();
    QCOMPARE(window.PB()->value(), 10);
    for (int i = 10; i < 50; ++i)
        window.timerTick();
    QCOMPARE(window.PB()->value(), 50);
    QVERIFY(window.isVisible());
    QVERIFY(window.Timer1()->isActive());
    // This is the fifty-first tick, with the bar already at its maximum of 50; it must hide the
    // window, stop the timer and reset stepCount.
    window.timerTick();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.Timer1()->isActive());
    QCOMPARE(window.stepCount(), 0);
}

void TestProgressWindow::modalShowRunsFiftyStepsEachTime() {
    // Two updates in one run of the program: each showing counts from 0 to 50 and then returns.
    doubles::FixedClock clock;
    // A 1 ms interval lets each exec run through all its real timer ticks quickly.
    clock.timerMilliseconds = 1;
    ProgressWindow window(clock);
    for (int showing = 0; showing < 2; ++showing) {
        QList<int> values;
        // The lambda captures values by reference, and since valueChanged fires only on a change,
        // a list that starts at 0 shows each showing moves the bar to 0 before its 50 steps.
        connect(window.PB(), &QProgressBar::valueChanged, this, [&](int value) { values << value; });
        window.exec();
        // Disconnecting here stops this iteration's lambda from writing into a values list that
        // goes out of scope before the second showing.
        disconnect(window.PB(), nullptr, this, nullptr);
        QList<int> expected;
        for (int i = 0; i <= 50; ++i)
            expected << i;
        QCOMPARE(values, expected);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.stepCount(), 0);
    }
}

void TestProgressWindow::closedByHandEndsTheModalShow() {
    doubles::FixedClock clock; // the real 100 ms interval
    ProgressWindow window(clock);
    int valueWhenClosed = -1;
    // A zero-delay single shot fires only after exec has entered its event loop, so the close
    // happens during the modal show.
    QTimer::singleShot(0, &window, [&] {
        window.timerTick();
        window.timerTick();
        valueWhenClosed = window.PB()->value();
        window.close();
    });
    window.exec();
    // A value of 2 shows that the real 100 ms timer made no step before the two manual ticks.
    QCOMPARE(valueWhenClosed, 2);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.Timer1()->isActive());
    // The modal show ended at the close, long before the bar would have filled.
    QVERIFY(window.PB()->value() < 50);
}

QTEST_MAIN(TestProgressWindow)
#include "tst_progresswindow.moc"
