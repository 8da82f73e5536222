// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/historyfile.h"

#include <QAbstractTableModel>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeView;

namespace platform {
class FileDialogs;
class MessageBoxes;
} // namespace platform

namespace dialogs {

// The rows of the History or the Favourites list, filtered as the user types. The whole list is
// read once from the file; filtering works on that copy, so that each key typed costs a pass over
// memory and one reset of the view, whatever the size of the list.
class HistoryListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Kind { History, Favourites };
    explicit HistoryListModel(Kind kind, QObject *parent = nullptr);

    void setEntries(const QList<history::Entry> &entries);
    void setFavourites(const QList<history::Favourite> &favourites);
    void setFilter(const QString &text);

    // The favourite (or the entry, with no note) in row `row` of what is shown.
    history::Favourite item(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void refilter();

    Kind m_kind;
    QList<history::Favourite> m_all; // entries are kept as favourites without a note
    QList<history::Favourite> m_shown;
    QString m_filter;
};

// frmHistory: the history of entries shown and the favourites, each filtered as the user types.
// Enter or a double click shows an entry again; the favourites carry a note each and go to and
// come from CSV files.
class HistoryWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWindow)
public:
    HistoryWindow(history::HistoryFile &file, platform::MessageBoxes &messages, platform::FileDialogs &files,
                  QWidget *parent = nullptr);

    // Shows the History list (or the Favourites list) with its filter box focused.
    void showHistory();
    void showFavourites();
    // Reads both lists from the file again, keeping the filters.
    void reload();

signals:
    // The user asked to see this entry again.
    void displayRequested(const QString &term, const QString &dictionary, const QString &link);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildList(QLineEdit *&filter, QTreeView *&view, HistoryListModel *model,
                       const QString &filterName, const QString &viewName);
    // Shows the window on tab `tab` with that list's filter box focused.
    void showList(int tab, QLineEdit *filter);
    void displayCurrent(QTreeView *view, HistoryListModel *model);
    void clearHistory();
    void removeFavourite();
    void editNote();
    void exportFavourites();
    void importFavourites();

    history::HistoryFile &m_file;
    platform::MessageBoxes &m_messages;
    platform::FileDialogs &m_files;
    QTabWidget *m_tabs = nullptr;
    HistoryListModel *m_historyModel = nullptr;
    HistoryListModel *m_favouritesModel = nullptr;
    QLineEdit *m_txtHistoryFilter = nullptr;
    QLineEdit *m_txtFavouritesFilter = nullptr;
    QTreeView *m_lstHistory = nullptr;
    QTreeView *m_lstFavourites = nullptr;
};

} // namespace dialogs
