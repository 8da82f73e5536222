#pragma once

// The dictionary reading behind the main window's lookup commands: listing keys, searching and
// finding an entry. Every command opens the files it needs anew and keeps nothing afterwards.

#include "lookup/keylist.h"
#include "lookup/matchrules.h"
#include "store/store.h"

#include <QPair>
#include <QString>
#include <QVector>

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
QString NotFoundText();
QString EnterSearchTermText();

// True when the dictionary list's text, trimmed of spaces, is "All" (letter case counts).
bool IsAllScope(const QString &dictionaryListText);

// True when a failed dictionary is missing rather than damaged: no plain file at its path.
bool IsMissingDictionary(const QString &programDir, const QString &name);

// One dictionary's rows, loaded for one command and released with this object.
class OpenedDictionary {
public:
    // What a command reads of each row: listing and searching need the keys alone, showing an
    // entry its link too. The other fields' text is never loaded.
    enum class Reads { Keys, KeysAndLinks };

    // Opens the file that DictionaryPath gives for the name and loads every row. Throws
    // store::StoreError when the file is absent, damaged or has rows without a field Key.
    OpenedDictionary(const QString &programDir, const QString &name, Reads reads = Reads::KeysAndLinks);

    int rowCount() const { return m_records.RecordCount(); }

    // Appends every row's key in record-set order (a row without a key adds an empty item).
    void appendAllKeys(KeyList &out) const;
    // Appends, in record-set order, the key of each row the matcher accepts, once per row. A row
    // without a key matches nothing.
    void appendMatches(const KeyMatcher &matcher, KeyList &out) const;
    // The Link of the first row, in record-set order, whose key the matcher accepts. Throws
    // store::StoreError when such a row exists but the table has no field Link.
    std::optional<QString> findLink(const KeyMatcher &matcher) const;
    // True when some row's key is accepted by the matcher.
    bool hasMatch(const KeyMatcher &matcher) const;

private:
    store::Connection m_connection;
    store::Recordset m_records;
    int m_keyField = -1;
};

// Appends to `found`, dictionary by dictionary in the given order, the keys the matcher accepts.
// Throws store::StoreError for the first dictionary that cannot be read; `failedName` then holds
// its name. What was appended before stays in `found`.
void CollectMatches(const QString &programDir, const QStringList &names, const KeyMatcher &matcher,
                    KeyList &found, QString &failedName);

} // namespace lookup
