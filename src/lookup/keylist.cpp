// SPDX-License-Identifier: GPL-3.0-or-later
#include "keylist.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace lookup {

// ---- KeyColumn ----------------------------------------------------------------------------

QStringView KeyColumn::at(int row) const {
    const qint32 end = m_ends[size_t(row)];
    if (end < 0)
        return {};
    qint32 begin = row == 0 ? 0 : m_ends[size_t(row) - 1];
    if (begin < 0)
        begin = -begin - 1;
    return QStringView(m_text).mid(begin, end - begin);
}

void KeyColumn::reserve(qsizetype rows, qsizetype characters) {
    m_ends.reserve(size_t(rows));
    m_text.reserve(characters);
}

bool KeyColumn::hasRoomFor(qsizetype characters) const {
    return m_text.size() + characters < std::numeric_limits<qint32>::max();
}

void KeyColumn::append(QStringView key, bool isNull) {
    if (isNull) {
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
        m_tail = std::make_shared<KeyColumn>(*other.m_tail);
        m_pieces.back().keys = m_tail;
    }
}

KeyList &KeyList::operator=(const KeyList &other) {
    if (this != &other) {
        KeyList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KeyList::KeyList(KeyList &&other) noexcept
    : m_pieces(std::move(other.m_pieces))
    , m_tail(std::move(other.m_tail))
    , m_size(std::exchange(other.m_size, 0)) {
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

QStringView KeyList::at(int row) const {
    // Few pieces: one per dictionary at most, and a search over one dictionary makes one.
    auto piece = m_pieces.begin();
    if (m_pieces.size() > 1) {
        piece = std::upper_bound(m_pieces.begin(), m_pieces.end(), row,
                                 [](int r, const Piece &p) { return r < p.first; }) -
                1;
    }
    const int offset = row - piece->first;
    return piece->keys->at(piece->everyRow ? offset : piece->rows[size_t(offset)]);
}

QStringList KeyList::toStringList() const {
    QStringList all;
    all.reserve(size());
    for (int i = 0; i < size(); ++i)
        all << at(i).toString();
    return all;
}

void KeyList::add(QStringView key) {
    if (!m_tail || !m_tail->hasRoomFor(key.size())) {
        auto tail = std::make_shared<KeyColumn>();
        addPiece({tail, {}, true, 0, 0});
        m_tail = tail;
    }
    m_tail->append(key);
    ++m_pieces.back().count;
    ++m_size;
}

void KeyList::addAll(std::shared_ptr<const KeyColumn> keys) {
    const int count = keys->size();
    if (count > 0)
        addPiece({std::move(keys), {}, true, 0, count});
}

void KeyList::addRows(std::shared_ptr<const KeyColumn> keys, std::vector<qint32> rows) {
    const int count = int(rows.size());
    if (count > 0)
        addPiece({std::move(keys), std::move(rows), false, 0, count});
}

void KeyList::addPiece(Piece piece) {
    m_tail.reset();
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
