#include "matchrules.h"

#include <QChar>
#include <QVarLengthArray>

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

QStringView TrimSpaces(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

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

} // namespace lookup
