// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

namespace lookup {

// Keys in record-set order as one block of text with end offsets, rather than one string object
// per key. The key cache reads one per dictionary and key lists share it; once shared it never
// changes. A column whose every character fits in Latin-1, as nearly every dictionary's does, can
// keep its text as one byte a character (narrow()).
class KeyColumn {
public:
    KeyColumn() = default;
    // Takes over text and ends laid out as text() and ends() describe them.
    KeyColumn(QString text, std::vector<qint32> ends)
        : m_text(std::move(text))
        , m_ends(std::move(ends)) {}

    int size() const { return int(m_ends.size()); }
    // The key of a row; a null key reads as an empty text.
    QString at(int row) const;
    // True when the key of a row is `key`, without a copy of it.
    bool keyEquals(int row, QStringView key) const;
    bool isNull(int row) const { return m_ends[size_t(row)] < 0; }

    void reserve(qsizetype rows, qsizetype characters);
    void append(QStringView key, bool isNull = false);
    // False when appending `characters` more would overflow the offsets.
    bool hasRoomFor(qsizetype characters) const;

    // Keeps the text as Latin-1 when every character fits; returns whether it is kept so.
    bool narrow();
    bool isNarrow() const { return m_narrow; }
    // The text, while the column is not narrow.
    const QString &text() const { return m_text; }
    // The text as Latin-1, while the column is narrow.
    const QByteArray &latin1() const { return m_latin1; }
    // The end of each row's key in the text. A null key's end is negative: its span is empty and
    // ends at -end - 1.
    const std::vector<qint32> &ends() const { return m_ends; }

private:
    // Where a row's key lies in the text.
    qint32 beginOf(int row) const;

    QString m_text;
    QByteArray m_latin1;
    bool m_narrow = false;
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
    QString at(int row) const;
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
