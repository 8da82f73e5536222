// SPDX-License-Identifier: GPL-3.0-or-later
#include "foldedkeys.h"

#include "lookup/keylist.h"

#include <algorithm>

namespace lookup {

// ASCII-only text takes a fast path: each of A to Z is shifted by 32 to its lower-case letter and
// every other unit is copied as it is, with no normalization.
QString FoldForSuggestions(QStringView text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        QString out(text.size(), Qt::Uninitialized);
        QChar *to = out.data();
        for (QChar c : text) {
            const char16_t u = c.unicode();
            *to++ = QChar(u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u);
        }
        return out;
    }
    // Lower-casing before NFD splits each accented letter into its base letter and its marks, and
    // the loop then drops the marks, so "Ājñā" comes out as "ajna".
    const QString decomposed = text.toString().toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t cp = decomposed.at(i).unicode();
        // A surrogate pair is joined into one code point so that the category tested is the whole
        // character's; a lone surrogate is kept as a single unit.
        if (QChar::isHighSurrogate(cp) && i + 1 < decomposed.size() &&
            decomposed.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(decomposed.at(i).unicode(), decomposed.at(i + 1).unicode());
            ++i;
        }
        switch (QChar::category(cp)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            if (QChar::requiresSurrogates(cp)) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
        }
    }
    return out;
}

// Letters a to z set bits 0 to 25, and any other unit sets bit 26 plus its value modulo 6: "b"
// sets bit 1, and "0" (48) sets bit 26.
quint32 CharacterMask(QStringView folded) {
    quint32 mask = 0;
    for (QChar c : folded) {
        const char16_t u = c.unicode();
        mask |= quint32(1) << (u >= 'a' && u <= 'z' ? u - 'a' : 26 + u % 6);
    }
    return mask;
}

// Keys are kept narrow in m_narrow until the first folded key with a character above U+00FF; from
// then on every key, earlier ones included, lives in m_wide. m_ends holds each key's running end,
// so keys "ab" and "cde" give ends 2 and 5.
FoldedKeys::FoldedKeys(int count, const std::function<QString(int)> &keyAt) {
    m_lengths.reserve(size_t(count));
    m_masks.reserve(size_t(count));
    m_ends.reserve(size_t(count));
    QString wide;
    QString folded;
    qsizetype total = 0;
    bool narrow = true;
    for (int row = 0; row < count; ++row) {
        // The key column hands out copies: the view must not outlive this one.
        const QString keyText = keyAt(row);
        const QStringView key(keyText);
        qsizetype length = key.size();
        quint32 mask = 0;
        const bool ascii = std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; });
        // An ASCII key needs no FoldForSuggestions, so in narrow mode it is lower-cased byte by
        // byte, and its mask is built the same way CharacterMask builds one.
        if (ascii && narrow) {
            // Nearly every key: lower-cased straight into the block, with no copy on the way.
            if (m_narrow.isEmpty())
                m_narrow.reserve(qsizetype(count) * 12);
            for (QChar c : key) {
                char16_t u = c.unicode();
                if (u >= 'A' && u <= 'Z')
                    u = char16_t(u + 32);
                m_narrow.append(char(u));
                mask |= quint32(1) << (u >= 'a' && u <= 'z' ? u - 'a' : 26 + u % 6);
            }
        } else {
            // Once the copy is wide, ASCII keys come here too, since m_narrow is no longer filled.
            folded = FoldForSuggestions(key);
            length = folded.size();
            mask = CharacterMask(folded);
            if (narrow &&
                !std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.unicode() <= 0xff; })) {
                // From here on every key is kept as UTF-16; the ones before are widened.
                narrow = false;
                wide = QString::fromLatin1(m_narrow);
                m_narrow = QByteArray();
            }
            if (narrow)
                m_narrow.append(folded.toLatin1());
            else
                wide.append(folded);
        }
        total += length;
        m_ends.push_back(total);
        // The running end keeps the full length; only the length array is capped.
        m_lengths.push_back(quint16(std::min<qsizetype>(length, kLengthCap)));
        m_masks.push_back(mask);
    }
    if (!narrow)
        m_wide = wide.isNull() ? QStringLiteral("") : wide;
    // Gives back whatever the reserve of twelve bytes a key left unused.
    m_narrow.squeeze();
}

// The length comes from m_ends rather than from the capped length array: with ends 2 and 5, row 1
// is read from offset 2 for 3 units.
QString FoldedKeys::at(int row) const {
    const qsizetype from = begin(row);
    const qsizetype length = m_ends[size_t(row)] - from;
    if (isNarrow())
        return QString::fromLatin1(m_narrow.constData() + from, length);
    return m_wide.mid(from, length);
}

std::shared_ptr<const FoldedKeys> FoldedKeyShelf::folded(const QString &path,
                                                         const std::shared_ptr<const KeyColumn> &keys) {
    // Copies of columns the key cache has let go of are dropped with them.
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        // Entries whose column has been released are pruned on every call, so the shelf never
        // holds more than the live columns.
        if (entry->source.expired())
            entry = m_entries.erase(entry);
        else
            ++entry;
    }
    const auto kept = m_entries.constFind(path);
    // A kept copy is reused only when it was made from this very column object, compared by
    // pointer; a fresh read of the file gives a new column, so a new fold is made and replaces the
    // entry under the path.
    if (kept != m_entries.constEnd() && kept->source.lock() == keys)
        return kept->folded;
    auto folded =
        std::make_shared<const FoldedKeys>(keys->size(), [&keys](int row) { return keys->at(row); });
    ++m_made;
    m_entries.insert(path, Entry{keys, folded});
    return folded;
}

} // namespace lookup
