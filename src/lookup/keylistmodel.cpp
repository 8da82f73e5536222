#include "keylistmodel.h"

namespace lookup {

KeyListModel::KeyListModel(QObject *parent)
    : QAbstractListModel(parent) {}

int KeyListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_keys.size();
}

QVariant KeyListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_keys.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return m_keys.at(index.row()).toString();
    return {};
}

QVariant KeyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Keywords");
    return {};
}

void KeyListModel::replace(KeyList &&keys) {
    beginResetModel();
    m_keys = std::move(keys);
    keys.clear();
    endResetModel();
}

} // namespace lookup
