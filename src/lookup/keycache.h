// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dictionary rows kept between lookup commands, valid only while their file is unchanged. A
// command still opens every dictionary in scope, so a file that is missing, unreadable or damaged
// fails exactly as on a fresh read; the open file's stamp (store::Stamp) then decides whether the
// rows kept from an earlier read serve or the file is read again.

#include "lookup/keylist.h"
#include "lookup/matchrules.h"
#include "store/store.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lookup {

// One dictionary's rows as read from one version of its file: the keys, prepared for matching,
// and the links when a command needed them. Never changed once read, so key lists share its keys.
class DictionaryRows {
public:
    // Reads every row's Key, and Link too when asked, from an open dictionary file. Throws
    // store::StoreError when the file cannot be read or has rows but no field Key. Keys the same
    // as those of `earlier` are shared with it rather than kept twice.
    static std::shared_ptr<const DictionaryRows> read(store::Connection &connection, bool withLinks,
                                                      const DictionaryRows *earlier = nullptr);

    int rowCount() const { return m_keys->size(); }
    const std::shared_ptr<const KeyColumn> &keys() const { return m_keys; }
    bool hasLinks() const { return m_hasLinks; }

    // The rows, in order, whose key the matcher accepts; with `firstOnly`, the first alone.
    std::vector<qint32> matchingRows(const KeyMatcher &matcher, bool firstOnly = false) const;
    // The Link of a row, read only when hasLinks(); a null link reads as an empty text. Throws the
    // store's error for a table without the field Link.
    QString link(int row) const;

private:
    std::shared_ptr<const KeyColumn> m_keys;
    KeyIndex m_index;
    bool m_hasLinks = false;
    std::optional<store::StoreError> m_noLinkField;
    // Links as Latin-1 when every character fits, which addresses nearly always do, else UTF-16.
    QByteArray m_narrowLinks;
    QString m_wideLinks;
    std::vector<qint32> m_linkEnds; // as KeyColumn::ends()
};

// The rows of the dictionaries the commands read, by file. Owned by the main window's command
// runner and handed to the commands through CommandInput; used by its worker thread alone.
class KeyCache {
public:
    // How long after its last change a file's rows start to be kept. Two versions of a file written
    // within one tick of its file system's clock can carry the same times; so rows are kept only
    // of a file whose last change lies further back than the coarsest clock in use (2 s on FAT).
    static constexpr qint64 kSettleNanoseconds = 2'000'000'000;

    // `clock` gives the time in nanoseconds since the epoch; the system's clock when empty.
    explicit KeyCache(qint64 settleNanoseconds = kSettleNanoseconds, std::function<qint64()> clock = {});

    // How long after its last change a file's rows start to be kept from now on; for tests, whose
    // files have just been written. Only while no command reads through the cache.
    void setSettleNanoseconds(qint64 nanoseconds) { m_settle = nanoseconds; }

    // The files read through this cache, whether their rows were then kept or not.
    int filesRead() const { return m_filesRead; }
    int size() const { return int(m_entries.size()); }
    void clear() { m_entries.clear(); }

private:
    friend class OpenedDictionary;

    struct Entry {
        store::FileStamp stamp;
        std::shared_ptr<const DictionaryRows> rows;
    };

    // The rows kept for the file when its stamp is still the same; a kept entry of another stamp
    // is dropped.
    std::shared_ptr<const DictionaryRows> find(const QString &path, const store::FileStamp &stamp);
    // True when rows read under this stamp may be kept: the file changed long enough ago.
    bool settled(const store::FileStamp &stamp) const;
    void keep(const QString &path, const store::FileStamp &stamp, std::shared_ptr<const DictionaryRows> rows);
    void forget(const QString &path) { m_entries.remove(path); }

    qint64 m_settle;
    std::function<qint64()> m_clock;
    QHash<QString, Entry> m_entries;
    int m_filesRead = 0;
};

} // namespace lookup
