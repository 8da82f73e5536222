#include "keylistmodel.h"

KeyListModel::KeyListModel(QObject *parent)
    : QAbstractListModel(parent) {}

int KeyListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_published;
}

QVariant KeyListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_published)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return keyAt(index.row()).toString();
    return {};
}

QVariant KeyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Keywords");
    return {};
}

QStringView KeyListModel::keyAt(int row) const {
    const qint64 begin = row == 0 ? 0 : m_ends.at(row - 1);
    return QStringView(m_text).mid(begin, m_ends.at(row) - begin);
}

QStringList KeyListModel::keys() const {
    QStringList all;
    all.reserve(count());
    for (int i = 0; i < count(); ++i)
        all << keyAt(i).toString();
    return all;
}

void KeyListModel::clear() {
    beginResetModel();
    m_text = QString();
    m_ends = QVector<qint64>();
    m_published = 0;
    endResetModel();
}

void KeyListModel::takeItems(KeyListModel &other) {
    beginResetModel();
    m_text.swap(other.m_text);
    m_ends.swap(other.m_ends);
    m_published = int(m_ends.size());
    endResetModel();
    other.clear();
}

void KeyListModel::addRaw(QStringView key) {
    m_text.append(key);
    m_ends.append(m_text.size());
}

KeyListModel::Batch::Batch(KeyListModel &model)
    : m_model(model)
    , m_first(model.count()) {}

KeyListModel::Batch::~Batch() {
    const int last = m_model.count() - 1;
    if (last < m_first)
        return;
    // Rows are announced after they were stored; views see them in one insertion.
    m_model.beginInsertRows(QModelIndex(), m_first, last);
    m_model.m_published = last + 1;
    m_model.endInsertRows();
}

void KeyListModel::Batch::add(QStringView key) {
    m_model.addRaw(key);
}
