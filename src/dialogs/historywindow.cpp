// SPDX-License-Identifier: GPL-3.0-or-later
#include "historywindow.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace dialogs {

namespace {

// A favourites file larger than this is not one; reading stops before it takes the memory.
constexpr qint64 kMaxImportBytes = 16 << 20;

// Auto-default is turned off so that none of these buttons becomes the default button just by
// taking the focus.
QPushButton *Button(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

HistoryListModel::HistoryListModel(Kind kind, QObject *parent)
    : QAbstractTableModel(parent)
    , m_kind(kind) {}

// History entries are turned into Favourite records with an empty note. Both tabs then share one
// row type, one filter and one data(). The entry's shown time sits where a favourite keeps its
// added time.
void HistoryListModel::setEntries(const QList<history::Entry> &entries) {
    m_all.clear();
    m_all.reserve(entries.size());
    for (const history::Entry &entry : entries)
        m_all.append({entry.term, entry.dictionary, entry.link, QString(), entry.shown});
    refilter();
}

void HistoryListModel::setFavourites(const QList<history::Favourite> &favourites) {
    m_all = favourites;
    refilter();
}

// Setting the same text again returns early. This avoids a model reset, which would drop the
// view's current row for nothing.
void HistoryListModel::setFilter(const QString &text) {
    if (text == m_filter)
        return;
    m_filter = text;
    refilter();
}

// A full reset is used because filtering may change rows anywhere. After it the views have no
// current index, which is why every caller picks row 0 again afterwards.
void HistoryListModel::refilter() {
    beginResetModel();
    m_shown = history::Filter(m_all, m_filter);
    endResetModel();
}

// A row outside the filtered list returns a default-constructed Favourite instead of failing.
history::Favourite HistoryListModel::item(int row) const {
    return row >= 0 && row < m_shown.size() ? m_shown.at(row) : history::Favourite();
}

int HistoryListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int HistoryListModel::columnCount(const QModelIndex &parent) const {
    // History shows Term, Dictionary and the time, while favourites put Note before the time. The
    // time is always the last column.
    return parent.isValid() ? 0 : (m_kind == Kind::History ? 3 : 4);
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const history::Favourite &row = m_shown.at(index.row());
    // The time column is tested before the switch, because in the history list column 2 is the
    // time, not the note.
    const bool timeColumn = index.column() == columnCount() - 1;
    if (role == Qt::DisplayRole) {
        if (timeColumn)
            return QLocale().toString(row.added.toLocalTime(), QLocale::ShortFormat);
        switch (index.column()) {
        case 0:
            return row.term;
        case 1:
            return row.dictionary;
        case 2:
            return row.note;
        }
    } else if (role == Qt::ToolTipRole && index.column() == 0) {
        // The link appears only as the term column's tooltip.
        return row.link;
    }
    return {};
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == columnCount() - 1)
        return m_kind == Kind::History ? tr("Shown") : tr("Added");
    switch (section) {
    case 0:
        return tr("Term");
    case 1:
        return tr("Dictionary");
    case 2:
        return tr("Note");
    }
    return {};
}

// The file, message boxes and file dialogs are held by reference, so they must outlive this
// window. The lists are filled from the file by reload() at the end of construction.
HistoryWindow::HistoryWindow(history::HistoryFile &file, platform::MessageBoxes &messages,
                             platform::FileDialogs &files, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_file(file)
    , m_messages(messages)
    , m_files(files) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(tr("History and Favourites"));
    resize(560, 420);

    m_historyModel = new HistoryListModel(HistoryListModel::Kind::History, this);
    m_favouritesModel = new HistoryListModel(HistoryListModel::Kind::Favourites, this);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabHistory"));

    // buildList sets m_txtHistoryFilter and m_lstHistory through its reference parameters. The
    // lambdas connected below read those members later, so they must already be set when a button
    // is clicked.
    QWidget *historyPage = buildList(m_txtHistoryFilter, m_lstHistory, m_historyModel,
                                     QStringLiteral("txtHistoryFilter"), QStringLiteral("lstHistory"));
    auto *historyButtons = new QHBoxLayout;
    QPushButton *display = Button(tr("&Display"), QStringLiteral("cmdHistoryDisplay"), historyPage);
    QPushButton *clear = Button(tr("&Clear History"), QStringLiteral("cmdClearHistory"), historyPage);
    historyButtons->addWidget(display);
    historyButtons->addStretch();
    historyButtons->addWidget(clear);
    // The cast holds because buildList always gives its page a QVBoxLayout.
    static_cast<QVBoxLayout *>(historyPage->layout())->addLayout(historyButtons);
    connect(display, &QPushButton::clicked, this, [this] { displayCurrent(m_lstHistory, m_historyModel); });
    connect(clear, &QPushButton::clicked, this, &HistoryWindow::clearHistory);

    QWidget *favouritesPage =
        buildList(m_txtFavouritesFilter, m_lstFavourites, m_favouritesModel,
                  QStringLiteral("txtFavouritesFilter"), QStringLiteral("lstFavourites"));
    auto *favouriteButtons = new QHBoxLayout;
    QPushButton *show = Button(tr("&Display"), QStringLiteral("cmdFavouriteDisplay"), favouritesPage);
    QPushButton *remove = Button(tr("&Remove"), QStringLiteral("cmdRemoveFavourite"), favouritesPage);
    QPushButton *note = Button(tr("Edit &Note…"), QStringLiteral("cmdEditNote"), favouritesPage);
    QPushButton *exportButton = Button(tr("&Export…"), QStringLiteral("cmdExportFavourites"), favouritesPage);
    QPushButton *importButton = Button(tr("&Import…"), QStringLiteral("cmdImportFavourites"), favouritesPage);
    for (QPushButton *button : {show, remove, note})
        favouriteButtons->addWidget(button);
    favouriteButtons->addStretch();
    favouriteButtons->addWidget(exportButton);
    favouriteButtons->addWidget(importButton);
    static_cast<QVBoxLayout *>(favouritesPage->layout())->addLayout(favouriteButtons);
    connect(show, &QPushButton::clicked, this,
            [this] { displayCurrent(m_lstFavourites, m_favouritesModel); });
    connect(remove, &QPushButton::clicked, this, &HistoryWindow::removeFavourite);
    connect(note, &QPushButton::clicked, this, &HistoryWindow::editNote);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::exportFavourites);
    connect(importButton, &QPushButton::clicked, this, &HistoryWindow::importFavourites);

    // Tab 0 is the history and tab 1 the favourites. showHistory, showFavourites and the Delete
    // key in keyPressEvent all depend on this order.
    m_tabs->addTab(historyPage, tr("&History"));
    m_tabs->addTab(favouritesPage, tr("F&avourites"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    reload();
}

QWidget *HistoryWindow::buildList(QLineEdit *&filter, QTreeView *&view, HistoryListModel *model,
                                  const QString &filterName, const QString &viewName) {
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);

    filter = new QLineEdit(page);
    filter->setObjectName(filterName);
    filter->setClearButtonEnabled(true);
    filter->setPlaceholderText(tr("Type to filter"));
    auto *label = new QLabel(tr("&Filter:"), page);
    label->setBuddy(filter);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(label);
    filterRow->addWidget(filter);
    layout->addLayout(filterRow);

    view = new QTreeView(page);
    view->setObjectName(viewName);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The time shows whole, sized from a sample rather than by measuring every row; the term takes
    // what is left.
    const QString widestTime = QLocale().toString(
        QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)).toLocalTime(), QLocale::ShortFormat);
    // The last column is always the time, whichever kind the model is. The two extra M widths
    // leave a margin around the sample.
    view->header()->resizeSection(model->columnCount() - 1,
                                  view->fontMetrics().horizontalAdvance(widestTime + QStringLiteral("MM")));
    layout->addWidget(view);

    QTreeView *list = view;
    // After each change to the filter, the first match becomes current, so Enter or Display acts
    // on it. When nothing matches, the current index stays invalid.
    connect(filter, &QLineEdit::textChanged, model, [model, list](const QString &text) {
        model->setFilter(text);
        if (model->rowCount() > 0)
            list->setCurrentIndex(model->index(0, 0));
    });
    // Down from the filter box goes into the list; Enter there shows the first match.
    filter->installEventFilter(this);
    // Enter in the filter box shows the current row. displayCurrent falls back to row 0 when no
    // row is current.
    connect(filter, &QLineEdit::returnPressed, this, [this, list, model] { displayCurrent(list, model); });
    connect(view, &QTreeView::activated, this, [this, list, model] { displayCurrent(list, model); });
    return page;
}

// Delete removes a favourite only when the favourites list itself has the focus, so in a filter
// box the key still deletes text.
void HistoryWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Delete && m_tabs->currentIndex() == 1 && m_lstFavourites->hasFocus()) {
        removeFavourite();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Down moves into the list only when the list has rows; otherwise the key goes on to the line
// edit. A row that is already current is kept. Returning true stops the line edit from also
// handling the key.
bool HistoryWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        QTreeView *list = watched == m_txtHistoryFilter      ? m_lstHistory
                          : watched == m_txtFavouritesFilter ? m_lstFavourites
                                                             : nullptr;
        if (list && list->model()->rowCount() > 0) {
            list->setFocus();
            if (!list->currentIndex().isValid())
                list->setCurrentIndex(list->model()->index(0, 0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryWindow::showHistory() {
    showList(0, m_txtHistoryFilter);
}

void HistoryWindow::showFavourites() {
    showList(1, m_txtFavouritesFilter);
}

// reload() runs first so the list reflects the file as it is now. The window is placed only when
// it is hidden, so a visible window stays where the user put it. Selecting the filter text lets
// new typing replace the old filter.
void HistoryWindow::showList(int tab, QLineEdit *filter) {
    reload();
    m_tabs->setCurrentIndex(tab);
    if (!isVisible() && parentWidget()) {
        // Over the middle of the main window, where the user was looking.
        const QRect over = parentWidget()->window()->frameGeometry();
        move(over.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    filter->setFocus();
    filter->selectAll();
}

// The filter text survives a reload, because setEntries and setFavourites refilter with the stored
// filter. The reset clears the current index, so each non-empty list selects its first row again.
void HistoryWindow::reload() {
    m_historyModel->setEntries(m_file.entries());
    m_favouritesModel->setFavourites(m_file.favourites());
    for (QTreeView *view : {m_lstHistory, m_lstFavourites}) {
        if (view->model()->rowCount() > 0 && !view->currentIndex().isValid())
            view->setCurrentIndex(view->model()->index(0, 0));
    }
}

// With no current row, row 0 is used. An empty list emits nothing.
void HistoryWindow::displayCurrent(QTreeView *view, HistoryListModel *model) {
    const QModelIndex current = view->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    if (row >= model->rowCount())
        return;
    const history::Favourite item = model->item(row);
    emit displayRequested(item.term, item.dictionary, item.link);
}

// Only Yes clears the history. The list is reloaded even after a failure, so it shows what the
// file still holds.
void HistoryWindow::clearHistory() {
    if (m_messages.show(this, tr("Remove every term from the history?"), platform::YesNoInformation) !=
        platform::Yes)
        return;
    if (!m_file.clearHistory())
        m_messages.show(this, tr("The history could not be cleared in %1.").arg(m_file.path()),
                        platform::Critical);
    reload();
}

// The favourite is removed by its term and dictionary. Focus returns to the list so Delete can be
// pressed again on the next row.
void HistoryWindow::removeFavourite() {
    const QModelIndex current = m_lstFavourites->currentIndex();
    if (!current.isValid())
        return;
    const history::Favourite item = m_favouritesModel->item(current.row());
    m_file.removeFavourite(item.term, item.dictionary);
    reload();
    m_lstFavourites->setFocus();
}

// Cancel leaves the note as it was. OK with empty text stores an empty note.
void HistoryWindow::editNote() {
    const QModelIndex current = m_lstFavourites->currentIndex();
    if (!current.isValid())
        return;
    const history::Favourite item = m_favouritesModel->item(current.row());
    bool ok = false;
    const QString note = QInputDialog::getMultiLineText(this, tr("Note"),
                                                        tr("Note on \"%1\":").arg(item.term), item.note, &ok);
    if (!ok)
        return;
    m_file.setNote(item.term, item.dictionary, note);
    reload();
}

void HistoryWindow::exportFavourites() {
    const QString path = m_files.chooseFileToSave(this, tr("Export Favourites"), tr("favourites.csv"),
                                                  tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    // QSaveFile replaces the target only on commit(). A failed open or write skips the commit, and
    // any file already at the path stays as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(m_file.exportFavourites()) < 0 || !out.commit()) {
        m_messages.show(this,
                        tr("The favourites could not be written to %1: %2").arg(path, out.errorString()),
                        platform::Critical);
    }
}

void HistoryWindow::importFavourites() {
    const QString path =
        m_files.chooseFileToOpen(this, tr("Import Favourites"), tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        m_messages.show(this, tr("%1 cannot be read: %2").arg(path, in.errorString()), platform::Critical);
        return;
    }
    // Reads at most one byte past the limit, so a file that is too large arrives longer than
    // kMaxImportBytes without being read in full.
    const QByteArray bytes = in.read(kMaxImportBytes + 1);
    const history::ImportResult result = m_file.importFavourites(bytes);
    // Any error means nothing was imported, so the lists are not reloaded.
    if (!result.error.isEmpty()) {
        m_messages.show(this, tr("Nothing was imported from %1.\r%2").arg(path, result.error),
                        platform::Critical);
        return;
    }
    reload();
    // %n picks the plural form. For example, 3 added and 2 already present reads "3 favourite(s)
    // added; 2 already there.", while 3 added and none present ends with a plain full stop.
    m_messages.show(
        this,
        tr("%n favourite(s) added", nullptr, result.added) +
            (result.alreadyThere > 0 ? tr("; %n already there.", nullptr, result.alreadyThere) : tr(".")),
        platform::Information);
}

} // namespace dialogs
