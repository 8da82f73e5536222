// SPDX-License-Identifier: GPL-3.0-or-later
#include "keylistmodel.h"

#include "lookup/displaytext.h"

namespace lookup {

KeyListModel::KeyListModel(QObject *parent)
    : QAbstractListModel(parent) {}

int KeyListModel::rowCount(const QModelIndex &parent) const {
    // A flat list has no children, so only the invalid root reports rows.
    return parent.isValid() ? 0 : m_keys.size();
}

QVariant KeyListModel::data(const QModelIndex &index, int role) const {
    // A row past the end, which an index kept from before a replace() can give, yields an empty
    // value.
    if (!index.isValid() || index.row() >= m_keys.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return DisplayText(m_keys.at(index.row()));
    case Qt::EditRole:
    case KeyRole:
        return m_keys.at(index.row());
    default:
        return {};
    }
}

QVariant KeyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Keywords");
    return {};
}

QModelIndexList KeyListModel::match(const QModelIndex &start, int role, const QVariant &value, int hits,
                                    Qt::MatchFlags flags) const {
    // Roles other than the display role are searched as they are.
    return QAbstractListModel::match(start, role == Qt::DisplayRole ? KeyRole : role, value, hits, flags);
}

void KeyListModel::replace(KeyList &&keys) {
    // One reset tells the views to read every row again, however many keys the new list holds.
    beginResetModel();
    m_keys = std::move(keys);
    // The caller's list is cleared after the move, so it is known to be empty.
    keys.clear();
    endResetModel();
}

} // namespace lookup
