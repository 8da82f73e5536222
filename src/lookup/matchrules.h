// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the search and the entry lookup decide that a dictionary key matches what the user typed.
// Letter case is ignored by lower-casing both sides and then comparing exactly: the key is
// compared as key.toLower() would read, without making that copy, so that a scan over a million
// keys allocates nothing per key.

#include "text/spaces.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

namespace lookup {

class KeyColumn;

// The trimming of typed terms, from the text library (which the windows use without the lookup).
using text::TrimSpaces;

// The comparison text of the wildcard mode for a lower-cased, untrimmed term: every character
// kept in order, and each "*" replaced by nothing, so that the mode looks for the rest of the
// term as one piece ("t*rot" looks for "trot").
QString WildcardToPattern(QStringView lowerTerm);

// Exact mode: the key begins with the term. `lowerTerm` is the trimmed term, lower-cased; an
// empty term matches every key, a key shorter than the term none.
bool ExactMatch(QStringView key, QStringView lowerTerm);

// Wildcard mode: the key contains the comparison text somewhere. An empty key never matches; an
// empty comparison text matches every other key.
bool WildcardMatch(QStringView key, QStringView pattern);

// Entry lookup: the key, lower-cased, equals the keyword. `lowerKeyword` is the trimmed keyword,
// lower-cased; stored keys are not trimmed.
bool KeywordMatch(QStringView key, QStringView lowerKeyword);

// One of the three rules with its text prepared once for a whole scan.
class KeyMatcher {
public:
    enum class Rule { Exact, WildCard, Keyword };

    // `text` is what the rule compares with, already prepared by the caller: the lower-cased
    // trimmed term (Exact), the comparison text (WildCard) or the lower-cased trimmed keyword
    // (Keyword).
    KeyMatcher(Rule rule, const QString &text)
        : m_rule(rule)
        , m_text(text) {}

    Rule rule() const { return m_rule; }
    const QString &text() const { return m_text; }

    bool matches(QStringView key) const {
        switch (m_rule) {
        case Rule::Exact:
            return ExactMatch(key, m_text);
        case Rule::WildCard:
            return WildcardMatch(key, m_text);
        case Rule::Keyword:
            return KeywordMatch(key, m_text);
        }
        return false;
    }

private:
    Rule m_rule;
    QString m_text;
};

// A column of keys prepared for scans of every key with one matcher: the keys made of ASCII
// characters alone are kept lower-cased as bytes and compared there, a whole column at a time;
// every other key goes through the rules above. A scan accepts exactly the rows whose non-null
// key KeyMatcher::matches accepts.
class KeyIndex {
public:
    KeyIndex() = default;
    explicit KeyIndex(const KeyColumn &keys);

    // The rows of `keys` (the column the index was made from) that the matcher accepts, in order;
    // with `firstOnly`, the first of them alone.
    std::vector<qint32> matchingRows(const KeyColumn &keys, const KeyMatcher &matcher,
                                     bool firstOnly = false) const;

private:
    // One byte per character of the column's text: ASCII keys lower-cased, and every character
    // of other keys kOtherKey, which no ASCII comparison text holds.
    QByteArray m_lower;
    // Each row's key length and first bytes (see matchrules.cpp).
    std::vector<quint32> m_prints;
    // The rows of keys with a character outside ASCII, in order.
    std::vector<qint32> m_otherRows;
};

} // namespace lookup
