// SPDX-License-Identifier: GPL-3.0-or-later
#include "matchrules.h"

#include "lookup/keylist.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lookup {

namespace {

char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Reads a text as the UTF-16 units of its lower-case form, one unit at a time: the units that
// QString::toLower() would produce, including the two-unit lower case of U+0130 and letters
// outside the Basic Multilingual Plane, with no copy of the text.
class LowerUnits {
public:
    explicit LowerUnits(QStringView text)
        : m_p(text.utf16())
        , m_end(text.utf16() + text.size()) {}

    bool next(char16_t &unit) {
        if (m_pending != 0) {
            unit = m_pending;
            m_pending = 0;
            return true;
        }
        if (m_p == m_end)
            return false;
        const char16_t c = *m_p++;
        if (c < 0x80) {
            unit = asciiLower(c);
            return true;
        }
        unit = other(c);
        return true;
    }

private:
    char16_t other(char16_t c) {
        // The one letter whose lower case is longer than itself: capital I with dot above.
        if (c == 0x130) {
            m_pending = 0x307;
            return u'i';
        }
        if (QChar::isHighSurrogate(c) && m_p != m_end && QChar::isLowSurrogate(*m_p)) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, *m_p++));
            if (QChar::requiresSurrogates(lower)) {
                m_pending = QChar::lowSurrogate(lower);
                return QChar::highSurrogate(lower);
            }
            return char16_t(lower);
        }
        return char16_t(QChar::toLower(char32_t(c)));
    }

    const char16_t *m_p;
    const char16_t *m_end;
    // The second unit of a two-unit lower case; never 0 when set.
    char16_t m_pending = 0;
};

// True when the lower-case form of the key begins with `lower`.
bool lowerStartsWith(LowerUnits &key, QStringView lower) {
    char16_t unit;
    for (const QChar wanted : lower) {
        if (!key.next(unit) || unit != wanted.unicode())
            return false;
    }
    return true;
}

} // namespace

QString WildcardToPattern(QStringView lowerTerm) {
    QString pattern;
    pattern.reserve(lowerTerm.size());
    for (const QChar c : lowerTerm) {
        if (c != u'*')
            pattern.append(c);
    }
    return pattern;
}

bool ExactMatch(QStringView key, QStringView lowerTerm) {
    LowerUnits units(key);
    return lowerStartsWith(units, lowerTerm);
}

bool KeywordMatch(QStringView key, QStringView lowerKeyword) {
    LowerUnits units(key);
    char16_t rest;
    return lowerStartsWith(units, lowerKeyword) && !units.next(rest);
}

bool WildcardMatch(QStringView key, QStringView pattern) {
    if (key.isEmpty())
        return false;
    if (pattern.isEmpty())
        return true;
    const char16_t first = pattern.front().unicode();
    // Lower case goes character by character, so a match begins where the lower case of some
    // key character begins, unless the text begins with the second half of one: the combining
    // dot of U+0130 or a low surrogate. Those rare texts are searched in a lower-cased copy.
    if (first == 0x307 || QChar::isLowSurrogate(first)) {
        QVarLengthArray<char16_t, 256> lower;
        LowerUnits units(key);
        char16_t unit;
        while (units.next(unit))
            lower.append(unit);
        return QStringView(lower.constData(), lower.size()).indexOf(pattern) >= 0;
    }
    const char16_t *text = key.utf16();
    const qsizetype size = key.size();
    const qsizetype patternSize = pattern.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        qsizetype k = i;
        qsizetype j = 0;
        if (c < 0x80) {
            if (asciiLower(c) != first)
                continue;
            // Plain letters compare here; the first other character goes to the general rule.
            for (++k, ++j; j < patternSize && k < size && text[k] < 0x80; ++k, ++j) {
                if (asciiLower(text[k]) != pattern[j].unicode())
                    break;
            }
            if (j == patternSize)
                return true;
            if (k == size || text[k] < 0x80)
                continue;
        } else if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1])) {
            continue;
        }
        LowerUnits rest(key.mid(k));
        if (lowerStartsWith(rest, pattern.mid(j)))
            return true;
    }
    return false;
}

// ---- KeyIndex -----------------------------------------------------------------------------

namespace {

// What every character of a key with a character outside ASCII reads as in the lower-cased bytes.
constexpr uchar kOtherKey = 0xff;

qint32 endOf(qint32 end) {
    return end < 0 ? -end - 1 : end;
}

// Each row's key length (at most 255) and first three bytes, packed in 32 bits and kept in one
// array: a scan for a beginning or a whole key compares four rows at a time there, and looks at
// the text only for the rows that pass.
constexpr int kPrintBytes = 3;
constexpr quint32 kLongKey = 255;
// The print of a null key: no ASCII text's print has these bytes.
constexpr quint32 kNullPrint = 0xffffffff;

quint32 bytesOf(const uchar *bytes, qsizetype size) {
    quint32 head = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(size, kPrintBytes); ++i)
        head |= quint32(bytes[i]) << (8 * i);
    return head;
}

quint32 printOf(const uchar *bytes, qsizetype size) {
    return quint32(std::min<qsizetype>(size, kLongKey)) << 24 | bytesOf(bytes, size);
}

// Calls `found` for each row whose print, masked, equals `wanted`, in order, until it returns
// true with `firstOnly`.
template <typename Found>
void scanPrints(const std::vector<quint32> &prints, quint32 mask, quint32 wanted, bool firstOnly,
                Found found) {
    const qsizetype count = qsizetype(prints.size());
    const quint32 *print = prints.data();
    qsizetype row = 0;
#if defined(__SSE2__)
    const __m128i masks = _mm_set1_epi32(int(mask));
    const __m128i wanteds = _mm_set1_epi32(int(wanted));
    for (; row + 4 <= count; row += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(print + row));
        int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(four, masks), wanteds)));
        while (hits != 0) {
            if (found(row + __builtin_ctz(unsigned(hits))) && firstOnly)
                return;
            hits &= hits - 1;
        }
    }
#endif
    for (; row < count; ++row) {
        if ((print[row] & mask) == wanted && found(row) && firstOnly)
            return;
    }
}

// Lower-cases `size` characters into bytes; characters outside ASCII come out as bytes that are
// overwritten afterwards. Returns false when there was one.
bool lowerAscii(const char16_t *in, qsizetype size, uchar *out) {
    bool ascii = true;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i beforeA = _mm_set1_epi16('A' - 1);
    const __m128i afterZ = _mm_set1_epi16('Z' + 1);
    const __m128i notAscii = _mm_set1_epi16(short(0xff80));
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, notAscii), zero)) != 0xffff)
            ascii = false;
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, beforeA), _mm_cmplt_epi16(units, afterZ));
        units = _mm_add_epi16(units, _mm_and_si128(upper, caseBit));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = in[i];
        if (c >= 0x80) {
            ascii = false;
            out[i] = kOtherKey;
        } else {
            out[i] = uchar(asciiLower(c));
        }
    }
    return ascii;
}

// lowerAscii for Latin-1 text.
bool lowerAscii(const uchar *in, qsizetype size, uchar *out) {
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = in[i];
        ascii = ascii && c < 0x80;
        out[i] = c >= 'A' && c <= 'Z' ? uchar(c | 0x20) : c;
    }
    return ascii;
}

// The first place at or after `from` where `pattern` (not empty) stands in `text`, or -1.
qsizetype findBytes(const uchar *text, qsizetype size, qsizetype from, const uchar *pattern,
                    qsizetype patternSize) {
    const qsizetype last = size - patternSize; // the last place a match can begin
    qsizetype i = from;
    const uchar first = pattern[0];
    const uchar final = pattern[patternSize - 1];
#if defined(__SSE2__)
    // Sixteen places at a time: those whose first and last bytes fit are compared in full.
    const __m128i firsts = _mm_set1_epi8(char(first));
    const __m128i finals = _mm_set1_epi8(char(final));
    for (; i + 15 <= last; i += 16) {
        const __m128i begins = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + patternSize - 1));
        unsigned candidates = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(begins, firsts), _mm_cmpeq_epi8(ends, finals))));
        while (candidates != 0) {
            const qsizetype at = i + __builtin_ctz(candidates);
            if (patternSize <= 2 || std::memcmp(text + at + 1, pattern + 1, size_t(patternSize - 2)) == 0)
                return at;
            candidates &= candidates - 1;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (text[i] == first && text[i + patternSize - 1] == final &&
            (patternSize <= 2 || std::memcmp(text + i + 1, pattern + 1, size_t(patternSize - 2)) == 0))
            return i;
    }
    return -1;
}

} // namespace

KeyIndex::KeyIndex(const KeyColumn &keys) {
    const qsizetype size = keys.isNarrow() ? keys.latin1().size() : keys.text().size();
    m_lower = QByteArray(size, Qt::Uninitialized);
    auto *lower = reinterpret_cast<uchar *>(m_lower.data());
    const auto *units = reinterpret_cast<const char16_t *>(keys.text().constData());
    const auto *bytes = reinterpret_cast<const uchar *>(keys.latin1().constData());
    const bool ascii = keys.isNarrow() ? lowerAscii(bytes, size, lower) : lowerAscii(units, size, lower);
    auto otherAt = [&](qint32 begin, qint32 end) {
        if (keys.isNarrow())
            return std::any_of(bytes + begin, bytes + end, [](uchar c) { return c >= 0x80; });
        return std::any_of(units + begin, units + end, [](char16_t c) { return c >= 0x80; });
    };
    const std::vector<qint32> &ends = keys.ends();
    m_prints.resize(ends.size());
    qint32 begin = 0;
    for (size_t row = 0; row < ends.size(); ++row) {
        const qint32 end = endOf(ends[row]);
        // Some key has another character: such keys are left to the rules, whole.
        if (!ascii && ends[row] >= 0 && otherAt(begin, end)) {
            std::memset(lower + begin, kOtherKey, size_t(end - begin));
            m_otherRows.push_back(qint32(row));
        }
        m_prints[row] = ends[row] < 0 ? kNullPrint : printOf(lower + begin, end - begin);
        begin = end;
    }
}

namespace {

// The rows of the column whose key `accepts` (row, begin and length in the text); null keys are
// passed over.
template <typename Accepts>
void scanRows(const std::vector<qint32> &ends, bool firstOnly, std::vector<qint32> &rows, Accepts accepts) {
    qint32 begin = 0;
    const qsizetype count = qsizetype(ends.size());
    for (qsizetype row = 0; row < count; ++row) {
        const qint32 end = ends[size_t(row)];
        if (end < 0) {
            begin = -end - 1;
            continue;
        }
        if (accepts(row, begin, end - begin)) {
            rows.push_back(qint32(row));
            if (firstOnly)
                return;
        }
        begin = end;
    }
}

} // namespace

std::vector<qint32> KeyIndex::matchingRows(const KeyColumn &keys, const KeyMatcher &matcher,
                                           bool firstOnly) const {
    std::vector<qint32> rows;
    const QString &text = matcher.text();
    const bool asciiText = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    auto byRules = [&](qint32 row) { return !keys.isNull(row) && matcher.matches(keys.at(row)); };
    if (!asciiText) {
        // The lower case of an ASCII key is ASCII: only the other keys can hold such a text.
        for (const qint32 row : m_otherRows) {
            if (byRules(row)) {
                rows.push_back(row);
                if (firstOnly)
                    break;
            }
        }
        return rows;
    }

    QByteArray wanted(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        wanted[i] = char(text.at(i).unicode());
    const auto *pattern = reinterpret_cast<const uchar *>(wanted.constData());
    const qsizetype patternSize = wanted.size();
    const auto *lower = reinterpret_cast<const uchar *>(m_lower.constData());
    const std::vector<qint32> &ends = keys.ends();
    // Past its first byte, a text compared with the other keys' bytes never matches; so the
    // scans below accept ASCII keys alone, unless the text is empty: then every key is judged by
    // its length, which the rules agree with.
    const bool rulesForOthers = patternSize > 0 && !m_otherRows.empty();
    // The first match among the ASCII keys is not the first overall when another key comes first.
    const bool scanFirstOnly = firstOnly && !rulesForOthers;

    // The prints narrow the rows down to those whose length and first bytes fit; the text
    // decides the rest.
    const bool whole = matcher.rule() == KeyMatcher::Rule::Keyword;
    const qsizetype printed = std::min<qsizetype>(patternSize, kPrintBytes);
    const quint32 bytesMask = (quint32(1) << (8 * printed)) - 1;
    const quint32 wantedBytes = bytesOf(pattern, patternSize);
    auto fits = [&](qsizetype row) {
        const qint32 end = ends[size_t(row)];
        const qint32 begin = row == 0 ? 0 : endOf(ends[size_t(row) - 1]);
        const qint32 length = end - begin;
        if (whole ? length != patternSize : length < patternSize)
            return false;
        if (patternSize > kPrintBytes && std::memcmp(lower + begin + kPrintBytes, pattern + kPrintBytes,
                                                     size_t(patternSize - kPrintBytes)) != 0)
            return false;
        rows.push_back(qint32(row));
        return true;
    };
    switch (matcher.rule()) {
    case KeyMatcher::Rule::Exact:
    case KeyMatcher::Rule::Keyword:
        if (patternSize == 0) {
            scanRows(ends, scanFirstOnly, rows,
                     [&](qsizetype, qint32, qint32 length) { return !whole || length == 0; });
        } else if (whole && patternSize < qsizetype(kLongKey)) {
            scanPrints(m_prints, 0xff000000 | bytesMask, quint32(patternSize) << 24 | wantedBytes,
                       scanFirstOnly, fits);
        } else {
            scanPrints(m_prints, bytesMask, wantedBytes, scanFirstOnly, fits);
        }
        break;
    case KeyMatcher::Rule::WildCard:
        if (patternSize == 0) {
            scanRows(ends, scanFirstOnly, rows, [](qsizetype, qint32, qint32 length) { return length > 0; });
            break;
        }
        // The text in the whole column at once; a place that runs past the end of its key is no
        // match, and a key is listed once.
        {
            const qsizetype size = m_lower.size();
            qsizetype from = 0;
            qsizetype row = 0;
            qint32 rowEnd = ends.empty() ? 0 : endOf(ends[0]);
            while (from <= size - patternSize) {
                const qsizetype hit = findBytes(lower, size, from, pattern, patternSize);
                if (hit < 0)
                    break;
                while (rowEnd <= hit)
                    rowEnd = endOf(ends[size_t(++row)]);
                if (hit + patternSize <= rowEnd) {
                    rows.push_back(qint32(row));
                    if (scanFirstOnly)
                        break;
                    from = rowEnd;
                } else {
                    from = hit + 1;
                }
            }
        }
        break;
    }
    if (!rulesForOthers)
        return rows;

    std::vector<qint32> others;
    for (const qint32 row : m_otherRows) {
        if (byRules(row)) {
            others.push_back(row);
            if (firstOnly)
                break;
        }
    }
    std::vector<qint32> merged;
    merged.reserve(rows.size() + others.size());
    std::merge(rows.begin(), rows.end(), others.begin(), others.end(), std::back_inserter(merged));
    if (firstOnly && merged.size() > 1)
        merged.resize(1);
    return merged;
}

} // namespace lookup
