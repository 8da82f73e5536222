#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVector>

// The items of the key list: up to millions of keys, kept as one block of text with end offsets
// rather than one string object per key. Items stay in the order they were appended.
class KeyListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyListModel)
public:
    explicit KeyListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return int(m_ends.size()); }
    QStringView keyAt(int row) const;
    QStringList keys() const;

    void clear();
    // Replaces every item with the items of `other`, which is left empty: one reset and no copy,
    // so that a search can fill a list of its own and publish it only when it succeeds.
    void takeItems(KeyListModel &other);

    // Appends many keys as one model change: the keys added are announced when the batch ends.
    class Batch {
    public:
        explicit Batch(KeyListModel &model);
        ~Batch();
        void add(QStringView key);
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        KeyListModel &m_model;
        int m_first;
    };

private:
    void addRaw(QStringView key);

    QString m_text;
    QVector<qint64> m_ends;
    int m_published = 0;
};
