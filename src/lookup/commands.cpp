// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include "lookup/log.h"
#include "lookup/lookup.h"
#include "lookup/matchrules.h"
#include "store/store.h"

namespace lookup {

namespace {

Message missingMessage(const QString &lowerName) {
    return {MissingDictionaryText(lowerName), platform::Critical};
}

Message notFoundMessage(const CommandInput &input) {
    return {NotFoundText(input.searchEngineName), platform::Information, true};
}

Message enterSearchTermMessage() {
    return {EnterSearchTermText(), platform::Information, true};
}

// A dictionary that could not be read: missing, or there but unreadable.
Message failureMessage(const CommandInput &input, const QString &name, const store::StoreError &error) {
    const QString lowerName = name.toLower();
    if (IsMissingDictionary(input.programDir, name))
        return missingMessage(lowerName);
    return {UnreadableDictionaryText(lowerName, error), platform::Critical};
}

// Lists every dictionary's keys. With the existence check (choosing "All") the listing stops at
// the first dictionary that is missing or unreadable, after saying so, and the keys before it
// stay. Without it a missing file is passed over silently and the unreadable ones are passed over
// and told in one message.
CommandResult listAllDictionaries(const CommandInput &input, bool existenceCheck) {
    CommandResult result;
    KeyList keys;
    QVector<QPair<QString, store::StoreError>> unreadable;
    for (const QString &name : input.dictionaries) {
        if (existenceCheck && IsMissingDictionary(input.programDir, name)) {
            result.messages << missingMessage(name.toLower());
            break;
        }
        try {
            AppendKeys(input.programDir, name, keys, input.cache);
        } catch (const store::StoreError &error) {
            if (existenceCheck) {
                result.messages << failureMessage(input, name, error);
                break;
            }
            if (!IsMissingDictionary(input.programDir, name))
                unreadable.append({name, error});
        }
    }
    if (!unreadable.isEmpty())
        result.messages << Message{UnreadableDictionariesText(unreadable), platform::Critical};
    result.keys = std::move(keys);
    return result;
}

// Opens the chosen dictionary for a command; on failure the result gets the message.
std::optional<OpenedDictionary> openScope(const CommandInput &input, OpenedDictionary::Reads reads,
                                          CommandResult &result) {
    try {
        return std::optional<OpenedDictionary>(std::in_place, input.programDir, input.scope, reads,
                                               input.cache);
    } catch (const store::StoreError &error) {
        result.messages << failureMessage(input, input.scope, error);
        return std::nullopt;
    }
}

KeyList allKeys(const OpenedDictionary &dictionary) {
    KeyList keys;
    dictionary.appendAllKeys(keys);
    return keys;
}

// The matcher of the exact or wildcard mode for the typed term. The wildcard mode's comparison
// text becomes the pending address, where the entry view finds it when it has to be re-created.
KeyMatcher searchMatcher(const CommandInput &input, CommandResult &result) {
    if (input.mode == SearchMode::WildCard) {
        const QString pattern = WildcardToPattern(input.term.toLower());
        result.pendingAddress = pattern;
        return KeyMatcher(KeyMatcher::Rule::WildCard, pattern);
    }
    return KeyMatcher(KeyMatcher::Rule::Exact, TrimSpaces(input.term).toString().toLower());
}

// Searches every listed dictionary; only when every one could be read do the matches replace the
// key list. A failed search leaves the key list and the pending address as they were.
bool searchAll(const CommandInput &input, CommandResult &result) {
    const KeyMatcher matcher = searchMatcher(input, result);
    KeyList found;
    QString failedName;
    try {
        CollectMatches(input.programDir, input.dictionaries, matcher, found, failedName, input.cache);
    } catch (const store::StoreError &error) {
        result.pendingAddress.reset();
        result.messages << failureMessage(input, failedName, error);
        return false;
    }
    result.keys = std::move(found);
    return true;
}

KeyList matches(const OpenedDictionary &dictionary, const KeyMatcher &matcher) {
    KeyList keys;
    dictionary.appendMatches(matcher, keys);
    return keys;
}

// Looks the keyword up in every listed dictionary, in list order, and stops at the first match,
// whose Link then becomes `address`. A dictionary that cannot be read is reported and ends the
// lookup (returns false) unless failures are to be passed over.
bool lookUpEverywhere(const CommandInput &input, const KeyMatcher &matcher, bool passOverFailures,
                      QString &address, CommandResult &result, QString *foundIn = nullptr) {
    for (const QString &name : input.dictionaries) {
        try {
            // Most dictionaries hold no match: read their keys alone, and the links only of the
            // dictionary that has one.
            OpenedDictionary dictionary(input.programDir, name, OpenedDictionary::Reads::Keys, input.cache);
            if (!dictionary.hasMatch(matcher))
                continue;
            if (const std::optional<QString> link = dictionary.findLink(matcher)) {
                address = *link;
                if (foundIn)
                    *foundIn = name;
                return true;
            }
        } catch (const store::StoreError &error) {
            if (!passOverFailures) {
                result.messages << failureMessage(input, name, error);
                return false;
            }
        }
    }
    return true;
}

// The entry is shown unless the key list is empty, which the key list decides, not the lookup.
void showEntryUnlessNothingListed(const CommandInput &input, const QString &address, CommandResult &result,
                                  const QString &foundIn = QString()) {
    result.pendingAddress = address;
    if (input.listedKeys == 0) {
        result.messages << notFoundMessage(input);
        return;
    }
    result.view = ViewStep::ShowEntry;
    result.address = address;
    if (!foundIn.isEmpty())
        result.entry = ShownEntry{TrimSpaces(input.term).toString(), foundIn};
}

} // namespace

CommandResult ChooseDictionary(const CommandInput &input) {
    CommandResult result;
    if (!store::IsPlainFile(store::CataloguePath(input.programDir))) {
        result.messages << missingMessage(kCatalogueName);
        return result;
    }
    if (IsAllScope(input.scope))
        return listAllDictionaries(input, true);
    const QString name = TrimSpaces(input.scope).toString().toLower();
    if (IsMissingDictionary(input.programDir, name)) {
        result.messages << missingMessage(name);
        return result;
    }
    // The list is replaced only once the dictionary has been read.
    try {
        result.keys =
            allKeys(OpenedDictionary(input.programDir, name, OpenedDictionary::Reads::Keys, input.cache));
    } catch (const store::StoreError &error) {
        result.messages << failureMessage(input, name, error);
    }
    return result;
}

bool ListsEveryKey(const QString &term) {
    return TrimSpaces(term).isEmpty();
}

CommandResult KeywordChanged(const CommandInput &input) {
    if (!ListsEveryKey(input.term))
        return {};
    return listAllDictionaries(input, false);
}

CommandResult PressEnter(const CommandInput &input) {
    CommandResult result;
    if (input.mode == SearchMode::WebSearch) {
        result.view = ViewStep::OpenBrowserWindow;
        return result;
    }
    if (IsAllScope(input.scope)) {
        // Only an exactly empty box counts as empty here; spaces list every key in exact mode.
        if (input.term.isEmpty()) {
            result.messages << enterSearchTermMessage();
            return result;
        }
        if (searchAll(input, result))
            result.view = ViewStep::ShowEntryView;
        return result;
    }
    const std::optional<OpenedDictionary> dictionary =
        openScope(input, OpenedDictionary::Reads::Keys, result);
    if (!dictionary)
        return result;
    if (input.term.isEmpty()) {
        result.keys = allKeys(*dictionary);
        result.messages << enterSearchTermMessage();
        return result;
    }
    result.keys = matches(*dictionary, searchMatcher(input, result));
    if (result.keys->isEmpty()) {
        result.messages << notFoundMessage(input);
        return result;
    }
    result.view = ViewStep::ShowEntryView;
    return result;
}

CommandResult Search(const CommandInput &input) {
    CommandResult result;
    const QStringView trimmedTerm = TrimSpaces(input.term);
    if (trimmedTerm.isEmpty()) {
        result.messages << enterSearchTermMessage();
        return result;
    }
    if (IsAllScope(input.scope)) {
        // The web search runs for "All" as it does for one dictionary.
        if (input.mode == SearchMode::WebSearch)
            result.view = ViewStep::OpenBrowserWindow;
        else if (searchAll(input, result))
            result.view = ViewStep::ShowEntryView;
        return result;
    }
    // The chosen dictionary is opened in every mode, the web search included.
    const std::optional<OpenedDictionary> dictionary =
        openScope(input, OpenedDictionary::Reads::Keys, result);
    if (!dictionary)
        return result;
    if (input.mode == SearchMode::WebSearch) {
        result.view = ViewStep::OpenBrowserWindow;
        return result;
    }
    result.keys = matches(*dictionary, searchMatcher(input, result));
    if (result.keys->isEmpty()) {
        result.messages << notFoundMessage(input);
        return result;
    }
    result.view = ViewStep::NavigateEntryView;
    result.address = trimmedTerm.toString();
    return result;
}

CommandResult Display(const CommandInput &input) {
    CommandResult result;
    if (input.mode == SearchMode::WebSearch) {
        result.view = ViewStep::OpenBrowserWindow;
        return result;
    }
    QString address = TrimSpaces(input.term).toString().toLower();
    const KeyMatcher matcher(KeyMatcher::Rule::Keyword, address);
    if (IsAllScope(input.scope)) {
        QString foundIn;
        if (!lookUpEverywhere(input, matcher, false, address, result, &foundIn))
            return result;
        showEntryUnlessNothingListed(input, address, result, foundIn);
        return result;
    }
    std::optional<OpenedDictionary> dictionary =
        openScope(input, OpenedDictionary::Reads::KeysAndLinks, result);
    if (!dictionary)
        return result;
    if (input.term.isEmpty()) {
        result.pendingAddress = address;
        result.keys = allKeys(*dictionary);
        result.messages << enterSearchTermMessage();
        return result;
    }
    // The box shows the selected key, but the keyword read above is what is looked up.
    result.keywordText = input.selectedKey;
    QString foundIn;
    try {
        if (const std::optional<QString> link = dictionary->findLink(matcher)) {
            address = *link;
            foundIn = TrimSpaces(input.scope).toString();
        }
    } catch (const store::StoreError &error) {
        result.messages << failureMessage(input, input.scope, error);
        return result;
    }
    showEntryUnlessNothingListed(input, address, result, foundIn);
    return result;
}

CommandResult OpenKey(const CommandInput &input) {
    CommandResult result;
    QString address = TrimSpaces(input.term).toString();
    const KeyMatcher matcher(KeyMatcher::Rule::Keyword, address.toLower());
    if (IsAllScope(input.scope)) {
        // Every dictionary is looked at, and the entry view shows what was found, or the keyword.
        QString foundIn;
        lookUpEverywhere(input, matcher, true, address, result, &foundIn);
        result.pendingAddress = address;
        result.view = ViewStep::ShowEntry;
        result.address = address;
        if (!foundIn.isEmpty())
            result.entry = ShownEntry{TrimSpaces(input.term).toString(), foundIn};
        return result;
    }
    std::optional<OpenedDictionary> dictionary;
    try {
        dictionary.emplace(input.programDir, input.scope, OpenedDictionary::Reads::KeysAndLinks, input.cache);
    } catch (const store::StoreError &error) {
        // The key goes to the entry view as it is.
        qCDebug(lcLookup) << "No link looked up in an unreadable dictionary:" << error.message();
    }
    result.keywordText = input.selectedKey;
    QString foundIn;
    if (dictionary) {
        try {
            if (const std::optional<QString> link = dictionary->findLink(matcher)) {
                address = *link;
                foundIn = TrimSpaces(input.scope).toString();
            }
        } catch (const store::StoreError &error) {
            qCDebug(lcLookup) << "The link could not be read; the key is shown instead:" << error.message();
        }
    }
    showEntryUnlessNothingListed(input, address, result, foundIn);
    return result;
}

CommandResult ListMatches(const CommandInput &input) {
    CommandResult result;
    if (input.mode == SearchMode::WebSearch || TrimSpaces(input.term).isEmpty())
        return result;
    // The wildcard mode's comparison text stays out of the pending address: that is the Search
    // button's.
    CommandResult unused;
    const KeyMatcher matcher = searchMatcher(input, unused);
    KeyList found;
    if (IsAllScope(input.scope)) {
        for (const QString &name : input.dictionaries) {
            try {
                OpenedDictionary(input.programDir, name, OpenedDictionary::Reads::Keys, input.cache)
                    .appendMatches(matcher, found);
            } catch (const store::StoreError &error) {
                // Listing as you type says nothing: the dictionary adds no matches.
                qCDebug(lcLookup) << "Matches as you type left out a dictionary:" << error.message();
            }
        }
    } else {
        try {
            OpenedDictionary(input.programDir, input.scope, OpenedDictionary::Reads::Keys, input.cache)
                .appendMatches(matcher, found);
        } catch (const store::StoreError &error) {
            qCDebug(lcLookup) << "Matches as you type not listed:" << error.message();
            return result;
        }
    }
    result.keys = std::move(found);
    return result;
}

} // namespace lookup
