// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keys offered to a user who cannot spell one: first those equal to the typed text but for
// letter case and accents, then those within two edits of it (a character inserted, deleted or
// replaced, or two neighbours swapped), nearest first, and among equally near keys the one listed
// first. Pure logic over folded copies of the keys (foldedkeys.h): no file, no widget.

#include "lookup/foldedkeys.h"

#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

namespace lookup {

// The most keys a suggestion list offers.
inline constexpr int kMaxSuggestions = 10;
// How many edits a suggested key may lie from the typed text.
inline constexpr int kMaxSuggestionEdits = 2;

// The edit distance between two texts (optimal string alignment: insertions, deletions,
// substitutions and swaps of neighbouring characters, no character edited twice), counted in
// UTF-16 units, when it is at most `bound`; bound + 1 otherwise. Gives up as soon as no alignment
// can stay within the bound.
int BoundedEditDistance(QStringView a, QStringView b, int bound);

// One dictionary's part of the scope, in list order: its folded keys, and its keys as stored,
// row for row.
struct SuggestionSource {
    const FoldedKeys *folded = nullptr;
    std::function<QString(int)> original;
};

struct Suggestions {
    // The keys as stored, each once, nearest first.
    QStringList keys;
    // Some key of the scope equals the text as the entry lookup compares them (trimmed of spaces,
    // letter case ignored): the lookup finds it, and the user needs no suggestion.
    bool exactMatch = false;
};

// The suggestions for `text` (trimmed of spaces first) among the keys of the scope, the sources in
// list order; at most `limit` keys. Nothing for a text of nothing but spaces.
Suggestions RankSuggestions(QStringView text, const std::vector<SuggestionSource> &scope,
                            int limit = kMaxSuggestions);

} // namespace lookup
