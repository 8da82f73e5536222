// SPDX-License-Identifier: GPL-3.0-or-later
#include "keylistview.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace mainwindow {

KeyListView::KeyListView(QWidget *parent)
    : QTableView(parent) {
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    QHeaderView *rows = verticalHeader();
    rows->hide();
    // Fixed mode sizes every row by the header's default size, which updateRowHeight sets, so all
    // rows share one height.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Lets the default size fall as low as lineHeight gives, rather than stopping at the header's
    // own minimum.
    rows->setMinimumSectionSize(1);

    QHeaderView *columns = horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    updateRowHeight();
}

int KeyListView::lineHeight() const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Marking the item as having text makes the style count a line of text in the height.
    option.features |= QStyleOptionViewItem::HasDisplay;
    // "Xg" has both a tall letter and one that descends, so the height covers a full line.
    option.text = QStringLiteral("Xg");
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
}

void KeyListView::updateRowHeight() {
    verticalHeader()->setDefaultSectionSize(lineHeight());
}

QModelIndex KeyListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // A list's Home and End, with or without Ctrl: the first and the last row.
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}

void KeyListView::changeEvent(QEvent *event) {
    QTableView::changeEvent(event);
    // A new font or style changes the line height, so the rows are measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateRowHeight();
}

} // namespace mainwindow
