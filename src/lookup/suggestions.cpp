// SPDX-License-Identifier: GPL-3.0-or-later
#include "suggestions.h"

#include "lookup/matchrules.h"

#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace lookup {

namespace {

// Three rows of the alignment table over b, reused from key to key.
class Aligner {
public:
    explicit Aligner(int longest)
        : m_cells(3 * size_t(longest + 1)) {}

    // Rows over a, columns over b; only the band of cells within `bound` of the diagonal is
    // computed, and the rest count as beyond the bound.
    template <typename A, typename B> int distance(const A *a, int m, const B *b, int n, int bound) {
        const int beyond = bound + 1;
        if (std::abs(m - n) > bound)
            return beyond;
        if (size_t(3 * (n + 1)) > m_cells.size())
            m_cells.resize(3 * size_t(n + 1));
        int *twoBack = m_cells.data();
        int *back = twoBack + (n + 1);
        int *row = back + (n + 1);
        for (int j = 0; j <= n; ++j)
            back[j] = j <= bound ? j : beyond;
        for (int i = 1; i <= m; ++i) {
            const int lo = std::max(1, i - bound);
            const int hi = std::min(n, i + bound);
            row[0] = i <= bound ? i : beyond;
            if (lo > 1)
                row[lo - 1] = beyond;
            int least = lo == 1 ? row[0] : beyond;
            const auto ai = unit(a[i - 1]);
            for (int j = lo; j <= hi; ++j) {
                const auto bj = unit(b[j - 1]);
                int cell = back[j - 1] + (ai == bj ? 0 : 1);
                cell = std::min(cell, back[j] + 1);
                cell = std::min(cell, row[j - 1] + 1);
                if (i > 1 && j > 1 && ai == unit(b[j - 2]) && unit(a[i - 2]) == bj)
                    cell = std::min(cell, twoBack[j - 2] + 1);
                cell = std::min(cell, beyond);
                row[j] = cell;
                least = std::min(least, cell);
            }
            if (hi < n)
                row[hi + 1] = beyond;
            if (least > bound)
                return beyond;
            int *const spare = twoBack;
            twoBack = back;
            back = row;
            row = spare;
        }
        return std::min(back[n], beyond);
    }

private:
    static char16_t unit(QChar c) { return c.unicode(); }
    static char16_t unit(char c) { return char16_t(uchar(c)); }
    static char16_t unit(char16_t c) { return c; }

    std::vector<int> m_cells;
};

} // namespace

int BoundedEditDistance(QStringView a, QStringView b, int bound) {
    if (bound < 0)
        return 0;
    Aligner aligner(int(b.size()));
    return aligner.distance(a.data(), int(a.size()), b.data(), int(b.size()), bound);
}

Suggestions RankSuggestions(QStringView text, const std::vector<SuggestionSource> &scope, int limit) {
    Suggestions out;
    const QStringView trimmed = TrimSpaces(text);
    const QString folded = FoldForSuggestions(trimmed);
    if (folded.isEmpty() || limit <= 0)
        return out;
    const QString lowerKeyword = trimmed.toString().toLower();
    const int length = int(folded.size());
    const quint32 textMask = CharacterMask(folded);
    // The text once more as Latin-1, compared byte for byte with the narrow copies, when it fits.
    const bool textIsNarrow =
        std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.unicode() <= 0xff; });
    const QByteArray narrowText = textIsNarrow ? folded.toLatin1() : QByteArray();

    // The distinct keys found at each distance, in list order, at most `limit` of each.
    std::array<std::vector<QString>, kMaxSuggestionEdits + 1> found;
    // Keys further than this can no longer make the list.
    int wanted = kMaxSuggestionEdits;
    Aligner aligner(length + kMaxSuggestionEdits);

    for (const SuggestionSource &source : scope) {
        const FoldedKeys &keys = *source.folded;
        const int rows = keys.size();
        for (int row = 0; row < rows; ++row) {
            // Once the list is full of equal keys, only an exact match is still looked for.
            const int bound = std::max(wanted, out.exactMatch ? -1 : 0);
            if (bound < 0)
                break;
            const int keyLength = keys.length(row);
            // An empty key is no suggestion, however short the text.
            if (keyLength == 0 || std::abs(keyLength - length) > bound)
                continue;
            const quint32 keyMask = keys.mask(row);
            if (int(qPopulationCount(textMask & ~keyMask)) > bound ||
                int(qPopulationCount(keyMask & ~textMask)) > bound)
                continue;
            int distance;
            if (keys.isNarrow()) {
                // A character of the text beyond Latin-1 costs an edit on its own: it is compared
                // as itself (UTF-16) against the key's bytes.
                distance = textIsNarrow ? aligner.distance(narrowText.constData(), length, keys.narrowAt(row),
                                                           keyLength, bound)
                                        : aligner.distance(folded.constData(), length, keys.narrowAt(row),
                                                           keyLength, bound);
            } else {
                const QStringView key = keys.wideAt(row);
                distance = aligner.distance(folded.constData(), length, key.data(), int(key.size()), bound);
            }
            if (distance > bound)
                continue;
            const QString key = source.original(row);
            if (distance == 0 && KeywordMatch(key, lowerKeyword))
                out.exactMatch = true;
            if (distance > wanted)
                continue;
            std::vector<QString> &bucket = found[size_t(distance)];
            if (int(bucket.size()) >= limit || std::find(bucket.begin(), bucket.end(), key) != bucket.end())
                continue;
            bucket.push_back(key);
            // A key further than the nearest `limit` can no longer make the list: later keys at
            // their distance come after them.
            int nearer = 0;
            for (int d = 0; d <= kMaxSuggestionEdits; ++d) {
                nearer += int(found[size_t(d)].size());
                if (nearer >= limit) {
                    wanted = std::min(wanted, d - 1);
                    break;
                }
            }
        }
        if (std::max(wanted, out.exactMatch ? -1 : 0) < 0)
            break;
    }
    for (const std::vector<QString> &bucket : found) {
        for (const QString &key : bucket) {
            if (out.keys.size() == limit)
                return out;
            out.keys << key;
        }
    }
    return out;
}

} // namespace lookup
