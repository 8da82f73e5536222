// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

namespace lookup {

// Keys in record-set order as one block of text with end offsets, rather than one string object
// per key. The key cache reads one per dictionary and key lists share it; once shared it never
// changes.
class KeyColumn {
public:
    KeyColumn() = default;
    // Takes over text and ends laid out as text() and ends() describe them.
    KeyColumn(QString text, std::vector<qint32> ends)
        : m_text(std::move(text))
        , m_ends(std::move(ends)) {}

    int size() const { return int(m_ends.size()); }
    // The key of a row; a null key reads as an empty text.
    QStringView at(int row) const;
    bool isNull(int row) const { return m_ends[size_t(row)] < 0; }

    void reserve(qsizetype rows, qsizetype characters);
    void append(QStringView key, bool isNull = false);
    // False when appending `characters` more would overflow the offsets.
    bool hasRoomFor(qsizetype characters) const;

    const QString &text() const { return m_text; }
    // The end of each row's key in text(). A null key's end is negative: its span is empty and
    // ends at -end - 1.
    const std::vector<qint32> &ends() const { return m_ends; }

private:
    QString m_text;
    std::vector<qint32> m_ends;
};

// The keys a list shows, in order: up to millions, kept as whole key columns or rows of them that
// are shared with the key cache, and keys added one by one.
class KeyList {
public:
    KeyList() = default;
    KeyList(const KeyList &other);
    KeyList &operator=(const KeyList &other);
    KeyList(KeyList &&other) noexcept;
    KeyList &operator=(KeyList &&other) noexcept;
    ~KeyList() = default;

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QStringView at(int row) const;
    QStringList toStringList() const;

    void add(QStringView key);
    // Appends every key of a column, null keys as empty ones, without copying them.
    void addAll(std::shared_ptr<const KeyColumn> keys);
    // Appends the keys of the given rows of a column, in that order, without copying them.
    void addRows(std::shared_ptr<const KeyColumn> keys, std::vector<qint32> rows);
    void clear();

private:
    struct Piece {
        std::shared_ptr<const KeyColumn> keys;
        std::vector<qint32> rows; // the rows shown, unless every row is
        bool everyRow = true;
        int first = 0; // the list row of the piece's first key
        int count = 0;
    };
    void addPiece(Piece piece);

    std::vector<Piece> m_pieces;
    // The column that add() writes, the last piece while it is set.
    std::shared_ptr<KeyColumn> m_tail;
    int m_size = 0;
};

} // namespace lookup
