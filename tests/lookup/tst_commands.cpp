// The lookup commands' decisions, without a window: what each trigger lists, tells, remembers and
// shows, on real dictionary files in a temporary program folder.
#include "fixtures.h"

#include "lookup/commands.h"
#include "store/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using lookup::CommandInput;
using lookup::CommandResult;
using lookup::SearchMode;
using lookup::ViewStep;

namespace {

const QStringList kTarot = {"Tarot", "tarot card", "Star", "The Fool", "Totot"};
const QStringList kRunes = {"Fehu", "Uruz", "Tarot rune"};
const QStringList kPsychic = {"Aura", "Tarot", "tar pit"};
const QStringList kAll = kTarot + kRunes + kPsychic;
const QStringList kNames = {"Tarot", "Runes", "Psychic"};

const QString kEnterTerm = QStringLiteral("64:Please Enter Search Term");
const QString kNotFound = QStringLiteral("64:Keyword not found - Please search in google\rOr write to us so "
                                         "that we can add the term in our dictionary");
// Marks a key list or pending address that the command leaves as it was.
const QString kUnchanged = QStringLiteral("<unchanged>");

QString missingText(const QString &name) {
    return QStringLiteral(
               "16:%1 Dictionary is missing\rPlease download %1 Dictionary Database\rOr Reinstall the "
               "Software")
        .arg(name);
}

QString link(const QString &name, const QString &key) {
    return QStringLiteral("https://example.test/%1/%2").arg(name.toLower(), key);
}

// What a result says, in words a table can hold.
QString viewText(const CommandResult &result) {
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
    return {};
}

// Each message with its style; the informations ask the user to type again, so the keyword box
// takes the focus after them, and after them alone.
QStringList messageTexts(const CommandResult &result) {
    QStringList texts;
    for (const lookup::Message &message : result.messages) {
        const bool focus = message.style == platform::Information;
        texts << QString::number(int(message.style)) + QLatin1Char(':') + message.text +
                     (message.focusKeyword == focus ? QString() : QStringLiteral(" <wrong focus>"));
    }
    return texts;
}

} // namespace

class TestCommands final : public QObject {
    Q_OBJECT

private slots:
    void init();

    void triggerTable_data();
    void triggerTable();
    void failingDictionaries_data();
    void failingDictionaries();

private:
    CommandResult run(const QString &command, const CommandInput &input) const;
    CommandInput input(const QString &scope, const QString &mode, const QString &term) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommands::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString dir = m_dir->path();
    fixtures::writeCatalogue(dir, {QString("Tarot"), QString("Runes"), QString("Psychic")});
    fixtures::writeDictionary(dir, "Tarot", kTarot);
    fixtures::writeDictionary(dir, "Runes", kRunes);
    fixtures::writeDictionary(dir, "Psychic", kPsychic);
}

CommandResult TestCommands::run(const QString &command, const CommandInput &input) const {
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
    qFatal("unknown command %s", qPrintable(command));
}

CommandInput TestCommands::input(const QString &scope, const QString &mode, const QString &term) const {
    CommandInput in;
    in.programDir = m_dir->path();
    in.dictionaries = kNames;
    in.scope = scope;
    in.mode = mode == "wildcard" ? SearchMode::WildCard
              : mode == "google" ? SearchMode::WebSearch
                                 : SearchMode::Exact;
    in.term = term;
    in.pendingAddress = QStringLiteral("earlier");
    in.listedKeys = kAll.size();
    return in;
}

// One row per trigger and situation: the key list after it, the messages in order, the pending
// address, and what happens to the entry view and the browser window.
void TestCommands::triggerTable_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("view");

    const QStringList unchanged{kUnchanged};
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
    QTest::newRow("enter, empty box, one: its keys, then the message")
        << "enter"
        << "Tarot"
        << "exact"
        << "" << kTarot << enterTerm << kUnchanged << "none";
    QTest::newRow("button, spaces only") << "button"
                                         << "All"
                                         << "exact"
                                         << "   " << unchanged << enterTerm << kUnchanged << "none";
    QTest::newRow("enter, spaces only, All: every key") << "enter"
                                                        << "All"
                                                        << "exact"
                                                        << "   " << kAll << none << kUnchanged << "show";
    QTest::newRow("enter, spaces only, one: every key of it")
        << "enter"
        << "Tarot"
        << "exact"
        << "  " << kTarot << none << kUnchanged << "show";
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
    QTest::newRow("enter, web search, empty box") << "enter"
                                                  << "All"
                                                  << "google"
                                                  << "" << unchanged << none << kUnchanged << "browser";
    QTest::newRow("button, exact, one, found: entry view sent to the trimmed term")
        << "button"
        << "Tarot"
        << "exact"
        << "  tar  " << QStringList{"Tarot", "tarot card"} << none << kUnchanged << "navigate:tar";
    QTest::newRow("enter, exact, one, found")
        << "enter"
        << "Tarot"
        << "exact"
        << "TAR" << QStringList{"Tarot", "tarot card"} << none << kUnchanged << "show";
    QTest::newRow("button, exact, one, no match") << "button"
                                                  << "Tarot"
                                                  << "exact"
                                                  << "zzz" << none << notFound << kUnchanged << "none";
    QTest::newRow("button, term longer than every key")
        << "button"
        << "Tarot"
        << "exact"
        << "tarot cards" << none << notFound << kUnchanged << "none";
    QTest::newRow("button, exact, All, no match: no message")
        << "button"
        << "All"
        << "exact"
        << "zzz" << none << none << kUnchanged << "show";
    QTest::newRow("button, exact, All, a key in two dictionaries")
        << "button"
        << "All"
        << "exact"
        << "TAR" << QStringList{"Tarot", "tarot card", "Tarot rune", "Tarot", "tar pit"} << none << kUnchanged
        << "show";
    QTest::newRow("enter, wildcard, All, listed once per key")
        << "enter"
        << "All"
        << "wildcard"
        << "oT" << QStringList{"Tarot", "tarot card", "Totot", "Tarot rune", "Tarot"} << none << "ot"
        << "show";
    QTest::newRow("button, wildcard keeps the space") << "button"
                                                      << "All"
                                                      << "wildcard"
                                                      << "tar " << QStringList{"tar pit"} << none << "tar "
                                                      << "show";
    QTest::newRow("button, wildcard, star stands for nothing")
        << "button"
        << "Tarot"
        << "wildcard"
        << "S*tar" << QStringList{"Star"} << none << "star"
        << "navigate:S*tar";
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
    QTest::newRow("display, one, key of another dictionary: the keyword itself")
        << "display"
        << "Runes"
        << "exact"
        << "Aura" << unchanged << none << "aura"
        << "entry:aura";
    QTest::newRow("display, one, empty box: its keys, then the message") << "display"
                                                                         << "Psychic"
                                                                         << "exact"
                                                                         << "" << kPsychic << enterTerm << ""
                                                                         << "none";
    QTest::newRow("display, web search") << "display"
                                         << "All"
                                         << "google"
                                         << "Aura" << unchanged << none << kUnchanged << "browser";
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
    QTest::newRow("choose one, name with spaces around") << "choose"
                                                         << "  Runes "
                                                         << "exact"
                                                         << "x" << kRunes << none << kUnchanged << "none";
    QTest::newRow("keyword emptied") << "keyword changed"
                                     << "Tarot"
                                     << "exact"
                                     << "  " << kAll << none << kUnchanged << "none";
    QTest::newRow("keyword typed: nothing happens") << "keyword changed"
                                                    << "Tarot"
                                                    << "exact"
                                                    << "t" << unchanged << none << kUnchanged << "none";
}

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

    if (keys == QStringList{kUnchanged})
        QVERIFY(!result.keys);
    else
        QCOMPARE(result.keys ? result.keys->toStringList() : QStringList{"<no list>"}, keys);
    QCOMPARE(messageTexts(result), messages);
    QCOMPARE(result.pendingAddress.value_or(kUnchanged), pending);
    QCOMPARE(viewText(result), view);
    QVERIFY(!result.keywordText);
}

// A dictionary in scope that is missing or damaged: what is told, and what stays as it was.
void TestCommands::failingDictionaries_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("view");

    const QStringList unchanged{kUnchanged};
    const QString missing = missingText("runes");
    const QString unreadable = QStringLiteral("16:runes Dictionary cannot be read\r");
    QTest::newRow("choose All: the keys before it stay")
        << "choose"
        << "All"
        << "exact"
        << "missing" << kTarot << missing << kUnchanged << "none";
    QTest::newRow("choose All, damaged") << "choose"
                                         << "All"
                                         << "exact"
                                         << "damaged" << kTarot << unreadable << kUnchanged << "none";
    QTest::newRow("keyword emptied: missing passed over silently")
        << "keyword changed"
        << "All"
        << "exact"
        << "missing" << kTarot + kPsychic << QString() << kUnchanged << "none";
    QTest::newRow("keyword emptied: damaged told, the rest listed")
        << "keyword changed"
        << "All"
        << "exact"
        << "damaged" << kTarot + kPsychic << unreadable << kUnchanged << "none";
    QTest::newRow("search, All: list and pending address as they were")
        << "button"
        << "All"
        << "wildcard"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    QTest::newRow("search, the chosen one") << "button"
                                            << "Runes"
                                            << "exact"
                                            << "missing" << unchanged << missing << kUnchanged << "none";
    QTest::newRow("search, the chosen one, web search")
        << "button"
        << "Runes"
        << "google"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    QTest::newRow("display, All: stops at the failure")
        << "display"
        << "All"
        << "exact"
        << "damaged" << unchanged << unreadable << kUnchanged << "none";
    QTest::newRow("double click, All: passed over")
        << "double click"
        << "All"
        << "exact"
        << "damaged" << unchanged << QString() << link("psychic", "Aura")
        << "entry:" + link("psychic", "Aura");
    QTest::newRow("double click, the chosen one: the keyword itself")
        << "double click"
        << "Runes"
        << "exact"
        << "missing" << unchanged << QString() << "aura"
        << "entry:aura";
}

void TestCommands::failingDictionaries() {
    QFETCH(QString, command);
    QFETCH(QString, scope);
    QFETCH(QString, mode);
    QFETCH(QString, damage);
    QFETCH(QStringList, keys);
    QFETCH(QString, message);
    QFETCH(QString, pending);
    QFETCH(QString, view);

    const QString runes = store::DictionaryPath(m_dir->path(), "Runes");
    QVERIFY(QFile::remove(runes));
    if (damage == "damaged") {
        QFile file(runes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(8192, 'x')), 8192);
    }

    // The box emptied, or the keyword "aura" typed.
    const CommandResult result = run(command, input(scope, mode, command == "keyword changed" ? "" : "aura"));

    if (keys == QStringList{kUnchanged})
        QVERIFY(!result.keys);
    else
        QCOMPARE(result.keys ? result.keys->toStringList() : QStringList{"<no list>"}, keys);
    const QStringList messages = messageTexts(result);
    if (message.isEmpty()) {
        QCOMPARE(messages, QStringList());
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(message), qPrintable(messages.first()));
    }
    QCOMPARE(result.pendingAddress.value_or(kUnchanged), pending);
    QCOMPARE(viewText(result), view);
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
