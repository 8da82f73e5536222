// SPDX-License-Identifier: GPL-3.0-or-later
#include "suggestscope.h"

#include "lookup/log.h"
#include "lookup/lookup.h"
#include "store/store.h"

#include <memory>
#include <vector>

namespace lookup {

Suggestions SuggestKeys(const SuggestionInput &input) {
    if (TrimSpaces(input.text).isEmpty())
        return {};
    const QStringList names = IsAllScope(input.scope) ? input.dictionaries : QStringList{input.scope};
    // Kept alive for the ranking: the key columns the originals point into, and the folded copies.
    std::vector<std::shared_ptr<const KeyColumn>> columns;
    std::vector<std::shared_ptr<const FoldedKeys>> copies;
    FoldedKeyShelf ownShelf;
    FoldedKeyShelf &shelf = input.shelf ? *input.shelf : ownShelf;
    // The entry lookup's own test, on the keys' index: far cheaper than the ranking.
    const KeyMatcher found(KeyMatcher::Rule::Keyword, TrimSpaces(input.text).toString().toLower());
    // A key equal to the text anywhere in scope means no suggestions: known before any dictionary
    // is folded, so that a Display that found its entry costs no folded copy of the others.
    if (input.unlessFound) {
        for (const QString &name : names) {
            try {
                const OpenedDictionary dictionary(input.programDir, name, OpenedDictionary::Reads::Keys,
                                                  input.cache);
                if (dictionary.hasMatch(found)) {
                    Suggestions none;
                    none.exactMatch = true;
                    return none;
                }
            } catch (const store::StoreError &error) {
                qCDebug(lcLookup) << "Suggestions left out a dictionary:" << error.message();
            }
        }
    }
    for (const QString &name : names) {
        try {
            const OpenedDictionary dictionary(input.programDir, name, OpenedDictionary::Reads::Keys,
                                              input.cache);
            columns.push_back(dictionary.keyColumn());
            copies.push_back(shelf.folded(store::DictionaryPath(input.programDir, name), columns.back()));
        } catch (const store::StoreError &error) {
            qCDebug(lcLookup) << "Suggestions left out a dictionary:" << error.message();
        }
    }
    std::vector<SuggestionSource> scope;
    scope.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const KeyColumn *keys = columns[i].get();
        scope.push_back({copies[i].get(), [keys](int row) { return keys->at(row); }});
    }
    return RankSuggestions(input.text, scope);
}

} // namespace lookup
