// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's lookup commands as decisions without widgets: each takes what the window
// shows (term, dictionary list, mode, key list) and returns what to do, and the window only
// applies the result. Every dictionary in scope is opened by each command; its rows come from the
// key cache while its file is unchanged, and are read afresh otherwise.

#include "lookup/keylist.h"
#include "platform/platform.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace lookup {

class KeyCache;

// The option buttons: exact search, wildcard search, or the web search in the browser window.
enum class SearchMode { Exact, WildCard, WebSearch };

// What a command reads of the window and of the program.
struct CommandInput {
    QString programDir;
    QStringList dictionaries; // the dictionary list after "All", in list order
    QString scope;            // the dictionary list's text: "All" or a dictionary's name
    SearchMode mode = SearchMode::Exact;
    QString term;           // the keyword box's text
    QString pendingAddress; // the lookup state's pending address before the command
    int listedKeys = 0;     // rows in the key list before the command
    std::optional<QString> selectedKey;
    KeyCache *cache = nullptr; // without one, every file is read afresh
    // The web search engine as the not-found message names it; empty for an address of the
    // user's own.
    QString searchEngineName = QStringLiteral("Google");
};

struct Message {
    QString text;
    platform::MessageStyle style = platform::Information;
    bool focusKeyword = false; // the keyword box takes the focus after the message
};

// What the window does after the messages.
enum class ViewStep {
    None,
    ShowEntryView,     // show the entry view and hide the browser window
    NavigateEntryView, // open `address` in the entry view without bringing it forward
    ShowEntry,         // open `address` in the entry view, show it and hide the browser window
    OpenBrowserWindow, // a new browser window searches the web for the term
};

// The row whose entry a command shows: the term as the user asked for it and the dictionary it
// was found in, for the history.
struct ShownEntry {
    QString term;
    QString dictionary;
};

// Applied in this order: the keyword box's text, the key list, the pending address, the
// messages, the view step.
struct CommandResult {
    std::optional<QString> keywordText;    // the selected key copied into the keyword box
    std::optional<KeyList> keys;           // replaces the key list
    std::optional<QString> pendingAddress; // the lookup state's new pending address
    QVector<Message> messages;
    ViewStep view = ViewStep::None;
    QString address;
    // Set with ShowEntry when a dictionary row matched (not when the keyword itself is shown).
    std::optional<ShownEntry> entry;
};

// A dictionary chosen in the list: "All" lists every dictionary's keys, stopping at the first
// that is missing or unreadable; one dictionary lists its keys.
CommandResult ChooseDictionary(const CommandInput &input);
// The keyword box changed: once it holds nothing but spaces, every key is listed again; missing
// dictionaries are passed over silently, unreadable ones told in one message.
CommandResult KeywordChanged(const CommandInput &input);
// True when KeywordChanged does anything for a box holding `term`: for any other text it reads
// nothing and changes nothing.
bool ListsEveryKey(const QString &term);
// Enter in the keyword box.
CommandResult PressEnter(const CommandInput &input);
// The Search button.
CommandResult Search(const CommandInput &input);
// The Display button: looks the keyword up and shows its entry.
CommandResult Display(const CommandInput &input);
// A double click on a key: shows the entry of the keyword; a dictionary that cannot be read gives
// no match.
CommandResult OpenKey(const CommandInput &input);
// The user typed in the keyword box with "List matches as you type" on: lists the exact or
// wildcard matches of the term over the chosen scope, and nothing else. No message, not even when
// nothing matches: a dictionary that cannot be read is passed over (the Search button tells of
// it), and when the chosen one cannot be read the list stays as it was. The pending address and
// the entry view are left alone; with the web search chosen, or a box of nothing but spaces
// (KeywordChanged lists every key then), nothing happens.
CommandResult ListMatches(const CommandInput &input);

} // namespace lookup
