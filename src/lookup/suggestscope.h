// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The suggestions over the dictionaries the user chose, read as the lookup commands read them:
// every dictionary in scope is opened, and its keys come from the key cache while its file is
// unchanged.

#include "lookup/suggestions.h"

#include <QString>
#include <QStringList>

namespace lookup {

class KeyCache;

struct SuggestionInput {
    QString programDir;
    QStringList dictionaries; // the dictionary list after "All", in list order
    QString scope;            // the dictionary list's text: "All" or a dictionary's name
    QString text;             // what the user typed
    KeyCache *cache = nullptr;
    FoldedKeyShelf *shelf = nullptr; // without one, the keys are folded afresh
    // Nothing is ranked when the entry lookup finds the text (after Display): the result is then
    // only `exactMatch`.
    bool unlessFound = false;
};

// The suggestions for the text among the keys of the scope. A dictionary that cannot be read adds
// none, without a message: the lookup commands tell of it.
Suggestions SuggestKeys(const SuggestionInput &input);

} // namespace lookup
