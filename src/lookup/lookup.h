// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The dictionary reading behind the main window's lookup commands: listing keys, searching and
// finding an entry. Every command opens the files it needs anew; their rows may come from a
// KeyCache while the files are unchanged.

#include "lookup/keycache.h"
#include "lookup/keylist.h"
#include "lookup/matchrules.h"
#include "store/store.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace lookup {

// The entry of the dictionary list that stands for every dictionary.
inline const QString kAllDictionaries = QStringLiteral("All");
// The base name of the dictionary catalogue, used when the catalogue itself is missing.
inline const QString kCatalogueName = QStringLiteral("divination");

// Message texts; a carriage return separates lines.
QString MissingDictionaryText(const QString &lowerName);
QString UnreadableDictionaryText(const QString &lowerName, const store::StoreError &error);
// One message for a command that could not read several dictionaries: how many, and the first
// few names with their reasons.
QString UnreadableDictionariesText(const QVector<QPair<QString, store::StoreError>> &failures);
// The catalogue rows whose names cannot name a dictionary file, and why; they are never opened.
QString UnusableCatalogueNamesText(const QVector<QPair<QString, QString>> &names);
// The catalogue names more dictionaries than the program lists.
QString TooManyDictionariesText(int limit);
// Points to the web search: `engineName` names the engine ("DuckDuckGo"); an empty name stands
// for an address of the user's own.
QString NotFoundText(const QString &engineName = QStringLiteral("Google"));
QString EnterSearchTermText();

// True when the dictionary list's text, trimmed of spaces, is "All" (letter case counts).
bool IsAllScope(const QString &dictionaryListText);

// True when a failed dictionary is missing rather than damaged: no plain file at its path.
bool IsMissingDictionary(const QString &programDir, const QString &name);

// One dictionary's rows for one command. Without a key cache the file is opened and read anew
// every time. With one, a file whose stamp (store::Stamp, taken by path) is the one its kept rows
// were read under is not opened at all: those rows serve. Any other file is opened, so that one
// that is missing, unreadable or damaged fails as a fresh read fails, and its rows come from the
// cache when the open file's stamp is still the kept one, or are read and kept there.
class OpenedDictionary {
public:
    // What a command reads of each row: listing and searching need the keys alone, showing an
    // entry its link too. The other fields' text is never loaded.
    enum class Reads { Keys, KeysAndLinks };

    // Opens the file that DictionaryPath gives for the name and loads its rows. Throws
    // store::StoreError when the file is absent, damaged or has rows without a field Key.
    OpenedDictionary(const QString &programDir, const QString &name, Reads reads = Reads::KeysAndLinks,
                     KeyCache *cache = nullptr);

    int rowCount() const { return m_rows->rowCount(); }
    // Every row's key, shared with the key cache.
    const std::shared_ptr<const KeyColumn> &keyColumn() const { return m_rows->keys(); }

    // Appends every row's key in record-set order (a row without a key adds an empty item).
    void appendAllKeys(KeyList &out) const;
    // Appends, in record-set order, the key of each row the matcher accepts, once per row. A row
    // without a key matches nothing.
    void appendMatches(const KeyMatcher &matcher, KeyList &out) const;
    // The Link of the first row, in record-set order, whose key the matcher accepts; the links are
    // read now when they were not. Throws store::StoreError when such a row exists but the table
    // has no field Link, or the file cannot be read again.
    std::optional<QString> findLink(const KeyMatcher &matcher);
    // True when some row's key is accepted by the matcher.
    bool hasMatch(const KeyMatcher &matcher) const;

private:
    // Opens the file and takes its stamp; rows kept under that stamp become m_rows.
    void open();
    void read(bool withLinks);

    QString m_path;
    KeyCache *m_cache = nullptr;
    store::Connection m_connection;
    store::FileStamp m_stamp;
    bool m_keep = false; // rows read under m_stamp may be kept in the cache
    std::shared_ptr<const DictionaryRows> m_rows;
};

// Appends every key of one dictionary, in record-set order. Throws store::StoreError when the
// file cannot be read; nothing is appended then.
void AppendKeys(const QString &programDir, const QString &name, KeyList &keys, KeyCache *cache = nullptr);

// Appends to `found`, dictionary by dictionary in the given order, the keys the matcher accepts.
// Throws store::StoreError for the first dictionary that cannot be read; `failedName` then holds
// its name. What was appended before stays in `found`.
void CollectMatches(const QString &programDir, const QStringList &names, const KeyMatcher &matcher,
                    KeyList &found, QString &failedName, KeyCache *cache = nullptr);

// The most dictionaries the dictionary list offers; a catalogue that names more has the rest left
// unread.
inline constexpr int kMaxDictionaries = 1000;

// The catalogue as the main window lists it at start.
struct Catalogue {
    // The dictionaries it names, in its order: null and empty names are passed over, and names that
    // cannot name a dictionary file are in `unusable` with the reason.
    QStringList names;
    // Every listed dictionary's keys, in list order; a dictionary that cannot be read adds none.
    KeyList keys;
    QVector<QPair<QString, QString>> unusable;
    // The catalogue named more than `limit` dictionaries: the names after those were not read.
    bool overLimit = false;
};

// Reads the catalogue of the program folder and the keys of at most `limit` of its dictionaries.
// Errors are passed over: an unreadable catalogue lists nothing, an unreadable dictionary is
// still listed but adds no keys.
Catalogue ReadCatalogue(const QString &programDir, KeyCache *cache = nullptr, int limit = kMaxDictionaries);

} // namespace lookup
