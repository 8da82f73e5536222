// SPDX-License-Identifier: GPL-3.0-or-later
#include "keycache.h"

#include <algorithm>
#include <chrono>

namespace lookup {

// ---- DictionaryRows -----------------------------------------------------------------------

std::shared_ptr<const DictionaryRows> DictionaryRows::read(store::Connection &connection, bool withLinks,
                                                           const DictionaryRows *earlier) {
    store::Recordset records =
        store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll),
                           withLinks ? QStringList{QStringLiteral("Key"), QStringLiteral("Link")}
                                     : QStringList{QStringLiteral("Key")});
    const int count = records.RecordCount();
    // An empty table needs no Key field; rows without one cannot be listed or searched.
    const int keyField = count > 0 ? records.requireField(u"Key") : records.fieldIndex(u"Key");

    auto rows = std::make_shared<DictionaryRows>();
    std::shared_ptr<KeyColumn> keys;
    if (keyField >= 0 && records.fieldNames().size() == 1) {
        // The keys alone were loaded, laid out as a key column is: taken over, not copied.
        QString text;
        std::vector<qint32> ends;
        records.takeCells(text, ends);
        keys = std::make_shared<KeyColumn>(std::move(text), std::move(ends));
    } else {
        keys = std::make_shared<KeyColumn>();
        qsizetype characters = 0;
        for (int row = 0; row < count; ++row)
            characters += records.valueAt(row, keyField).text.size();
        keys->reserve(count, characters);
        for (int row = 0; row < count; ++row) {
            const store::Value key = records.valueAt(row, keyField);
            keys->append(key.text, key.isNull);
        }
    }
    if (earlier && earlier->m_keys->text() == keys->text() && earlier->m_keys->ends() == keys->ends()) {
        // Links read for keys already kept: the rows are the same, and so is their index.
        rows->m_keys = earlier->m_keys;
        rows->m_index = earlier->m_index;
    } else {
        rows->m_index = KeyIndex(*keys);
        rows->m_keys = std::move(keys);
    }

    if (withLinks) {
        rows->m_hasLinks = true;
        const int linkField = records.fieldIndex(u"Link");
        if (linkField < 0) {
            // Told only when a command looks up a row's link, with the store's own words.
            try {
                records.requireField(u"Link");
            } catch (const store::StoreError &error) {
                rows->m_noLinkField = error;
            }
        } else {
            KeyColumn links;
            for (int row = 0; row < count; ++row) {
                const store::Value link = records.valueAt(row, linkField);
                links.append(link.text, link.isNull);
            }
            const QString &text = links.text();
            const bool narrow =
                std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
            if (narrow)
                rows->m_narrowLinks = text.toLatin1();
            else
                rows->m_wideLinks = text;
            rows->m_linkEnds = links.ends();
        }
    }
    return rows;
}

std::vector<qint32> DictionaryRows::matchingRows(const KeyMatcher &matcher, bool firstOnly) const {
    return m_index.matchingRows(*m_keys, matcher, firstOnly);
}

QString DictionaryRows::link(int row) const {
    if (m_noLinkField)
        throw *m_noLinkField;
    const qint32 end = m_linkEnds[size_t(row)];
    if (end < 0)
        return {};
    qint32 begin = row == 0 ? 0 : m_linkEnds[size_t(row) - 1];
    if (begin < 0)
        begin = -begin - 1;
    if (m_wideLinks.isNull())
        return QString::fromLatin1(m_narrowLinks.constData() + begin, end - begin);
    return m_wideLinks.mid(begin, end - begin);
}

// ---- KeyCache -----------------------------------------------------------------------------

KeyCache::KeyCache(qint64 settleNanoseconds, std::function<qint64()> clock)
    : m_settle(settleNanoseconds)
    , m_clock(std::move(clock)) {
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
    if (entry->stamp != stamp) {
        m_entries.erase(entry);
        return nullptr;
    }
    return entry->rows;
}

bool KeyCache::settled(const store::FileStamp &stamp) const {
    return stamp.valid && stamp.lastChange() <= m_clock() - m_settle;
}

void KeyCache::keep(const QString &path, const store::FileStamp &stamp,
                    std::shared_ptr<const DictionaryRows> rows) {
    m_entries.insert(path, Entry{stamp, std::move(rows)});
}

} // namespace lookup
