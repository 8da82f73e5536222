// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListWidget>

class QLineEdit;

namespace mainwindow {

// lstSuggestions: the close keys offered under the keyword box, over the key list (the Search
// button between them stays in sight). The box keeps
// the keyboard while the list shows; Down in the box enters the list, Up on its first row goes
// back, Enter or a click chooses a key, Escape closes the list, and typing goes on in the box.
class SuggestionList final : public QListWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionList)
public:
    static constexpr int kMaxRows = 10;

    SuggestionList(QLineEdit *box, QWidget *parent);

    // Shows the keys under the box, the first one current; hides the list when there are none.
    void offer(const QStringList &keys);
    void dismiss();
    QStringList keys() const;
    // Moves the keyboard into the list (Down in the box).
    void enter();
    // Lays the list out from `top` down, `width` wide (at least the box's width).
    void place(int top, int width);

signals:
    void chosen(const QString &key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QLineEdit *m_box;
};

} // namespace mainwindow
