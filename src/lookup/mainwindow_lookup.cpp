// The lookup handlers of the main window: dictionary selection, key-list reset, search and
// entry display.
#include "mainwindow.h"

#include "keylist.h"
#include "keylistmodel.h"
#include "lookup.h"
#include "shell/appcontext.h"
#include "store/store.h"
#include "webview/entryview.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeView>

using lookup::KeyMatcher;

namespace {

// The dictionaries the list offers after "All", in list order.
QStringList listedDictionaries(const MainWindow &window) {
    QStringList names;
    const QComboBox *list = window.cboNames();
    names.reserve(list->count());
    for (int i = 1; i < list->count(); ++i)
        names << list->itemText(i);
    return names;
}

void MissingDictionaryMessage(MainWindow &window, const QString &lowerName) {
    window.app().message(&window, lookup::MissingDictionaryText(lowerName), platform::Critical);
}

void NotFoundMessage(MainWindow &window) {
    window.app().message(&window, lookup::NotFoundText(), platform::Information);
    window.txtKey()->setFocus();
}

void EnterSearchTermMessage(MainWindow &window) {
    window.app().message(&window, lookup::EnterSearchTermText(), platform::Information);
    window.txtKey()->setFocus();
}

// Tells the user that a dictionary could not be read: missing, or there but unreadable.
void ReportDictionaryFailure(MainWindow &window, const QString &name, const store::StoreError &error) {
    const QString lowerName = name.toLower();
    if (lookup::IsMissingDictionary(window.app().programDir(), name))
        MissingDictionaryMessage(window, lowerName);
    else
        window.app().message(&window, lookup::UnreadableDictionaryText(lowerName, error), platform::Critical);
}

// Opens one dictionary for a command; on failure the user is told and nothing is returned.
std::optional<lookup::OpenedDictionary> OpenForCommand(MainWindow &window, const QString &name,
                                                       lookup::OpenedDictionary::Reads reads) {
    try {
        return std::optional<lookup::OpenedDictionary>(std::in_place, window.app().programDir(), name, reads);
    } catch (const store::StoreError &error) {
        ReportDictionaryFailure(window, name, error);
        return std::nullopt;
    }
}

// Clears the key list and lists every dictionary's keys. With the existence check (choosing
// "All") the listing stops at the first dictionary that is missing or unreadable, after saying
// so. Without it (the keyword box emptied) a missing file is passed over silently and the
// unreadable ones are passed over and told in one message.
void LoadAllKeys(MainWindow &window, bool existenceCheck) {
    const QString &dir = window.app().programDir();
    KeyListModel &keys = *window.keyList();
    keys.clear();
    QVector<QPair<QString, store::StoreError>> unreadable;
    for (const QString &name : listedDictionaries(window)) {
        if (existenceCheck && lookup::IsMissingDictionary(dir, name)) {
            MissingDictionaryMessage(window, name.toLower());
            return;
        }
        try {
            AppendKeys(dir, name, keys);
        } catch (const store::StoreError &error) {
            if (existenceCheck) {
                ReportDictionaryFailure(window, name, error);
                return;
            }
            if (!lookup::IsMissingDictionary(dir, name))
                unreadable.append({name, error});
        }
    }
    if (!unreadable.isEmpty())
        window.app().message(&window, lookup::UnreadableDictionariesText(unreadable), platform::Critical);
}

// Lists every key of one open dictionary in place of the current items.
void ListAllKeys(MainWindow &window, const lookup::OpenedDictionary &dictionary) {
    KeyListModel &keys = *window.keyList();
    keys.clear();
    KeyListModel::Batch batch(keys);
    dictionary.appendAllKeys(batch);
}

// Searches the dictionaries in order and, only when every one could be read, puts the matches in
// the key list. A dictionary that fails is reported and the key list keeps its items.
bool SearchInto(MainWindow &window, const QStringList &names, const KeyMatcher &matcher) {
    KeyListModel found;
    QString failedName;
    try {
        lookup::CollectMatches(window.app().programDir(), names, matcher, found, failedName);
    } catch (const store::StoreError &error) {
        ReportDictionaryFailure(window, failedName, error);
        return false;
    }
    window.keyList()->takeItems(found);
    return true;
}

// Searches one open dictionary; the key list takes the matches.
void SearchInto(MainWindow &window, const lookup::OpenedDictionary &dictionary, const KeyMatcher &matcher) {
    KeyListModel &keys = *window.keyList();
    keys.clear();
    KeyListModel::Batch batch(keys);
    dictionary.appendMatches(matcher, batch);
}

// The matcher of the exact or wildcard mode for the typed term. The wildcard mode's comparison
// text is left in PendingAddress, where the entry view finds it when it has to be re-created.
KeyMatcher SearchMatcher(MainWindow &window, const QString &term) {
    if (window.optWildCard()->isChecked()) {
        const QString pattern = lookup::WildcardToPattern(term.toLower());
        window.app().PendingAddress = pattern;
        return KeyMatcher(KeyMatcher::Rule::WildCard, pattern);
    }
    return KeyMatcher(KeyMatcher::Rule::Exact, lookup::TrimSpaces(term).toString().toLower());
}

// Runs a search over every listed dictionary; on failure PendingAddress gets back the value it
// had before, so that a failed command leaves nothing behind.
bool SearchAll(MainWindow &window, const QString &term) {
    const QString previousPending = window.app().PendingAddress;
    const KeyMatcher matcher = SearchMatcher(window, term);
    if (SearchInto(window, listedDictionaries(window), matcher))
        return true;
    window.app().PendingAddress = previousPending;
    return false;
}

void ShowEntryViewHideBrowser(MainWindow &window) {
    window.app().showEntryView();
    window.app().hideBrowserWindow();
}

// Puts the selected key, if any, into the keyword box.
void CopySelectedKey(MainWindow &window) {
    const QModelIndexList selected = window.lstKeys()->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    window.txtKey()->setText(window.keyList()->keyAt(selected.first().row()).toString());
}

// Looks the keyword up in every listed dictionary, in list order, and stops at the first match,
// whose Link then replaces the keyword in PendingAddress. A dictionary that cannot be read is
// reported and ends the lookup (returns false) unless failures are to be passed over.
bool LookupEntry(MainWindow &window, const KeyMatcher &matcher, bool passOverFailures) {
    AppContext &app = window.app();
    for (const QString &name : listedDictionaries(window)) {
        try {
            // Most dictionaries hold no match: read their keys alone, and the links only of the
            // dictionary that has one.
            const lookup::OpenedDictionary keys(app.programDir(), name,
                                                lookup::OpenedDictionary::Reads::Keys);
            if (!keys.hasMatch(matcher))
                continue;
            const lookup::OpenedDictionary entries(app.programDir(), name);
            if (const std::optional<QString> link = entries.findLink(matcher)) {
                app.PendingAddress = *link;
                return true;
            }
        } catch (const store::StoreError &error) {
            if (!passOverFailures) {
                ReportDictionaryFailure(window, name, error);
                return false;
            }
        }
    }
    return true;
}

// Shows the address in PendingAddress in the entry view, re-creating the view first when the
// user closed it, and hides the browser window.
void ShowEntry(MainWindow &window) {
    AppContext &app = window.app();
    const QString address = app.PendingAddress;
    app.entryView()->navigate(address);
    app.showEntryView();
    app.hideBrowserWindow();
}

} // namespace

void MainWindow::cboNamesClick() {
    const QString &dir = m_app.programDir();
    if (!store::IsPlainFile(store::CataloguePath(dir))) {
        MissingDictionaryMessage(*this, lookup::kCatalogueName);
        return;
    }
    if (lookup::IsAllScope(m_cboNames->currentText())) {
        LoadAllKeys(*this, true);
        return;
    }
    const QString name = lookup::TrimSpaces(m_cboNames->currentText()).toString().toLower();
    if (lookup::IsMissingDictionary(dir, name)) {
        MissingDictionaryMessage(*this, name);
        return;
    }
    // The list is cleared only once the dictionary has been read.
    if (const std::optional<lookup::OpenedDictionary> dictionary =
            OpenForCommand(*this, name, lookup::OpenedDictionary::Reads::Keys))
        ListAllKeys(*this, *dictionary);
}

void MainWindow::txtKeyChange() {
    if (!lookup::TrimSpaces(m_txtKey->text()).isEmpty())
        return;
    LoadAllKeys(*this, false);
}

void MainWindow::txtKeyKeyPress(int keyAscii) {
    if (keyAscii != 13)
        return;
    if (m_optGoogle->isChecked()) {
        m_app.openBrowserWindow();
        return;
    }
    const QString term = m_txtKey->text();
    if (lookup::IsAllScope(m_cboNames->currentText())) {
        // Only an exactly empty box counts as empty here; spaces list every key in exact mode.
        if (term.isEmpty()) {
            EnterSearchTermMessage(*this);
            return;
        }
        if (SearchAll(*this, term))
            ShowEntryViewHideBrowser(*this);
        return;
    }
    const std::optional<lookup::OpenedDictionary> dictionary =
        OpenForCommand(*this, m_cboNames->currentText(), lookup::OpenedDictionary::Reads::Keys);
    if (!dictionary)
        return;
    if (term.isEmpty()) {
        ListAllKeys(*this, *dictionary);
        EnterSearchTermMessage(*this);
        return;
    }
    SearchInto(*this, *dictionary, SearchMatcher(*this, term));
    if (m_keys->count() == 0) {
        NotFoundMessage(*this);
        return;
    }
    ShowEntryViewHideBrowser(*this);
}

void MainWindow::cmdSearchClick() {
    const QString term = m_txtKey->text();
    const QStringView trimmedTerm = lookup::TrimSpaces(term);
    if (trimmedTerm.isEmpty()) {
        EnterSearchTermMessage(*this);
        return;
    }
    if (lookup::IsAllScope(m_cboNames->currentText())) {
        // The web search runs for "All" as it does for one dictionary.
        if (m_optGoogle->isChecked()) {
            m_app.openBrowserWindow();
            return;
        }
        if (SearchAll(*this, term))
            ShowEntryViewHideBrowser(*this);
        return;
    }
    // The chosen dictionary is opened in every mode, the web search included.
    const std::optional<lookup::OpenedDictionary> dictionary =
        OpenForCommand(*this, m_cboNames->currentText(), lookup::OpenedDictionary::Reads::Keys);
    if (!dictionary)
        return;
    if (m_optGoogle->isChecked()) {
        m_app.openBrowserWindow();
        return;
    }
    SearchInto(*this, *dictionary, SearchMatcher(*this, term));
    if (m_keys->count() == 0) {
        NotFoundMessage(*this);
        return;
    }
    m_app.entryView()->navigate(trimmedTerm.toString());
}

void MainWindow::optClick() {
    m_txtKey->setFocus();
}

void MainWindow::cmdDisplayClick() {
    if (m_optGoogle->isChecked()) {
        m_app.openBrowserWindow();
        return;
    }
    const QString previousPending = m_app.PendingAddress;
    m_app.PendingAddress = lookup::TrimSpaces(m_txtKey->text()).toString().toLower();
    const KeyMatcher matcher(KeyMatcher::Rule::Keyword, m_app.PendingAddress);
    if (lookup::IsAllScope(m_cboNames->currentText())) {
        if (!LookupEntry(*this, matcher, false)) {
            m_app.PendingAddress = previousPending;
            return;
        }
    } else {
        const std::optional<lookup::OpenedDictionary> dictionary =
            OpenForCommand(*this, m_cboNames->currentText(), lookup::OpenedDictionary::Reads::KeysAndLinks);
        if (!dictionary) {
            m_app.PendingAddress = previousPending;
            return;
        }
        if (m_txtKey->text().isEmpty()) {
            ListAllKeys(*this, *dictionary);
            EnterSearchTermMessage(*this);
            return;
        }
        // The box shows the selected key, but the keyword read above is what is looked up.
        CopySelectedKey(*this);
        try {
            if (const std::optional<QString> link = dictionary->findLink(matcher))
                m_app.PendingAddress = *link;
        } catch (const store::StoreError &error) {
            ReportDictionaryFailure(*this, m_cboNames->currentText(), error);
            m_app.PendingAddress = previousPending;
            return;
        }
    }
    // Decided by the key list, not by the lookup.
    if (m_keys->count() == 0) {
        NotFoundMessage(*this);
        return;
    }
    ShowEntry(*this);
}

void MainWindow::lstKeysClick() {
    CopySelectedKey(*this);
}

void MainWindow::lstKeysDblClick() {
    // A dictionary that cannot be read gives no match here, and the step goes on.
    m_app.PendingAddress = lookup::TrimSpaces(m_txtKey->text()).toString();
    const KeyMatcher matcher(KeyMatcher::Rule::Keyword, m_app.PendingAddress.toLower());
    if (lookup::IsAllScope(m_cboNames->currentText())) {
        LookupEntry(*this, matcher, true);
        ShowEntry(*this);
        return;
    }
    std::optional<lookup::OpenedDictionary> dictionary;
    try {
        dictionary.emplace(m_app.programDir(), m_cboNames->currentText());
    } catch (const store::StoreError &) {
    }
    CopySelectedKey(*this);
    if (dictionary) {
        try {
            if (const std::optional<QString> link = dictionary->findLink(matcher))
                m_app.PendingAddress = *link;
        } catch (const store::StoreError &) {
        }
    }
    if (m_keys->count() == 0) {
        NotFoundMessage(*this);
        return;
    }
    ShowEntry(*this);
}
