// SPDX-License-Identifier: GPL-3.0-or-later
#include "keycache.h"

#include <algorithm>
#include <chrono>

namespace lookup {

// ---- DictionaryRows -----------------------------------------------------------------------

std::shared_ptr<const DictionaryRows> DictionaryRows::read(store::Connection &connection, bool withLinks,
                                                           const DictionaryRows *earlier) {
    // Only the Key field is asked for unless links are wanted.
    store::Recordset records =
        store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll),
                           withLinks ? QStringList{QStringLiteral("Key"), QStringLiteral("Link")}
                                     : QStringList{QStringLiteral("Key")});
    const int count = records.RecordCount();
    // An empty table needs no Key field; rows without one cannot be listed or searched.
    const int keyField = count > 0 ? records.requireField(u"Key") : records.fieldIndex(u"Key");

    auto rows = std::make_shared<DictionaryRows>();
    std::shared_ptr<KeyColumn> keys;
    // Links read for keys already kept: when the rows' keys are still those, so is their index.
    auto sameKeysAs = [&](const KeyColumn &kept) {
        // Compares count, nullness and text row by row, so one changed key makes a new column and
        // a new index.
        if (kept.size() != count)
            return false;
        for (int row = 0; row < count; ++row) {
            const store::Value key = records.valueAt(row, keyField);
            if (key.isNull != kept.isNull(row) || !kept.keyEquals(row, key.text))
                return false;
        }
        return true;
    };
    // Sharing the earlier column and index spares indexing again; keys stays null, so the block
    // that narrows and indexes is skipped.
    if (earlier && keyField >= 0 && sameKeysAs(*earlier->m_keys)) {
        rows->m_keys = earlier->m_keys;
        rows->m_index = earlier->m_index;
    } else if (keyField >= 0 && records.fieldNames().size() == 1) {
        // The keys alone were loaded, laid out as a key column is: taken over, not copied, and
        // kept without room to grow.
        QString text;
        std::vector<qint32> ends;
        // With the Key field alone, the record set's cells are already text plus ends, and
        // takeCells moves them out.
        records.takeCells(text, ends);
        text.squeeze();
        keys = std::make_shared<KeyColumn>(std::move(text), std::move(ends));
    } else {
        keys = std::make_shared<KeyColumn>();
        // Two passes: the first sums the characters so that the column is reserved only once.
        qsizetype characters = 0;
        for (int row = 0; row < count; ++row)
            characters += records.valueAt(row, keyField).text.size();
        keys->reserve(count, characters);
        for (int row = 0; row < count; ++row) {
            const store::Value key = records.valueAt(row, keyField);
            keys->append(key.text, key.isNull);
        }
    }
    if (keys) {
        // Half the memory for nearly every dictionary.
        keys->narrow();
        // The index is built from the column before the column is moved into the rows.
        rows->m_index = KeyIndex(*keys);
        rows->m_keys = std::move(keys);
    }

    if (withLinks) {
        rows->m_hasLinks = true;
        const int linkField = records.fieldIndex(u"Link");
        // A missing Link field does not fail the read: the error is kept in m_noLinkField, and
        // link() throws it.
        if (linkField < 0) {
            // Told only when a command looks up a row's link, with the store's own words.
            try {
                records.requireField(u"Link");
            } catch (const store::StoreError &error) {
                rows->m_noLinkField = error;
            }
        } else {
            // Laid out as a key column, straight from the record set: no copy of every link
            // beside the record set's own.
            qsizetype characters = 0;
            // The links are kept as Latin-1 bytes only when every character of every link fits; a
            // single wider character makes all of them UTF-16.
            bool narrow = true;
            for (int row = 0; row < count; ++row) {
                const QStringView link = records.valueAt(row, linkField).text;
                characters += link.size();
                narrow = narrow &&
                         std::all_of(link.begin(), link.end(), [](QChar c) { return c.unicode() <= 0xff; });
            }
            if (narrow)
                rows->m_narrowLinks.resize(characters);
            else
                rows->m_wideLinks.reserve(characters);
            char *narrowOut = rows->m_narrowLinks.data();
            rows->m_linkEnds.reserve(size_t(count));
            qint32 end = 0;
            for (int row = 0; row < count; ++row) {
                const store::Value link = records.valueAt(row, linkField);
                if (link.isNull) {
                    // A null link stores the running end negated minus one, keeping the position
                    // for the next row: links "ab", null and "c" give 2, -3 and 3.
                    rows->m_linkEnds.push_back(-end - 1);
                    continue;
                }
                if (narrow) {
                    for (const QChar c : link.text)
                        *narrowOut++ = char(c.unicode());
                } else {
                    rows->m_wideLinks.append(link.text);
                }
                end += qint32(link.text.size());
                rows->m_linkEnds.push_back(end);
            }
        }
    }
    return rows;
}

// Delegates to the index over this object's key column, passing firstOnly through.
std::vector<qint32> DictionaryRows::matchingRows(const KeyMatcher &matcher, bool firstOnly) const {
    return m_index.matchingRows(*m_keys, matcher, firstOnly);
}

QString DictionaryRows::link(int row) const {
    if (m_noLinkField)
        throw *m_noLinkField;
    const qint32 end = m_linkEnds[size_t(row)];
    if (end < 0)
        return {};
    // The previous end is decoded when negative: for row 2 in the example above, -3 gives a begin
    // of 2, so the link is "c". A null row has already returned a null string before this.
    qint32 begin = row == 0 ? 0 : m_linkEnds[size_t(row) - 1];
    if (begin < 0)
        begin = -begin - 1;
    // m_wideLinks stays null when the links were kept narrow.
    if (m_wideLinks.isNull())
        return QString::fromLatin1(m_narrowLinks.constData() + begin, end - begin);
    return m_wideLinks.mid(begin, end - begin);
}

// ---- KeyCache -----------------------------------------------------------------------------

KeyCache::KeyCache(qint64 settleNanoseconds, std::function<qint64()> clock)
    : m_settle(settleNanoseconds)
    , m_clock(std::move(clock)) {
    // Without a clock given, the system clock's nanoseconds since the epoch are used.
    if (!m_clock) {
        m_clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
        };
    }
}

std::shared_ptr<const DictionaryRows> KeyCache::find(const QString &path, const store::FileStamp &stamp) {
    const auto entry = m_entries.find(path);
    if (entry == m_entries.end())
        return nullptr;
    // A differing stamp means the file changed: the entry is dropped, so the caller reads the file
    // afresh.
    if (entry->stamp != stamp) {
        m_entries.erase(entry);
        return nullptr;
    }
    return entry->rows;
}

bool KeyCache::settled(const store::FileStamp &stamp) const {
    // Settled when the stamp is valid and its last change lies at least m_settle before the
    // clock's now: with a settle of 2e9 and now at 10e9, a change at 8e9 is settled and one at
    // 8.5e9 is not.
    return stamp.valid && stamp.lastChange() <= m_clock() - m_settle;
}

void KeyCache::keep(const QString &path, const store::FileStamp &stamp,
                    std::shared_ptr<const DictionaryRows> rows) {
    // insert replaces any entry already kept under the same path.
    m_entries.insert(path, Entry{stamp, std::move(rows)});
}

} // namespace lookup
