// SPDX-License-Identifier: GPL-3.0-or-later
#include "suggestionlist.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace mainwindow {

// The list starts hidden and only shows once offer() has keys for it; a click on a row reports
// that row's text through chosen, the same signal Enter sends from keyPressEvent, so both ways of
// choosing reach one handler.
SuggestionList::SuggestionList(QLineEdit *box, QWidget *parent)
    : QListWidget(parent)
    , m_box(box) {
    setObjectName(QStringLiteral("lstSuggestions"));
    setAccessibleName(tr("Suggested keywords"));
    setToolTip(tr("Close keywords: Down to choose one, Enter to display it, Escape to close"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::Box);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit chosen(item->text()); });
    hide();
}

void SuggestionList::offer(const QStringList &keys) {
    // Cleared first, so the keys of an earlier offer never mix with the new ones, even when the
    // new list is empty.
    clear();
    if (keys.isEmpty()) {
        dismiss();
        return;
    }
    for (const QString &key : keys) {
        auto *item = new QListWidgetItem(key, this);
        item->setToolTip(key);
    }
    // The first row is made current so that Enter after Down chooses it without any arrow key.
    setCurrentRow(0);
    // Keeps the list's present top and width and only works out the height again for the new row
    // count; raise() puts it above the key list it covers.
    place(y(), width());
    show();
    raise();
}

void SuggestionList::dismiss() {
    // The keyboard goes back to the box only if the list held it, so hiding the list never pulls
    // the focus away from another control.
    const bool hadFocus = hasFocus();
    hide();
    if (hadFocus)
        m_box->setFocus();
}

QStringList SuggestionList::keys() const {
    QStringList out;
    for (int row = 0; row < count(); ++row)
        out << item(row)->text();
    return out;
}

void SuggestionList::enter() {
    // Does nothing while the list is hidden or empty, so Down in the box has nothing to enter.
    if (!isVisible() || count() == 0)
        return;
    setCurrentRow(0);
    setFocus(Qt::TabFocusReason);
}

void SuggestionList::place(int top, int width) {
    // Between 1 and kMaxRows rows are shown: 25 keys give 10 rows and a scroll bar for the rest.
    // With 3 keys, rows 20 pixels high and a 1-pixel frame, the height is 3*20+2 = 62.
    const int rows = qMax(1, qMin(count(), kMaxRows));
    const int rowHeight = qMax(sizeHintForRow(0), fontMetrics().height());
    // Lined up with the box's left edge and never narrower than the box.
    setGeometry(m_box->x(), top, qMax(width, m_box->width()), rows * rowHeight + 2 * frameWidth());
}

void SuggestionList::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QListWidgetItem *current = currentItem())
            emit chosen(current->text());
        return;
    case Qt::Key_Escape:
        dismiss();
        return;
    case Qt::Key_Up:
        // Up on the first row hands the keyboard back to the box; on any lower row it falls
        // through to the base class, which moves the current row up.
        if (currentRow() <= 0) {
            m_box->setFocus(Qt::TabFocusReason);
            return;
        }
        break;
    default:
        // Typing goes on in the box.
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            m_box->setFocus(Qt::OtherFocusReason);
            QApplication::sendEvent(m_box, event);
            return;
        }
        // Backspace carries no printable text, so it needs its own test to reach the box.
        if (event->key() == Qt::Key_Backspace) {
            m_box->setFocus(Qt::OtherFocusReason);
            QApplication::sendEvent(m_box, event);
            return;
        }
    }
    // Down, Page Up, Home and other navigation keys keep QListWidget's own handling.
    QListWidget::keyPressEvent(event);
}

void SuggestionList::focusOutEvent(QFocusEvent *event) {
    QListWidget::focusOutEvent(event);
    // Back to the box keeps the list; anywhere else closes it.
    const QWidget *now = QApplication::focusWidget();
    // The list also stays when the focus moves to a popup, or when no widget of the application
    // has the focus.
    if (event->reason() != Qt::PopupFocusReason && now && now != m_box)
        hide();
}

} // namespace mainwindow
