// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keys as the suggestions compare them: letter case and accents folded away, so that "ajna"
// finds "Ājñā" and "OPHIUCHUS" finds "Ophiuchus". Folding a million keys takes longer than a
// keystroke may, so each dictionary's folded copy is made once and kept while its keys are the
// ones the key cache holds.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace lookup {

class KeyColumn;

// The text as the suggestions compare it: lower case, decomposed (NFD), with every combining mark
// dropped. Plain ASCII text is only lower-cased.
QString FoldForSuggestions(QStringView text);

// The characters a folded text holds, as one bit each: a to z have a bit of their own, every other
// character shares one of six. A text that lacks the characters of m bits of another cannot come
// within fewer than m edits of it, which spares most keys the alignment.
quint32 CharacterMask(QStringView folded);

// A folded copy of a list of keys, in their order, laid out for a scan of every key: the folded
// text in one block (one byte a character when every folded character fits in Latin-1, as
// nearly all do once the accents are gone) and each key's length in an array of its own.
class FoldedKeys {
public:
    FoldedKeys() = default;
    // Folds `count` keys; key i is keyAt(i).
    FoldedKeys(int count, const std::function<QString(int)> &keyAt);

    int size() const { return int(m_lengths.size()); }
    // The folded key's length in UTF-16 units, at most kLengthCap.
    int length(int row) const { return m_lengths[size_t(row)]; }
    bool isNarrow() const { return m_wide.isNull(); }
    // The folded key as Latin-1 bytes (isNarrow()) or as UTF-16 (otherwise).
    const char *narrowAt(int row) const { return m_narrow.constData() + begin(row); }
    QStringView wideAt(int row) const { return QStringView(m_wide).mid(begin(row), m_lengths[size_t(row)]); }
    // The folded key, whichever way it is kept.
    QString at(int row) const;
    // CharacterMask of the folded key.
    quint32 mask(int row) const { return m_masks[size_t(row)]; }

    // Longer keys are kept with this length; no text the suggestions take comes near it.
    static constexpr int kLengthCap = 0xffff;

private:
    qsizetype begin(int row) const { return row == 0 ? 0 : m_ends[size_t(row) - 1]; }

    QByteArray m_narrow;
    QString m_wide;
    std::vector<qint64> m_ends;
    std::vector<quint16> m_lengths;
    std::vector<quint32> m_masks;
};

// The folded copies of the dictionaries' keys, one per dictionary file, each kept as long as the
// key column it was made from is alive and is the one the dictionary's read gives. Used by one
// thread at a time (the main window's worker).
class FoldedKeyShelf {
public:
    // The folded copy of `keys`, the keys read from the file at `path`: the one kept when it was
    // made from this very column, else made now.
    std::shared_ptr<const FoldedKeys> folded(const QString &path,
                                             const std::shared_ptr<const KeyColumn> &keys);

    // The files whose folded copies were made, kept or not: how often a copy had to be made.
    int copiesMade() const { return m_made; }
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        std::weak_ptr<const KeyColumn> source;
        std::shared_ptr<const FoldedKeys> folded;
    };
    QHash<QString, Entry> m_entries;
    int m_made = 0;
};

} // namespace lookup
