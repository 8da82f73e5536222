#pragma once

#include "lookup/keylist.h"

#include <QAbstractListModel>

namespace lookup {

// The key list's model: one column, "Keywords", over a KeyList that is replaced whole.
class KeyListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyListModel)
public:
    explicit KeyListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return m_keys.size(); }
    QStringView keyAt(int row) const { return m_keys.at(row); }

    // Puts `keys` in place of every item, in one model reset and without a copy.
    void replace(KeyList &&keys);

private:
    KeyList m_keys;
};

} // namespace lookup
