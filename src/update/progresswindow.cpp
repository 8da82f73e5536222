// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/progresswindow.h"

#include "platform/platform.h"
#include "session/product.h"
#include "ui/twips.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace update {

namespace {

// Client area in twips, turned into pixels with the dialog's DPI: at 96 DPI it is 395 by 87 pixels
// (5925 × 96 / 1440 = 395).
constexpr double kClientWidth = 5925;
constexpr double kClientHeight = 1305;

} // namespace

ProgressWindow::ProgressWindow(platform::Clock &clock, QWidget *parent)
    : QDialog(parent)
    , m_clock(clock) {
    setObjectName(QStringLiteral("frmPB"));
    setWindowTitle(session::ProgramCaption());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    QFont verdana = font();
    verdana.setFamily(QStringLiteral("Verdana"));
    setFont(verdana);
    setFixedSize(twips::toPixelsX(kClientWidth, this), twips::toPixelsY(kClientHeight, this));

    m_label1 = new QLabel(tr("Please wait while Dictionary is updating ...."), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    // At 96 DPI this is 245 pixels wide (3675 × 96 / 1440), starting 74 pixels from the left.
    twips::setGeometry(m_label1, 1110, 240, 3675, 195);
    // Where the font is wider than the label was drawn for, widen it rather than cut the text.
    const int needed = m_label1->fontMetrics().horizontalAdvance(m_label1->text()) + 2;
    if (needed > m_label1->width())
        m_label1->resize(qMin(needed, width() - m_label1->x()), m_label1->height());

    m_PB = new QProgressBar(this);
    m_PB->setObjectName(QStringLiteral("PB"));
    m_PB->setAccessibleName(tr("Update progress"));
    m_PB->setTextVisible(false);
    // The maximum is set in InitProgressBar, from m_stepLimit, each time the window is loaded.
    m_PB->setMinimum(0);
    twips::setGeometry(m_PB, 195, 720, 5520, 300);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    connect(m_timer1, &QTimer::timeout, this, &ProgressWindow::timerTick);
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A window restored from the task bar is not loaded again.
    if (!event->spontaneous()) {
        centreOnScreen();
        formLoad();
    }
}

void ProgressWindow::hideEvent(QHideEvent *event) {
    // Closed by hand (close box, Escape) the timer stops with the window.
    if (!event->spontaneous())
        m_timer1->stop();
    QDialog::hideEvent(event);
}

void ProgressWindow::formLoad() {
    // Reset on every load, so a second exec() of the same window starts again from zero.
    m_stepLimit = kStepLimit;
    m_stepCount = 0;
    InitProgressBar();
    m_timer1->stop();
    // The clock decides the real interval for the asked 100 ms.
    m_timer1->setInterval(m_clock.timerInterval(kTickMilliseconds));
    m_PB->setValue(0);
    m_PB->show();
    m_timer1->start();
}

void ProgressWindow::InitProgressBar() {
    // The maximum equals the step limit, so the bar is full when the count reaches 50.
    m_PB->setMaximum(m_stepLimit);
    m_PB->hide();
}

void ProgressWindow::timerTick() {
    // The test comes before the step: the 50th tick fills the bar and the 51st closes the window,
    // about 5.1 s at 100 ms a tick.
    if (m_stepCount == m_stepLimit) {
        m_timer1->stop();
        m_stepCount = 0;
        m_PB->hide();
        // The close hides the dialog; hideEvent then stops the timer again, which does no harm.
        close(); // ends the modal show
        return;
    }
    ++m_stepCount;
    m_PB->setValue(m_stepCount);
}

void ProgressWindow::centreOnScreen() {
    const QScreen *target = screen();
    // With no screen the window keeps the position the system gave it.
    if (!target)
        return;
    // The frame geometry includes the title bar, so the whole window is centred and not just its
    // client area.
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace update
