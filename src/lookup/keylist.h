#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

namespace lookup {

// Keys in the order they were added: up to millions, kept as one block of text with end offsets
// rather than one string object per key.
class KeyList {
public:
    int size() const { return int(m_ends.size()); }
    bool isEmpty() const { return m_ends.isEmpty(); }
    QStringView at(int row) const;
    QStringList toStringList() const;

    void add(QStringView key);
    void clear();

private:
    QString m_text;
    QVector<qint64> m_ends;
};

// Appends every key of one dictionary, in record-set order. Throws store::StoreError when the
// file cannot be read; nothing is appended then.
void AppendKeys(const QString &programDir, const QString &name, KeyList &keys);

} // namespace lookup
