// SPDX-License-Identifier: GPL-3.0-or-later
#include "linklabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace ui {

LinkLabel::LinkLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent) {
    // Plain text, so any markup characters in the text are shown as written rather than rendered.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: Tab reaches the label, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setAccessibleName(text);
    setAccessibleDescription(tr("Link"));
}

void LinkLabel::mousePressEvent(QMouseEvent *event) {
    // Only a left-button press arms the click; a press of any other button disarms it.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event) {
    // Like a button: the click counts when the button comes up over the label.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Disarmed on every release, so a release without a fresh press emits nothing.
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

void LinkLabel::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted so the key does not travel on to the parent, where Return could trigger a
        // dialog's default button.
        event->accept();
        emit clicked();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::paintEvent(QPaintEvent *event) {
    // The label draws its text first; the focus frame goes over it, and only while the label has
    // the focus.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

} // namespace ui
