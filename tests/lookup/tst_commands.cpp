// SPDX-License-Identifier: GPL-3.0-or-later
// The lookup commands' decisions, without a window: what each trigger lists, tells, remembers and
// shows, on real dictionary files in a temporary program folder.
#include "fixtures.h"
#include "lookupsamples.h"

#include "lookup/commands.h"
#include "lookup/keycache.h"
#include "store/store.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

using lookup::CommandInput;
using lookup::CommandResult;
using lookup::SearchMode;
using lookup::ViewStep;

namespace {

using lookupsamples::kAll;
using lookupsamples::kEnterTerm;
using lookupsamples::kNotFound;
using lookupsamples::kPsychic;
using lookupsamples::kRunes;
using lookupsamples::kTarot;
using lookupsamples::link;
using lookupsamples::missingText;

// The dictionary names in the catalogue order that init() writes. input() hands them over as the
// dictionary list, and changeRandomly() picks its target from them. Rows that expect Tarot's keys
// before those of Runes and Psychic depend on this order.
const QStringList kNames = {"Tarot", "Runes", "Psychic"};

// Marks a key list or pending address that the command leaves as it was.
const QString kUnchanged = QStringLiteral("<unchanged>");

// What a result says, in words a table can hold.
QString viewText(const CommandResult &result) {
    // Each step becomes one word. For the two steps that carry an address, the address is
    // appended, so a table cell checks the step and the address together. For example, ShowEntry
    // with address "aura" reads "entry:aura", and NavigateEntryView with "S*tar" reads
    // "navigate:S*tar".
    switch (result.view) {
    case ViewStep::None:
        return QStringLiteral("none");
    case ViewStep::ShowEntryView:
        return QStringLiteral("show");
    case ViewStep::NavigateEntryView:
        return QStringLiteral("navigate:") + result.address;
    case ViewStep::ShowEntry:
        return QStringLiteral("entry:") + result.address;
    case ViewStep::OpenBrowserWindow:
        return QStringLiteral("browser");
    }
    // This is reached only for a value outside the listed steps. The empty string it gives matches
    // no expected view, because every view cell in the tables is non-empty.
    return {};
}

// Each message with its style; the informations ask the user to type again, so the keyword box
// takes the focus after them, and after them alone.
QStringList messageTexts(const CommandResult &result) {
    // Each message becomes "style:text", with the style written as its number.
    QStringList texts;
    for (const lookup::Message &message : result.messages) {
        // The keyword box should take the focus exactly when the style is Information. Any other
        // pairing appends " <wrong focus>", so the row's comparison fails and shows which message
        // was wrong.
        const bool focus = message.style == platform::Information;
        texts << QString::number(int(message.style)) + QLatin1Char(':') + message.text +
                     (message.focusKeyword == focus ? QString() : QStringLiteral(" <wrong focus>"));
    }
    return texts;
}

// Everything a result holds, one fact a line, for comparing two results.
QStringList described(const CommandResult &result) {
    // This covers the key list, the messages, the pending address, the view step and the keyword
    // box text. Two results compare equal when these lines do.
    QStringList lines;
    // Keys are joined with '|'. A missing list prints kUnchanged while an empty list prints
    // nothing after "keys: ", so "left as it was" and "emptied" never describe alike.
    lines << QStringLiteral("keys: ") +
                 (result.keys ? result.keys->toStringList().join(QLatin1Char('|')) : kUnchanged);
    for (const lookup::Message &message : result.messages) {
        lines << QStringLiteral("message %1%2: %3")
                     .arg(int(message.style))
                     .arg(message.focusKeyword ? QStringLiteral(", focus") : QString(), message.text);
    }
    // An empty pending address prints as empty and an unset one as kUnchanged. This keeps the case
    // of Display with an empty box, which sets "", apart from commands that leave the address
    // alone.
    lines << QStringLiteral("pending: ") + result.pendingAddress.value_or(kUnchanged);
    lines << QStringLiteral("view: ") + viewText(result);
    lines << QStringLiteral("keyword box: ") + result.keywordText.value_or(kUnchanged);
    return lines;
}

// The return value of ::stat is not checked and st starts zero-filled. Callers only use the result
// for files they expect to be there.
struct stat statOf(const QString &path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Gives the file the access and modification times it had; its status change time moves on.
void putTimesBack(const QString &path, const struct stat &before) {
    // utimensat takes the access time first and the modification time second. Flag 0 follows a
    // symbolic link at the path.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // On failure, QCOMPARE returns from this helper only. The caller goes on, but the test is
    // already marked failed.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Gives an empty array when the file cannot be opened, so the caller writes nothing meaningful
// over the target.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes over the file's bytes where it lies: the same file, as the system sees it.
void overwrite(const QString &path, const QByteArray &bytes) {
    // Opened ReadWrite without truncation, so the bytes replace the file from its start. A shorter
    // array leaves the old tail, and the file keeps its inode.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A short write fails the test here rather than leaving a half-changed file unnoticed.
    QCOMPARE(file.write(bytes), bytes.size());
}

// Adds one row through the store's own read-write connection. The connection and recordset are
// closed when they leave scope at the end of the function.
void appendRow(const QString &path, const std::optional<QString> &key) {
    store::Connection connection = store::OpenDictionary(path, store::Access::ReadWrite);
    store::Recordset records = store::OpenRecords(connection);
    records.AddNew();
    // With no key given, the Key field is never set. The row then has only a Link, which gives the
    // cache a row without a key to cope with.
    if (key)
        records.setField(u"Key", *key);
    records.setField(u"Link", QStringLiteral("https://example.test/appended"));
    records.Update();
}

} // namespace

// Each slot runs against a fresh temporary program folder, made by init() with the three sample
// dictionaries and their catalogue.
class TestCommands final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, and so before every data row, so each row
    // starts from untouched sample files.
    void init();

    void triggerTable_data();
    void triggerTable();
    void failingDictionaries_data();
    void failingDictionaries();
    void emptyKeyList_data();
    void emptyKeyList();
    void displayStopsAtTheFirstMatch_data();
    void displayStopsAtTheFirstMatch();
    void shownEntryForTheHistory_data();
    void shownEntryForTheHistory();

    void listMatches_data();
    void listMatches();
    void cacheSeesChangesBehindItsBack_data();
    void cacheSeesChangesBehindItsBack();
    void recentlyChangedFilesAreReadAgain();
    void cachedCommandsAgreeWithFreshReads();

private:
    // Maps the table's command word to the lookup function it stands for.
    CommandResult run(const QString &command, const CommandInput &input) const;
    // Builds the input for one command from a table's scope, mode and term, over the three sample
    // dictionaries.
    CommandInput input(const QString &scope, const QString &mode, const QString &term) const;
    // Changes one dictionary on disk in the named way, hiding the change behind its old times
    // where the kind says so.
    void change(const QString &kind, const QString &name);
    // Makes one random change to a random sample dictionary.
    void changeRandomly(QRandomGenerator &random);

    // Owns the program folder. Replacing it deletes the previous folder with everything a row
    // wrote there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommands::init() {
    // Assigning the new directory destroys the old QTemporaryDir, which removes its folder. No
    // damage or change made by one row reaches the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString dir = m_dir->path();
    // The catalogue order Tarot, Runes, Psychic is the same as kNames. Results over "All" list
    // matches in this order.
    fixtures::writeCatalogue(dir, {QString("Tarot"), QString("Runes"), QString("Psychic")});
    fixtures::writeDictionary(dir, "Tarot", kTarot);
    fixtures::writeDictionary(dir, "Runes", kRunes);
    fixtures::writeDictionary(dir, "Psychic", kPsychic);
}

// A command word not handled here aborts the whole run through qFatal, instead of failing only the
// row.
CommandResult TestCommands::run(const QString &command, const CommandInput &input) const {
    // Enter and the Search button are separate entry points. The tables show that they differ, for
    // example on an empty box in one dictionary.
    if (command == "enter")
        return lookup::PressEnter(input);
    if (command == "button")
        return lookup::Search(input);
    if (command == "display")
        return lookup::Display(input);
    if (command == "double click")
        return lookup::OpenKey(input);
    if (command == "choose")
        return lookup::ChooseDictionary(input);
    if (command == "keyword changed")
        return lookup::KeywordChanged(input);
    if (command == "typing")
        return lookup::ListMatches(input);
    // qFatal does not return, so no return value is needed after it.
    qFatal("unknown command %s", qPrintable(command));
}

// The scope is passed untrimmed, so a row can check that the command itself trims a name such as "
// Runes ".
CommandInput TestCommands::input(const QString &scope, const QString &mode, const QString &term) const {
    // Starts from a default CommandInput, so the cache stays unset and every command reads the
    // files unless a test sets one.
    CommandInput in;
    in.programDir = m_dir->path();
    in.dictionaries = kNames;
    in.scope = scope;
    // Any mode word other than "wildcard" or "google" means an exact search, so "exact" and a
    // misspelt word both give SearchMode::Exact.
    in.mode = mode == "wildcard" ? SearchMode::WildCard
              : mode == "google" ? SearchMode::WebSearch
                                 : SearchMode::Exact;
    in.term = term;
    // Sets the key list as showing every sample key. emptyKeyList and the random test replace this
    // count to test a list with nothing, or fewer keys, in it.
    in.listedKeys = kAll.size();
    return in;
}

// One row per trigger and situation: the key list after it, the messages in order, the pending
// address, and what happens to the entry view and the browser window.
void TestCommands::triggerTable_data() {
    // The command word and the three inputs to it.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("term");
    // The expected key list: the single kUnchanged entry means no list is returned, and an empty
    // list means the list is emptied.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("view");

    // A one-item list holding kUnchanged is the sentinel that triggerTable turns into a check that
    // no key list was returned.
    const QStringList unchanged{kUnchanged};
    // An empty list, in the keys column, means the command does return a list and it holds
    // nothing.
    const QStringList none;
    const QStringList enterTerm{kEnterTerm};
    const QStringList notFound{kNotFound};

    // Search button and Enter.
    QTest::newRow("button, empty box, All") << "button"
                                            << "All"
                                            << "exact"
                                            << "" << unchanged << enterTerm << kUnchanged << "none";
    QTest::newRow("enter, empty box, All") << "enter"
                                           << "All"
                                           << "exact"
                                           << "" << unchanged << enterTerm << kUnchanged << "none";
    QTest::newRow("button, empty box, one: list unchanged")
        << "button"
        << "Tarot"
        << "exact"
        << "" << unchanged << enterTerm << kUnchanged << "none";
    // With one dictionary chosen, Enter on an empty box lists that dictionary's keys before
    // telling the user to type, while the button in the row above leaves the list alone.
    QTest::newRow("enter, empty box, one: its keys, then the message")
        << "enter"
        << "Tarot"
        << "exact"
        << "" << kTarot << enterTerm << kUnchanged << "none";
    // Spaces alone count as empty for the button.
    QTest::newRow("button, spaces only") << "button"
                                         << "All"
                                         << "exact"
                                         << "   " << unchanged << enterTerm << kUnchanged << "none";
    // For Enter, spaces alone are not empty: every key of the scope is listed and the entry view
    // shows, with no message.
    QTest::newRow("enter, spaces only, All: every key") << "enter"
                                                        << "All"
                                                        << "exact"
                                                        << "   " << kAll << none << kUnchanged << "show";
    QTest::newRow("enter, spaces only, one: every key of it")
        << "enter"
        << "Tarot"
        << "exact"
        << "  " << kTarot << none << kUnchanged << "show";
    // The web search still needs a term from the button: a single space is told to enter one.
    QTest::newRow("button, spaces only, web search") << "button"
                                                     << "Tarot"
                                                     << "google"
                                                     << " " << unchanged << enterTerm << kUnchanged << "none";
    QTest::newRow("button, web search, one") << "button"
                                             << "Tarot"
                                             << "google"
                                             << "tarot" << unchanged << none << kUnchanged << "browser";
    QTest::newRow("button, web search, All") << "button"
                                             << "All"
                                             << "google"
                                             << "tarot" << unchanged << none << kUnchanged << "browser";
    // Enter in web search mode opens the browser even with an empty box, unlike the button.
    QTest::newRow("enter, web search, empty box") << "enter"
                                                  << "All"
                                                  << "google"
                                                  << "" << unchanged << none << kUnchanged << "browser";
    // The term is trimmed before use: "  tar  " navigates the entry view to "tar". The listed keys
    // show that case is ignored when matching.
    QTest::newRow("button, exact, one, found: entry view sent to the trimmed term")
        << "button"
        << "Tarot"
        << "exact"
        << "  tar  " << QStringList{"Tarot", "tarot card"} << none << kUnchanged << "navigate:tar";
    // Enter with a match shows the entry view instead of navigating it.
    QTest::newRow("enter, exact, one, found")
        << "enter"
        << "Tarot"
        << "exact"
        << "TAR" << QStringList{"Tarot", "tarot card"} << none << kUnchanged << "show";
    QTest::newRow("enter, web search, one") << "enter"
                                            << "Tarot"
                                            << "google"
                                            << "x" << unchanged << none << kUnchanged << "browser";
    // With one dictionary in scope, no match empties the list and tells "not found".
    QTest::newRow("button, exact, one, no match") << "button"
                                                  << "Tarot"
                                                  << "exact"
                                                  << "zzz" << none << notFound << kUnchanged << "none";
    QTest::newRow("enter, exact, one, no match") << "enter"
                                                 << "Tarot"
                                                 << "exact"
                                                 << "zzz" << none << notFound << kUnchanged << "none";
    // A term longer than every key finds nothing, and the list is emptied with the same message.
    QTest::newRow("button, term longer than every key")
        << "button"
        << "Tarot"
        << "exact"
        << "tarot cards" << none << notFound << kUnchanged << "none";
    // Over All, no match empties the list and still shows the entry view, without a message.
    QTest::newRow("button, exact, All, no match: no message")
        << "button"
        << "All"
        << "exact"
        << "zzz" << none << none << kUnchanged << "show";
    QTest::newRow("enter, exact, All, no match: no message") << "enter"
                                                             << "All"
                                                             << "exact"
                                                             << "zzz" << none << none << kUnchanged << "show";
    // A key found in two dictionaries is listed once for each, in catalogue order: Tarot's two
    // keys, the Runes key, then the keys from Psychic.
    QTest::newRow("button, exact, All, a key in two dictionaries")
        << "button"
        << "All"
        << "exact"
        << "TAR" << QStringList{"Tarot", "tarot card", "Tarot rune", "Tarot", "tar pit"} << none << kUnchanged
        << "show";
    // Wildcard matches appear to fall anywhere in a key: "oT" lists Totot. The pending address is
    // the term in lower case, "ot".
    QTest::newRow("enter, wildcard, All, listed once per key")
        << "enter"
        << "All"
        << "wildcard"
        << "oT" << QStringList{"Tarot", "tarot card", "Totot", "Tarot rune", "Tarot"} << none << "ot"
        << "show";
    // The wildcard term is not trimmed: "tar " keeps its space in the match and in the pending
    // address, so "Tarot" is not listed.
    QTest::newRow("button, wildcard keeps the space") << "button"
                                                      << "All"
                                                      << "wildcard"
                                                      << "tar " << QStringList{"tar pit"} << none << "tar "
                                                      << "show";
    // The star matches nothing here. The pending address drops it ("S*tar" gives "star"), while
    // navigation uses the term as typed.
    QTest::newRow("button, wildcard, star stands for nothing")
        << "button"
        << "Tarot"
        << "wildcard"
        << "S*tar" << QStringList{"Star"} << none << "star"
        << "navigate:S*tar";
    // A wildcard search with no match in one dictionary still sets the pending address, "t*rot"
    // giving "trot", while telling "not found".
    QTest::newRow("enter, wildcard, one, no match: the pattern stays")
        << "enter"
        << "Tarot"
        << "wildcard"
        << "t*rot" << none << notFound << "trot"
        << "none";

    // Display and the double click look the keyword up; the key list decides whether an entry
    // shows.
    QTest::newRow("display, All, first dictionary in list order")
        << "display"
        << "All"
        << "exact"
        << " TAROT " << unchanged << none << link("tarot", "Tarot") << "entry:" + link("tarot", "Tarot");
    // With Runes chosen, a key that only Psychic has is not found. The keyword itself,
    // lower-cased, becomes the address.
    QTest::newRow("display, one, key of another dictionary: the keyword itself")
        << "display"
        << "Runes"
        << "exact"
        << "Aura" << unchanged << none << "aura"
        << "entry:aura";
    // Not found over All: the trimmed keyword in lower case, "nothing here", is shown as the
    // entry.
    QTest::newRow("display, All, not found: the keyword itself, lower case")
        << "display"
        << "All"
        << "exact"
        << " Nothing Here " << unchanged << none << "nothing here"
        << "entry:nothing here";
    // Spaces alone trim to an empty keyword, which is still shown as an entry with an empty
    // address.
    QTest::newRow("display, one, spaces only: an empty keyword") << "display"
                                                                 << "Tarot"
                                                                 << "exact"
                                                                 << "   " << unchanged << none << ""
                                                                 << "entry:";
    // Display with an empty box in one dictionary lists its keys and asks for a term. It sets the
    // pending address to "" instead of leaving it, and shows nothing.
    QTest::newRow("display, one, empty box: its keys, then the message") << "display"
                                                                         << "Psychic"
                                                                         << "exact"
                                                                         << "" << kPsychic << enterTerm << ""
                                                                         << "none";
    QTest::newRow("display, web search") << "display"
                                         << "All"
                                         << "google"
                                         << "Aura" << unchanged << none << kUnchanged << "browser";
    // The double click trims the keyword but keeps its letter case when nothing matches, unlike
    // Display.
    QTest::newRow("double click, All: the keyword keeps its letter case")
        << "double click"
        << "All"
        << "exact"
        << " Missing Key " << unchanged << none << "Missing Key"
        << "entry:Missing Key";
    QTest::newRow("double click, one, found")
        << "double click"
        << "Runes"
        << "exact"
        << "uruz" << unchanged << none << link("runes", "Uruz") << "entry:" + link("runes", "Uruz");

    // Choosing a dictionary and emptying the keyword box list keys.
    QTest::newRow("choose All") << "choose"
                                << "All"
                                << "exact"
                                << "x" << kAll << none << kUnchanged << "none";
    // Spaces around the chosen name are trimmed before the dictionary is looked up.
    QTest::newRow("choose one, name with spaces around") << "choose"
                                                         << "  Runes "
                                                         << "exact"
                                                         << "x" << kRunes << none << kUnchanged << "none";
    // An emptied keyword box lists every key even with one dictionary chosen.
    QTest::newRow("keyword emptied") << "keyword changed"
                                     << "Tarot"
                                     << "exact"
                                     << "  " << kAll << none << kUnchanged << "none";
    // A keyword that is not empty changes nothing at all.
    QTest::newRow("keyword typed: nothing happens") << "keyword changed"
                                                    << "Tarot"
                                                    << "exact"
                                                    << "t" << unchanged << none << kUnchanged << "none";
}

// The same checks serve every command, so a row fails if a command touches anything the row does
// not name.
void TestCommands::triggerTable() {
    QFETCH(QString, command);
    QFETCH(QString, scope);
    QFETCH(QString, mode);
    QFETCH(QString, term);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, messages);
    QFETCH(QString, pending);
    QFETCH(QString, view);

    const CommandResult result = run(command, input(scope, mode, term));

    // A "<no list>" placeholder turns a missing list into a readable mismatch instead of a crash
    // on a null list.
    if (keys == QStringList{kUnchanged})
        QVERIFY(!result.keys);
    else
        QCOMPARE(result.keys ? result.keys->toStringList() : QStringList{"<no list>"}, keys);
    QCOMPARE(messageTexts(result), messages);
    QCOMPARE(result.pendingAddress.value_or(kUnchanged), pending);
    QCOMPARE(viewText(result), view);
    // No row of this table sets the keyword box text.
    QVERIFY(!result.keywordText);
}

// A dictionary in scope that is missing, damaged or empty, or the catalogue missing: what is told,
// and what stays as it was.
void TestCommands::failingDictionaries_data() {
    // Rows that damage Runes in some way, or remove the catalogue, and what is then told and kept.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("damage"); // of Runes: "missing", "damaged", "empty"; or "no catalogue"
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("message"); // the start of the one message told, or none
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("view");

    const QStringList unchanged{kUnchanged};
    // The message a missing Runes file gives, built the same way as in the other tests.
    const QString missing = missingText("runes");
    // Rows compare only the start of the one message, so this prefix stands for every
    // unreadable-file message.
    const QString unreadable = QStringLiteral("16:runes Dictionary cannot be read\r");
    // The full message for the 8192-byte file of 'x' that failingDictionaries writes, used where
    // the whole text is checked.
    const QString damaged =
        unreadable + QStringLiteral("runes.dll: not a dictionary file, damaged, or protected "
                                    "with another password\rPlease download runes "
                                    "Dictionary Database\rOr Reinstall the Software");
    // Choosing All with Runes missing keeps the keys read before it, Tarot's, and lists nothing
    // from Psychic after it.
    QTest::newRow("choose All: the keys before it stay")
        << "choose"
        << "All"
        << "exact"
        << "aura"
        << "missing" << kTarot << missing << kUnchanged << "none";
    QTest::newRow("choose All, damaged") << "choose"
                                         << "All"
                                         << "exact"
                                         << "aura"
                                         << "damaged" << kTarot << damaged << kUnchanged << "none";
    // With the failing dictionary chosen alone, the list is not touched.
    QTest::newRow("choose one, missing: the list stays")
        << "choose"
        << "Runes"
        << "exact"
        << "aura"
        << "missing" << unchanged << missing << kUnchanged << "none";
    QTest::newRow("choose one, damaged: the list stays")
        << "choose"
        << "Runes"
        << "exact"
        << "aura"
        << "damaged" << unchanged << damaged << kUnchanged << "none";
    // An empty but sound dictionary gives an empty list and no message.
    QTest::newRow("choose one, empty dictionary: an empty list")
        << "choose"
        << "Runes"
        << "exact"
        << "aura"
        << "empty" << QStringList{} << QString() << kUnchanged << "none";
    // Without the catalogue, the message comes from missingText for "divination", and the list
    // stays.
    QTest::newRow("choose one, no catalogue: the list stays")
        << "choose"
        << "Runes"
        << "exact"
        << "aura"
        << "no catalogue" << unchanged << missingText("divination") << kUnchanged << "none";
    // Emptying the keyword passes over a missing dictionary without a word and lists the others.
    QTest::newRow("keyword emptied: missing passed over silently")
        << "keyword changed"
        << "All"
        << "exact"
        << ""
        << "missing" << kTarot + kPsychic << QString() << kUnchanged << "none";
    // A damaged dictionary is told, but the others are listed all the same.
    QTest::newRow("keyword emptied: damaged told, the rest listed")
        << "keyword changed"
        << "All"
        << "exact"
        << ""
        << "damaged" << kTarot + kPsychic << unreadable << kUnchanged << "none";
    // "ta" and "tar" match keys of Tarot, read before Runes: those matches are dropped too.
    QTest::newRow("search, All: list and pending address as they were")
        << "button"
        << "All"
        << "wildcard"
        << "aura"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    // The search is dropped whole: matches already found in Tarot do not reach the list.
    QTest::newRow("search, All, exact, damaged after a match")
        << "button"
        << "All"
        << "exact"
        << "ta"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    // A missing dictionary after a match also drops the whole search.
    QTest::newRow("search, All, missing after a match")
        << "button"
        << "All"
        << "exact"
        << "tar"
        << "missing" << unchanged << missing << kUnchanged << "none";
    QTest::newRow("enter, All, wildcard, damaged after a match")
        << "enter"
        << "All"
        << "wildcard"
        << "ta"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    QTest::newRow("enter, All, wildcard, missing after a match")
        << "enter"
        << "All"
        << "wildcard"
        << "tar"
        << "missing" << unchanged << missing << kUnchanged << "none";
    // Searching the chosen missing dictionary tells it and changes nothing.
    QTest::newRow("search, the chosen one") << "button"
                                            << "Runes"
                                            << "exact"
                                            << "aura"
                                            << "missing" << unchanged << missing << kUnchanged << "none";
    QTest::newRow("search, the chosen one, wildcard")
        << "button"
        << "Runes"
        << "wildcard"
        << "ta"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    // Even a web search with the damaged dictionary chosen reads it first: the browser does not
    // open.
    QTest::newRow("search, the chosen one, web search")
        << "button"
        << "Runes"
        << "google"
        << "aura"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    QTest::newRow("enter, the chosen one") << "enter"
                                           << "Runes"
                                           << "exact"
                                           << "ta"
                                           << "damaged" << unchanged << unreadable << kUnchanged << "none";
    // Display over All tells the failure and shows nothing.
    QTest::newRow("display, All: stops at the failure")
        << "display"
        << "All"
        << "exact"
        << "aura"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    QTest::newRow("display, All, missing") << "display"
                                           << "All"
                                           << "exact"
                                           << "tar"
                                           << "missing" << unchanged << missing << kUnchanged << "none";
    QTest::newRow("display, the chosen one") << "display"
                                             << "Runes"
                                             << "exact"
                                             << "ta"
                                             << "damaged" << unchanged << unreadable << kUnchanged << "none";
    // The double click over All passes over the damaged Runes silently and finds Aura in Psychic.
    QTest::newRow("double click, All: passed over")
        << "double click"
        << "All"
        << "exact"
        << "aura"
        << "damaged" << unchanged << QString() << link("psychic", "Aura")
        << "entry:" + link("psychic", "Aura");
    // With no match anywhere and Runes missing, the double click shows the keyword itself.
    QTest::newRow("double click, All, missing, no match: the keyword itself")
        << "double click"
        << "All"
        << "exact"
        << "tar"
        << "missing" << unchanged << QString() << "tar"
        << "entry:tar";
    // The chosen dictionary missing: the keyword itself is shown, with no message.
    QTest::newRow("double click, the chosen one: the keyword itself")
        << "double click"
        << "Runes"
        << "exact"
        << "aura"
        << "missing" << unchanged << QString() << "aura"
        << "entry:aura";
}

// Damages Runes, or removes the catalogue, as the row says, then runs one command and checks what
// it told and changed.
void TestCommands::failingDictionaries() {
    QFETCH(QString, command);
    QFETCH(QString, scope);
    QFETCH(QString, mode);
    QFETCH(QString, term);
    QFETCH(QString, damage);
    QFETCH(QStringList, keys);
    QFETCH(QString, message);
    QFETCH(QString, pending);
    QFETCH(QString, view);

    const QString dir = m_dir->path();
    const QString runes = store::DictionaryPath(dir, "Runes");
    // "damaged" also removes first, so the junk below goes into a new file rather than over the
    // old one.
    if (damage == "missing" || damage == "damaged")
        QVERIFY(QFile::remove(runes));
    if (damage == "damaged") {
        QFile file(runes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' make a file that is not a dictionary.
        QCOMPARE(file.write(QByteArray(8192, 'x')), 8192);
    } else if (damage == "empty") {
        // Rewrites Runes as a valid dictionary with no rows.
        fixtures::writeDictionary(dir, "Runes", {});
    } else if (damage == "no catalogue") {
        // Only the catalogue goes; every dictionary file stays.
        QVERIFY(QFile::remove(store::CataloguePath(dir)));
    }

    const CommandResult result = run(command, input(scope, mode, term));

    if (keys == QStringList{kUnchanged})
        QVERIFY(!result.keys);
    else
        QCOMPARE(result.keys ? result.keys->toStringList() : QStringList{"<no list>"}, keys);
    const QStringList messages = messageTexts(result);
    // An empty message cell means nothing is told. Otherwise exactly one message is told, and
    // QVERIFY2 prints it in full when its start differs.
    if (message.isEmpty()) {
        QCOMPARE(messages, QStringList());
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(message), qPrintable(messages.first()));
    }
    QCOMPARE(result.pendingAddress.value_or(kUnchanged), pending);
    QCOMPARE(viewText(result), view);
}

// With nothing in the key list, Display and a double click in one dictionary tell "not found"
// instead of showing the entry; a double click in "All" shows it all the same.
void TestCommands::emptyKeyList_data() {
    // The key list is reported empty for these rows.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("view");

    const QStringList notFound{kNotFound};
    // Display over All finds the row and sets its link as the pending address, yet tells "not
    // found" and shows nothing because the list is empty.
    QTest::newRow("display, All, found") << "display"
                                         << "All"
                                         << "The FOOL" << notFound << link("Tarot", "The Fool") << "none";
    QTest::newRow("display, one, found") << "display"
                                         << "Tarot"
                                         << "star" << notFound << link("Tarot", "Star") << "none";
    // A double click over All shows the entry and tells nothing, even with an empty list.
    QTest::newRow("double click, All: shown all the same")
        << "double click"
        << "All"
        << "Aura" << QStringList() << link("Psychic", "Aura") << "entry:" + link("Psychic", "Aura");
    // A double click in one dictionary acts like Display: the address is set, but "not found" is
    // told.
    QTest::newRow("double click, one, found") << "double click"
                                              << "Psychic"
                                              << "Aura" << notFound << link("Psychic", "Aura") << "none";
}

void TestCommands::emptyKeyList() {
    QFETCH(QString, command);
    QFETCH(QString, scope);
    QFETCH(QString, term);
    QFETCH(QStringList, messages);
    QFETCH(QString, pending);
    QFETCH(QString, view);

    CommandInput in = input(scope, "exact", term);
    // Zero listed keys is how an empty key list reaches the command.
    in.listedKeys = 0;
    const CommandResult result = run(command, in);

    // None of these commands returns a key list.
    QVERIFY(!result.keys);
    QCOMPARE(messageTexts(result), messages);
    QCOMPARE(result.pendingAddress.value_or(kUnchanged), pending);
    QCOMPARE(viewText(result), view);
}

// Display looks the keyword up in list order and stops at the first matching row: the
// dictionaries after it are not read, so a damaged one there tells nothing.
void TestCommands::displayStopsAtTheFirstMatch_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("expected");
    // " Tarot " is trimmed and matches Tarot's "TAROT" and "tarot" rows, case ignored. The first
    // of the two, linked "second-first", wins.
    QTest::newRow("in the second dictionary, first row of two") << " Tarot "
                                                                << "second-first";
    // "fehu" is in Runes (as "Fehu", link "first") and in Tarot. Runes comes first in this order,
    // so its row wins.
    QTest::newRow("in the first and the second: the first wins") << "fehu"
                                                                 << "first";
}

// Each row's expected link names the single row that should win.
void TestCommands::displayStopsAtTheFirstMatch() {
    QFETCH(QString, term);
    QFETCH(QString, expected);

    const QString dir = m_dir->path();
    // The catalogue is rewritten so that Runes comes first and the damaged Psychic comes last.
    // in.dictionaries below gives the same order.
    fixtures::writeCatalogue(dir, {QString("Runes"), QString("Tarot"), QString("Psychic")});
    // The second list gives each row's link, so the expected pending address tells which row
    // matched.
    fixtures::writeDictionary(dir, "Runes", {"Fehu", "Uruz"}, {"first", "runes-uruz"});
    fixtures::writeDictionary(dir, "Tarot", {"The Fool", "TAROT", "tarot", "fehu"},
                              {"fool", "second-first", "second-second", "second-fehu"});
    // Psychic becomes 8192 bytes of 'x'. It would fail if read, so a message would prove it had
    // been.
    QFile psychic(store::DictionaryPath(dir, "Psychic"));
    QVERIFY(psychic.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(psychic.write(QByteArray(8192, 'x')), 8192);
    psychic.close();
    CommandInput in = input("All", "exact", term);
    in.dictionaries = {"Runes", "Tarot", "Psychic"};

    const CommandResult result = run("display", in);

    // No message: the search stopped before reaching Psychic.
    QCOMPARE(messageTexts(result), QStringList());
    QCOMPARE(result.pendingAddress.value_or(kUnchanged), expected);
    QCOMPARE(viewText(result), "entry:" + expected);
}

// What the history records: the term and the dictionary of a row that matched, and nothing when
// the entry view shows the keyword itself or nothing is shown.
void TestCommands::shownEntryForTheHistory_data() {
    // What result.entry holds after each command.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("term");
    // The entry as "term|dictionary", or "none" when the result has no entry.
    QTest::addColumn<QString>("entry"); // "term|dictionary", or "none"

    // The entry's term is the trimmed keyword as typed: " Star " gives "Star|Tarot".
    QTest::newRow("display over All, first dictionary") << "display"
                                                        << "All"
                                                        << " Star "
                                                        << "Star|Tarot";
    // "aura" matches Psychic's "Aura" yet is recorded as typed, "aura|Psychic".
    QTest::newRow("display over All, later dictionary") << "display"
                                                        << "All"
                                                        << "aura"
                                                        << "aura|Psychic";
    QTest::newRow("display in one dictionary") << "display"
                                               << "Runes"
                                               << "Uruz"
                                               << "Uruz|Runes";
    // No match over All: the keyword is shown as itself, and nothing is recorded.
    QTest::newRow("display, no match") << "display"
                                       << "All"
                                       << "Ophiucus"
                                       << "none";
    QTest::newRow("double click over All") << "double click"
                                           << "All"
                                           << "Fehu"
                                           << "Fehu|Runes";
    QTest::newRow("double click in one dictionary") << "double click"
                                                    << "Psychic"
                                                    << "tar pit"
                                                    << "tar pit|Psychic";
    // Aura is not in Tarot, so nothing is recorded.
    QTest::newRow("double click, no match") << "double click"
                                            << "Tarot"
                                            << "Aura"
                                            << "none";
    // A search lists keys but shows no entry, so nothing is recorded.
    QTest::newRow("search shows no entry") << "button"
                                           << "All"
                                           << "Tarot"
                                           << "none";
}

void TestCommands::shownEntryForTheHistory() {
    QFETCH(QString, command);
    QFETCH(QString, scope);
    QFETCH(QString, term);
    QFETCH(QString, entry);

    const CommandResult result = run(command, input(scope, "exact", term));
    // Joins term and dictionary as the table writes them, or gives "none" when no entry was
    // recorded.
    QCOMPARE(result.entry ? result.entry->term + "|" + result.entry->dictionary : QString("none"), entry);
    // A recorded entry always comes with an entry being shown.
    if (result.entry)
        QCOMPARE(result.view, lookup::ViewStep::ShowEntry);
}

// Typing with "List matches as you type" on: the matches alone, and nothing told.
void TestCommands::listMatches_data() {
    // Each row says which dictionary, if any, to damage and the keys the typed term should list.
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("term");
    // "" leaves Runes as it is.
    QTest::addColumn<QString>("damage"); // of Runes: "", "missing" or "damaged"
    QTest::addColumn<QStringList>("keys");

    const QStringList unchanged{kUnchanged};
    QTest::newRow("All, exact") << "All"
                                << "exact"
                                << "TAR"
                                << "" << QStringList{"Tarot", "tarot card", "Tarot rune", "Tarot", "tar pit"};
    // The star stands for nothing, so "o*t" lists the same keys as "ot" over All.
    QTest::newRow("All, wildcard, star for nothing")
        << "All"
        << "wildcard"
        << "o*t"
        << "" << QStringList{"Tarot", "tarot card", "Totot", "Tarot rune", "Tarot"};
    QTest::newRow("one, wildcard") << "Tarot"
                                   << "wildcard"
                                   << "ot"
                                   << "" << QStringList{"Tarot", "tarot card", "Totot"};
    QTest::newRow("one, exact") << "Runes"
                                << "exact"
                                << "u"
                                << "" << QStringList{"Uruz"};
    // No match gives an empty list, not an unchanged one, and tells nothing.
    QTest::newRow("nothing matches: an empty list, no message") << "All"
                                                                << "exact"
                                                                << "zzz"
                                                                << "" << QStringList{};
    // Spaces alone leave the list untouched; the keyword-changed reset deals with an emptied box.
    QTest::newRow("spaces only: left to the reset") << "All"
                                                    << "exact"
                                                    << "  "
                                                    << "" << unchanged;
    // In web search mode typing lists nothing.
    QTest::newRow("web search: nothing") << "All"
                                         << "google"
                                         << "tar"
                                         << "" << unchanged;
    // Over All a missing Runes is skipped silently: only Tarot's and Psychic's keys starting the
    // list for "t" appear.
    QTest::newRow("All, a missing dictionary passed over")
        << "All"
        << "exact"
        << "t"
        << "missing" << QStringList{"Tarot", "tarot card", "The Fool", "Totot", "Tarot", "tar pit"};
    // A damaged Runes is skipped in the same way while typing, with no message.
    QTest::newRow("All, a damaged dictionary passed over")
        << "All"
        << "exact"
        << "t"
        << "damaged" << QStringList{"Tarot", "tarot card", "The Fool", "Totot", "Tarot", "tar pit"};
    // With the damaged dictionary chosen alone, the list stays and nothing is told.
    QTest::newRow("the chosen one damaged: the list stays") << "Runes"
                                                            << "exact"
                                                            << "u"
                                                            << "damaged" << unchanged;
}

// Damages Runes as the row says, then types the term with list-as-you-type on.
void TestCommands::listMatches() {
    QFETCH(QString, scope);
    QFETCH(QString, mode);
    QFETCH(QString, term);
    QFETCH(QString, damage);
    QFETCH(QStringList, keys);

    const QString runes = store::DictionaryPath(m_dir->path(), "Runes");
    if (damage == "missing")
        QVERIFY(QFile::remove(runes));
    else if (damage == "damaged")
        overwrite(runes, QByteArray(int(QFileInfo(runes).size()), 'x'));

    const CommandResult result = run("typing", input(scope, mode, term));

    if (keys == QStringList{kUnchanged})
        QVERIFY(!result.keys);
    else
        QCOMPARE(result.keys ? result.keys->toStringList() : QStringList{"<no list>"}, keys);
    // Typing never tells anything, sets no pending address and changes no view, whatever the row.
    QCOMPARE(messageTexts(result), QStringList());
    QVERIFY(!result.pendingAddress);
    QCOMPARE(viewText(result), QStringLiteral("none"));
}

// Runes changes between two commands, in a way its times may not show: the next command, with
// the cache filled by the ones before, sees it exactly as a command with no cache does.
void TestCommands::change(const QString &kind, const QString &name) {
    // Changes the named dictionary in the way the kind names; only some kinds hide the change
    // behind the file's old times.
    const QString path = store::DictionaryPath(m_dir->path(), name);
    // The file's times, size and inode before the change, for putting times back and for comparing
    // after.
    const struct stat before = statOf(path);
    // Another Runes of the same size: keys of the same lengths, another salt.
    const QString other = m_dir->filePath("other.dll");
    // Written on every call but used only by the kinds that rename or copy it.
    fixtures::writeRows(other, {{"runes", "Fehu", "https://example.test/runes/Fehu"},
                                {"runes", "Uruy", "https://example.test/runes/Uruy"},
                                {"runes", "Tarot runs", "https://example.test/runes/Tarot runs"}});
    // Nothing is changed. For the Jet kind, the test has already put a Jet file in place.
    if (kind == "unchanged" || kind == "Jet file, unchanged") {
    } else if (kind == "row appended") {
        // Adds a second "Uruz" row, so the size and modification time change.
        appendRow(path, QStringLiteral("Uruz"));
    } else if (kind == "key changed, size and times put back") {
        // runWithKey gives an empty string on success. Uruz becomes Uruy, same length, so the size
        // stays the same. With the times put back, only the status change time shows the change.
        QCOMPARE(fixtures::runWithKey(path, "update data set Key = 'Uruy' where Key = 'Uruz'"), QString());
        putTimesBack(path, before);
        // Proves the size does not give the change away.
        QCOMPARE(statOf(path).st_size, before.st_size);
    } else if (kind == "replaced by another of the same size") {
        QCOMPARE(statOf(other).st_size, before.st_size);
        // rename swaps in a different inode under the same path, with the old times then set on
        // it.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        putTimesBack(path, before);
    } else if (kind == "another copied over it, same size") {
        // Copies the other file's bytes over Runes in place. Path, inode and size stay the same,
        // and the times are then put back.
        overwrite(path, contents(other));
        putTimesBack(path, before);
        // The same inode proves this is a write-over, not a replacement.
        QCOMPARE(statOf(path).st_ino, before.st_ino);
    } else if (kind == "touched, same size") {
        // Modified an hour earlier, as a copy that keeps the times would leave it.
        const timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec - 3600, before.st_mtim.tv_nsec}};
        // Access time is left as it is, and the modification time goes back an hour with the size
        // unchanged.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        QCOMPARE(statOf(path).st_size, before.st_size);
    } else if (kind == "removed") {
        // The cache must then report Runes as missing, as a fresh read does.
        QVERIFY(QFile::remove(path));
    } else if (kind == "made unreadable") {
        // The owner may only write. Reads of the file then fail for a user subject to the
        // permission bits.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (kind == "damaged, same size") {
        // Junk of the file's own size, written in place, with the times put back.
        overwrite(path, QByteArray(int(before.st_size), 'x'));
        putTimesBack(path, before);
    } else if (kind == "replaced by a Jet file") {
        // Removed first so that QFile::copy, which does not overwrite, can put the Jet fixture
        // there.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(fixtures::jetFixture("jet4-pw-data-dictionary.mdb"), path));
    } else if (kind == "Jet file replaced by another") {
        // Only meaningful when Runes was made a Jet file before caching: the other dictionary
        // replaces it by rename.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        // QFAIL returns from change() only; the test is already failed when the caller goes on.
        QFAIL(qPrintable("unknown change " + kind));
    }
}

// Every kind of change crossed with every command, once with links cached and once with keys
// alone: 12 × 5 × 2 = 120 rows.
void TestCommands::cacheSeesChangesBehindItsBack_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("linksKept");

    const QStringList kinds = {"unchanged",
                               "row appended",
                               "key changed, size and times put back",
                               "replaced by another of the same size",
                               "another copied over it, same size",
                               "touched, same size",
                               "removed",
                               "made unreadable",
                               "damaged, same size",
                               "replaced by a Jet file",
                               "Jet file, unchanged",
                               "Jet file replaced by another"};
    // One command as the table names it, with the inputs it runs with.
    struct Command {
        const char *name;
        const char *command;
        const char *scope;
        const char *mode;
        const char *term;
    };
    // Each command reads Runes in some way: through All, or with Runes chosen.
    const Command commands[] = {
        {"choose All", "choose", "All", "exact", "x"},
        {"keyword emptied", "keyword changed", "All", "exact", ""},
        {"search All, wildcard", "button", "All", "wildcard", "u"},
        {"display, All", "display", "All", "exact", "uruz"},
        {"double click in Runes", "double click", "Runes", "exact", "uruz"},
    };
    for (const QString &kind : kinds) {
        for (const Command &command : commands) {
            // With the keys alone kept, a command that needs a link opens the file for it.
            for (const bool linksKept : {true, false}) {
                // Row names such as "removed / display, All / keys alone kept" identify a failure
                // at a glance.
                QTest::newRow(qPrintable(kind + " / " + command.name +
                                         (linksKept ? QString() : QStringLiteral(" / keys alone kept"))))
                    << kind << command.command << command.scope << command.mode << command.term << linksKept;
            }
        }
    }
}

// Fills a cache, changes Runes behind its back, then runs one command both with the cache and
// without it and compares every fact of the two results.
void TestCommands::cacheSeesChangesBehindItsBack() {
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(QString, scope);
    QFETCH(QString, mode);
    QFETCH(QString, term);
    QFETCH(bool, linksKept);

    // The Jet kinds need the Jet fixture. jetFixture gives an empty path when it is not available,
    // and the row is then skipped.
    const bool jet = kind.contains("Jet");
    if (jet && fixtures::jetFixture("jet4-pw-data-dictionary.mdb").isEmpty())
        QSKIP(fixtures::kNoJetFixtures);
    const QString runes = store::DictionaryPath(m_dir->path(), "Runes");
    // "Jet file, unchanged" and "Jet file replaced by another" cache a Jet Runes first. "replaced
    // by a Jet file" starts from the ordinary one.
    if (kind.startsWith("Jet file")) {
        QVERIFY(QFile::remove(runes));
        QVERIFY(QFile::copy(fixtures::jetFixture("jet4-pw-data-dictionary.mdb"), runes));
    }
    // Trusted at once: the stamps alone must tell every change.
    lookup::KeyCache cache(0);
    // Every key and the links of every dictionary in the cache.
    auto cached = [&](const QString &command, const QString &scope, const QString &term) {
        CommandInput in = input(scope, "exact", term);
        in.cache = &cache;
        return run(command, in);
    };
    // Choosing All puts every dictionary's keys into the cache.
    cached("choose", "All", "x");
    // One Display per dictionary brings its links into the cache as well.
    if (linksKept) {
        cached("display", "Tarot", "tarot");
        cached("display", "Runes", "uruz");
        cached("display", "Psychic", "aura");
    }
    // One cache entry for each of the three dictionaries.
    QCOMPARE(cache.size(), 3);

    change(kind, "Runes");
    // The change in filesRead counts the files this one command opened.
    const int readBefore = cache.filesRead();
    CommandInput in = input(scope, mode, term);
    in.cache = &cache;
    const CommandResult withCache = run(command, in);
    const int read = cache.filesRead() - readBefore;
    // Without a cache the same input reads every file afresh, and this is the reference.
    in.cache = nullptr;
    const CommandResult fresh = run(command, in);

    // Any change the cache missed would show as a different list, message, address or view.
    QCOMPARE(described(withCache), described(fresh));
    // When nothing changed, the cache must answer without opening a file. Display and the double
    // click with keys alone are the exception, since they still need a link.
    if (kind.endsWith("unchanged") && (linksKept || (command != "display" && command != "double click")))
        QCOMPARE(read, 0);
}

// A file whose last change lies less than the settle time back may change again within the same
// tick of its file system's clock; its rows are read every time until it has settled.
void TestCommands::recentlyChangedFilesAreReadAgain() {
    using namespace std::chrono;
    // The present time in nanoseconds since the epoch. The cache's clock starts here.
    const qint64 now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // The cache reads this variable through the lambda below, so assigning it moves the cache's
    // present time.
    qint64 clock = now;
    // The cache waits kSettleNanoseconds after a file's last change before keeping its rows, and
    // takes its present time from clock.
    lookup::KeyCache cache(lookup::KeyCache::kSettleNanoseconds, [&] { return clock; });
    CommandInput in = input("All", "exact", "x");
    in.cache = &cache;

    // Written a moment ago, in init().
    lookup::ChooseDictionary(in);
    // One read for each of the three dictionaries.
    QCOMPARE(cache.filesRead(), 3);
    // The files were written in init() within the settle time, so they are read again.
    lookup::ChooseDictionary(in);
    QCOMPARE(cache.filesRead(), 6);
    // Nothing was kept, since no file has settled yet.
    QCOMPARE(cache.size(), 0);

    // One second past the settle time, every file written in init() counts as settled.
    clock = now + lookup::KeyCache::kSettleNanoseconds + 1'000'000'000;
    // The files are read once more, and now their rows are kept.
    lookup::ChooseDictionary(in);
    QCOMPARE(cache.filesRead(), 9);
    // Served whole from the cache: no file opened, and the same keys as a full read.
    const CommandResult served = lookup::ChooseDictionary(in);
    QCOMPARE(cache.filesRead(), 9);
    QCOMPARE(served.keys->toStringList(), kAll);
}

// Picks one sample dictionary and one of nine changes, and sometimes hides the change behind the
// file's old times.
void TestCommands::changeRandomly(QRandomGenerator &random) {
    // The words include non-ASCII letters, an empty key and one padded with spaces, all of which
    // reach keys and queries.
    const QStringList words = {"Tarot",
                               "tarot card",
                               "Uruz",
                               "Aura",
                               "tar pit",
                               QStringLiteral("\u00c4rger"),
                               QStringLiteral("\u0130stanbul"),
                               "Star",
                               "rune",
                               QStringLiteral("\u212a"),
                               "",
                               "  ta "};
    // Each call picks one word at random.
    auto word = [&] { return words.at(random.bounded(int(words.size()))); };
    const QString name = kNames.at(random.bounded(int(kNames.size())));
    const QString path = store::DictionaryPath(m_dir->path(), name);
    // Taken before the change, for putting the times back after it.
    const struct stat before = statOf(path);
    // Whether the file was there before the change. Several cases only act on an existing file.
    const bool existed = QFileInfo::exists(path);
    // A change the file does not allow (a row appended to a damaged one) is simply not made.
    try {
        // bounded(9) gives 0 to 8, one per case below.
        switch (random.bounded(9)) {
        case 0:
            // No row is added to a missing or Jet file. One appended row in five gets no key.
            if (existed && !store::IsJetFile(path))
                appendRow(path, random.bounded(5) == 0 ? std::nullopt : std::optional<QString>(word()));
            break;
        case 1: {
            // Single quotes are doubled so the word stays one SQL string literal. The first row,
            // by rowid, gets the new key.
            const QByteArray key = word().toUtf8().replace('\'', "''");
            fixtures::runWithKey(path, "update data set Key = '" + key +
                                           "' where rowid = (select min(rowid) from data)");
            break;
        }
        case 2:
            // Deletes the last row, by rowid.
            fixtures::runWithKey(path, "delete from data where rowid = (select max(rowid) from data)");
            break;
        case 3: {
            // Between 0 and 4 random keys, so the rewritten dictionary may be empty.
            QStringList keys;
            for (int i = random.bounded(5); i > 0; --i)
                keys << word();
            fixtures::writeDictionary(m_dir->path(), name, keys);
            break;
        }
        case 4:
            // The file may already be gone, and its result is not checked.
            QFile::remove(path);
            break;
        case 5:
            if (existed)
                overwrite(path, QByteArray(4096, char(random.bounded(256))));
            break;
        case 6:
            // Done only when the Jet fixture is available.
            if (const QString jet = fixtures::jetFixture("jet4-pw-data-dictionary.mdb"); !jet.isEmpty()) {
                QFile::remove(path);
                QFile::copy(jet, path);
            }
            break;
        case 7:
            // Restores the dictionary to its sample keys.
            fixtures::writeDictionary(m_dir->path(), name,
                                      name == "Tarot"   ? kTarot
                                      : name == "Runes" ? kRunes
                                                        : kPsychic);
            break;
        case 8:
            // Either write-only or read-write for the owner, so a file made unreadable can be made
            // readable again.
            if (existed)
                QFile::setPermissions(path, random.bounded(2)
                                                ? QFileDevice::WriteOwner
                                                : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            break;
        }
    } catch (const store::StoreError &) {
    }
    // The change hidden behind the times the file had, where it is still there.
    if (existed && QFileInfo::exists(path) && random.bounded(2) == 0)
        putTimesBack(path, before);
}

// A few hundred changes and commands mixed at random: every command run with the cache gives what
// the same command gives on a fresh read.
void TestCommands::cachedCommandsAgreeWithFreshReads() {
    // The seven commands that run() knows.
    const QStringList commands = {"choose",  "keyword changed", "button", "enter",
                                  "display", "double click",    "typing"};
    // "All" appears twice, so it is drawn two times in five.
    const QStringList scopes = QStringList{"All", "All"} + kNames;
    // "exact" appears twice, weighting it to half of the draws.
    const QStringList modes = {"exact", "exact", "wildcard", "google"};
    // The terms include empty, spaces alone, wildcard patterns, non-ASCII letters and one with a
    // trailing space.
    const QStringList terms = {"",
                               "  ",
                               "t",
                               "ta",
                               "TAR",
                               "u",
                               "*",
                               "t*r",
                               "uruz",
                               "tarot rune",
                               "aura",
                               QStringLiteral("\u00e4"),
                               QStringLiteral("\u0130"),
                               "k",
                               "Apple pie",
                               "x "};
    // A fixed seed repeats the same sequence of changes and commands on every run, so a failing
    // step can be run again.
    QRandomGenerator random(20261213);
    // A settle time of 0 lets the cache keep rows at once, so its checks of the files' state are
    // what keeps it right.
    lookup::KeyCache cache(0);
    int served = 0;
    // Over 400 steps, about a third change a file, and the rest run one command twice.
    for (int step = 0; step < 400; ++step) {
        // One step in three changes a file and runs no command.
        if (random.bounded(3) == 0) {
            changeRandomly(random);
            continue;
        }
        const QString command = commands.at(random.bounded(int(commands.size())));
        CommandInput in =
            input(scopes.at(random.bounded(int(scopes.size()))), modes.at(random.bounded(int(modes.size()))),
                  terms.at(random.bounded(int(terms.size()))));
        // Zero to two listed keys, so the empty-list paths of Display and the double click are
        // reached as well.
        in.listedKeys = random.bounded(3);
        in.cache = &cache;
        const int readBefore = cache.filesRead();
        const CommandResult withCache = run(command, in);
        // Counts commands answered with keys and no file opened, which proves the cache was in
        // use.
        if (cache.filesRead() == readBefore && withCache.keys && !withCache.keys->isEmpty())
            ++served;
        in.cache = nullptr;
        const CommandResult fresh = run(command, in);
        // The first step whose two results differ fails the test and shows both descriptions.
        if (described(withCache) != described(fresh)) {
            QCOMPARE(described(withCache), described(fresh));
            QFAIL(qPrintable(QStringLiteral("step %1: %2 in %3").arg(step).arg(command, in.scope)));
        }
    }
    // The cache did serve: the comparisons above were not between two fresh reads.
    QVERIFY(served > 0);
}

// A QCoreApplication without a GUI is enough, since no window is made.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
