// SPDX-License-Identifier: GPL-3.0-or-later
#include "keylist.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace lookup {

// ---- KeyColumn ----------------------------------------------------------------------------

qint32 KeyColumn::beginOf(int row) const {
    // Row 0 starts at offset 0, and any other row starts where the row before it ends, so the ends
    // are running offsets into the text.
    if (row == 0)
        return 0;
    const qint32 end = m_ends[size_t(row) - 1];
    // A null row before stores its end as -end - 1, so a stored -6 gives a begin of 5; a
    // non-negative end is used as it is.
    return end < 0 ? -end - 1 : end;
}

// Both forms of the text share one set of offsets, because Latin-1 keeps one byte for each
// character; the key is copied out of whichever form the column holds.
QString KeyColumn::at(int row) const {
    const qint32 end = m_ends[size_t(row)];
    if (end < 0)
        return {};
    const qint32 begin = beginOf(row);
    if (m_narrow)
        return QString::fromLatin1(m_latin1.constData() + begin, end - begin);
    return m_text.mid(begin, end - begin);
}

bool KeyColumn::keyEquals(int row, QStringView key) const {
    const qint32 end = m_ends[size_t(row)];
    // A null key equals only an empty view, just as at() reads it as empty text.
    if (end < 0)
        return key.isEmpty();
    const qint32 begin = beginOf(row);
    if (end - begin != key.size())
        return false;
    if (!m_narrow)
        return QStringView(m_text).mid(begin, end - begin) == key;
    const auto *bytes = reinterpret_cast<const uchar *>(m_latin1.constData()) + begin;
    // Each UTF-16 unit is compared with its byte by code value, so a character above 0xff never
    // equals a Latin-1 byte.
    return std::equal(key.begin(), key.end(), bytes, [](QChar c, uchar b) { return c.unicode() == b; });
}

void KeyColumn::reserve(qsizetype rows, qsizetype characters) {
    m_ends.reserve(size_t(rows));
    // Only the wide text is reserved, since append() makes a narrow column wide before it writes
    // anything.
    if (!m_narrow)
        m_text.reserve(characters);
}

bool KeyColumn::narrow() {
    if (m_narrow)
        return true;
    // When any character lies above 0xff, the column stays wide and is left unchanged.
    if (!std::all_of(m_text.cbegin(), m_text.cend(), [](QChar c) { return c.unicode() <= 0xff; }))
        return false;
    m_latin1 = m_text.toLatin1();
    // The wide copy is dropped; the offsets in m_ends still hold, because each character becomes
    // one byte.
    m_text = QString();
    m_narrow = true;
    return true;
}

bool KeyColumn::hasRoomFor(qsizetype characters) const {
    // Offsets are qint32, so the total must stay below its maximum: a column holding 2,147,483,640
    // characters has no room for 7 more.
    return (m_narrow ? m_latin1.size() : m_text.size()) + characters < std::numeric_limits<qint32>::max();
}

void KeyColumn::append(QStringView key, bool isNull) {
    if (m_narrow) {
        // Written again: wide, as a column is written.
        m_text = QString::fromLatin1(m_latin1);
        m_latin1 = QByteArray();
        m_narrow = false;
    }
    if (isNull) {
        // A null key at text length L is stored as -L - 1 (so -1 at empty text); beginOf()
        // recovers L, and the key's span stays empty.
        m_ends.push_back(-qint32(m_text.size()) - 1);
        return;
    }
    m_text.append(key);
    m_ends.push_back(qint32(m_text.size()));
}

// ---- KeyList ------------------------------------------------------------------------------

KeyList::KeyList(const KeyList &other)
    : m_pieces(other.m_pieces)
    , m_size(other.m_size) {
    // The copy writes to a column of its own.
    if (other.m_tail) {
        // Only the tail column is copied deeply, so that add() on one list cannot change the
        // other; the other pieces share columns that never change.
        m_tail = std::make_shared<KeyColumn>(*other.m_tail);
        // The copied last piece must point at the new tail, or it would read the other list's
        // column.
        m_pieces.back().keys = m_tail;
    }
}

KeyList &KeyList::operator=(const KeyList &other) {
    if (this != &other) {
        // The copy is built in full before any member is replaced, so a copy that throws leaves
        // this list as it was.
        KeyList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KeyList::KeyList(KeyList &&other) noexcept
    : m_pieces(std::move(other.m_pieces))
    , m_tail(std::move(other.m_tail))
    , m_size(std::exchange(other.m_size, 0)) {
    // The source is left empty, its piece list matching the size of 0 it was given.
    other.m_pieces.clear();
}

KeyList &KeyList::operator=(KeyList &&other) noexcept {
    m_pieces = std::move(other.m_pieces);
    m_tail = std::move(other.m_tail);
    m_size = std::exchange(other.m_size, 0);
    other.m_pieces.clear();
    other.m_tail.reset();
    return *this;
}

QString KeyList::at(int row) const {
    // Few pieces: one per dictionary at most, and a search over one dictionary makes one.
    auto piece = m_pieces.begin();
    if (m_pieces.size() > 1) {
        // Binary search on each piece's first list row, then one step back: for pieces starting at
        // 0, 100 and 250, row 120 lands on the piece at 250, which gives the piece at 100 and an
        // offset of 20.
        piece = std::upper_bound(m_pieces.begin(), m_pieces.end(), row,
                                 [](int r, const Piece &p) { return r < p.first; }) -
                1;
    }
    const int offset = row - piece->first;
    // An every-row piece uses the offset as the column row; any other piece looks the offset up in
    // its own row list.
    return piece->keys->at(piece->everyRow ? offset : piece->rows[size_t(offset)]);
}

QStringList KeyList::toStringList() const {
    QStringList all;
    all.reserve(size());
    for (int i = 0; i < size(); ++i)
        all << at(i);
    return all;
}

void KeyList::add(QStringView key) {
    // A new column is started when there is no writable tail, because a shared piece was added
    // after it, or when the tail's offsets would overflow.
    if (!m_tail || !m_tail->hasRoomFor(key.size())) {
        auto tail = std::make_shared<KeyColumn>();
        addPiece({tail, {}, true, 0, 0});
        // The tail is set after addPiece(), because addPiece() clears it.
        m_tail = tail;
    }
    m_tail->append(key);
    ++m_pieces.back().count;
    ++m_size;
}

void KeyList::addAll(std::shared_ptr<const KeyColumn> keys) {
    const int count = keys->size();
    // An empty column adds no piece, so every piece holds at least one key for at() to find.
    if (count > 0)
        addPiece({std::move(keys), {}, true, 0, count});
}

void KeyList::addRows(std::shared_ptr<const KeyColumn> keys, std::vector<qint32> rows) {
    const int count = int(rows.size());
    if (count > 0)
        addPiece({std::move(keys), std::move(rows), false, 0, count});
}

void KeyList::addPiece(Piece piece) {
    // Once any piece is appended, the old tail is no longer the last piece, so later add() calls
    // begin a fresh column.
    m_tail.reset();
    // A piece's first row is the list's size before it: pieces of 100 and 150 keys get first rows
    // 0 and 100.
    piece.first = m_size;
    m_size += piece.count;
    m_pieces.push_back(std::move(piece));
}

void KeyList::clear() {
    m_pieces.clear();
    m_tail.reset();
    m_size = 0;
}

} // namespace lookup
