// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lookup/keylist.h"

#include <QAbstractListModel>

namespace lookup {

// The key list's model: one column, "Keywords", over a KeyList that is replaced whole. A key is
// shown (display, tool tip and accessible text) through DisplayText, so that a direction override
// or an invisible character in it is seen as an escape; its edit role, and KeyRole, give the key
// as stored, which is what lookups use.
class KeyListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyListModel)
public:
    // The key as stored, as a QString.
    static constexpr int KeyRole = Qt::UserRole;

    explicit KeyListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A search by the display role (the view's type-ahead) compares the stored keys, not their
    // escaped form.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

    int count() const { return m_keys.size(); }
    QString keyAt(int row) const { return m_keys.at(row); }

    // Puts `keys` in place of every item, in one model reset and without a copy.
    void replace(KeyList &&keys);

private:
    KeyList m_keys;
};

} // namespace lookup
