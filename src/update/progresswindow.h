// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace platform {
class Clock;
}

namespace update {

// The window "frmPB": shown modally after an update has been merged, it fills its bar in 50 steps
// of one timer tick each (100 ms, as the clock runs timers) and closes itself at the tick after
// the bar is full. It measures time, not work. The user may close it early.
class ProgressWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressWindow)
public:
    static constexpr int kTickMilliseconds = 100;
    static constexpr int kStepLimit = 50;

    explicit ProgressWindow(platform::Clock &clock, QWidget *parent = nullptr);
    ~ProgressWindow() override;

    // The Timer1 handler: one step, or the close after the last one.
    void timerTick();
    int stepCount() const { return m_stepCount; }

    QLabel *Label1() const { return m_label1; }
    QProgressBar *PB() const { return m_PB; }
    QTimer *Timer1() const { return m_timer1; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void formLoad();
    void InitProgressBar();
    void centreOnScreen();

    QLabel *m_label1 = nullptr;
    QProgressBar *m_PB = nullptr;
    QTimer *m_timer1 = nullptr;
    int m_stepLimit = kStepLimit;
    int m_stepCount = 0;
    platform::Clock &m_clock;
};

} // namespace update
