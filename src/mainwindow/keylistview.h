// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

namespace mainwindow {

// The key list: one column under the header "Keywords", rows of one height, one row selected at a
// time. A table rather than a tree, because a tree lays out every row, one record each, whenever
// its model is reset, and the list is reset with up to millions of keys by every listing; a table
// keeps its rows in its vertical header, a few bytes each, which a reset fills at once. It behaves
// as a list: Home and End go to the first and the last row, Tab leaves it, its header selects
// nothing.
class KeyListView final : public QTableView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyListView)
public:
    explicit KeyListView(QWidget *parent = nullptr);

    // The height of every row: that of one line of text in an item of this view's font and style.
    int lineHeight() const;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent *event) override;

private:
    void updateRowHeight();
};

} // namespace mainwindow
