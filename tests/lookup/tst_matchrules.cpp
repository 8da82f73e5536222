// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/keylist.h"
#include "lookup/matchrules.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>
#include <vector>

using namespace lookup;

namespace {

// What the handlers hand to the rules: the typed term trimmed of spaces and lower-cased.
QString preparedTerm(const QString &typed) {
    // TrimSpaces removes only U+0020, as trimSpaces_data shows. For example, "  TAR " becomes
    // "tar", but a leading tab would stay.
    return TrimSpaces(typed).toString().toLower();
}

// A column of keys; std::nullopt stands for a null key.
KeyColumn column(const QVector<std::optional<QString>> &keys) {
    // A null key is stored as an empty QString with the null flag set. A null cell and an empty
    // key therefore hold the same text and differ only in isNull.
    KeyColumn out;
    for (const std::optional<QString> &key : keys)
        out.append(key.value_or(QString()), !key.has_value());
    return out;
}

// The rows the rules accept, key by key: what a scan of the index must give.
std::vector<qint32> rowsByRules(const KeyColumn &keys, const KeyMatcher &matcher) {
    // This is the reference result. Null rows are skipped before the matcher is asked, and rows
    // come out in ascending order, which is the order a scan of the index is compared against.
    std::vector<qint32> rows;
    for (int row = 0; row < keys.size(); ++row) {
        if (!keys.isNull(row) && matcher.matches(keys.at(row)))
            rows.push_back(row);
    }
    return rows;
}

// Any name other than "exact" or "wildcard" falls through to Keyword.
KeyMatcher::Rule ruleNamed(const QString &name) {
    return name == "exact"      ? KeyMatcher::Rule::Exact
           : name == "wildcard" ? KeyMatcher::Rule::WildCard
                                : KeyMatcher::Rule::Keyword;
}

// Builds one code point as UTF-16 by hand. Values in D800–DFFF come out as a single lone surrogate
// unit, so the loop that uses this covers those too.
QString fromUcs4(char32_t cp) {
    // Not through fromUcs4, which drops a leading byte-order mark.
    if (!QChar::requiresSurrogates(cp))
        return QString(QChar(char16_t(cp)));
    const QChar pair[2] = {QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp))};
    return QString(pair, 2);
}

} // namespace

// Checks each match rule on its own, then the index scan of a KeyColumn against those rules, on
// Latin-1 (narrowed) and wide columns.
class TestMatchRules final : public QObject {
    Q_OBJECT

private slots:
    // Only the space character is trimmed, at both ends. Inner spaces, tabs and no-break spaces
    // are kept, and a text of only spaces becomes empty.
    void trimSpaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("spaces both sides") << "  tar  "
                                           << "tar";
        QTest::newRow("inner spaces kept") << " tarot card "
                                           << "tarot card";
        QTest::newRow("tab is not a space") << "\ttar \t"
                                            << "\ttar \t";
        QTest::newRow("only spaces") << "    "
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("no-break space kept") << QStringLiteral("\u00a0tar ") << QStringLiteral("\u00a0tar");
    }
    void trimSpaces() {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(TrimSpaces(text).toString(), trimmed);
    }

    // Every "*" is removed and nothing else changes. Spaces are kept, so " * " becomes two spaces,
    // and "?", "[", "]" and "%" stay literal.
    void wildcardToPattern_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("star inside") << "t*rot"
                                     << "trot";
        QTest::newRow("star alone") << "*"
                                    << "";
        QTest::newRow("stars around") << "**ar*"
                                      << "ar";
        QTest::newRow("spaces kept") << "  tar "
                                     << "  tar ";
        QTest::newRow("star between spaces") << " * "
                                             << "  ";
        QTest::newRow("other marks are literal") << "ta?[r]%"
                                                 << "ta?[r]%";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("non-ASCII kept") << QStringLiteral("\u00e4r*ger") << QStringLiteral("\u00e4rger");
    }
    void wildcardToPattern() {
        QFETCH(QString, term);
        QFETCH(QString, pattern);
        QCOMPARE(WildcardToPattern(term), pattern);
    }

    void exactMatch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("match");
        QTest::newRow("begins with") << "Tarot"
                                     << "tar" << true;
        QTest::newRow("two words") << "tarot card"
                                   << "  tar  " << true;
        QTest::newRow("upper-case term") << "tarot card"
                                         << "TAR" << true;
        QTest::newRow("whole key") << "Tarot"
                                   << "tarot" << true;
        QTest::newRow("inside is not a beginning") << "Star"
                                                   << "tar" << false;
        QTest::newRow("key shorter than term") << "ta"
                                               << "tar" << false;
        QTest::newRow("term longer than key") << "Tarot"
                                              << "tarot card" << false;
        QTest::newRow("stored leading space") << " tarot"
                                              << "tar" << false;
        QTest::newRow("term space inside") << "tarot card"
                                           << "tarot c" << true;
        QTest::newRow("empty term, any key") << "Runes"
                                             << "   " << true;
        QTest::newRow("empty term, empty key") << ""
                                               << "" << true;
        QTest::newRow("empty key") << ""
                                   << "a" << false;
        QTest::newRow("umlaut") << QStringLiteral("\u00c4rger") << QStringLiteral("\u00e4r") << true;
        QTest::newRow("umlaut, upper term")
            << QStringLiteral("\u00e4rger") << QStringLiteral("\u00c4R") << true;
        QTest::newRow("no accent folding") << QStringLiteral("\u00c9toile") << "eto" << false;
        QTest::newRow("no sharp-s folding") << QStringLiteral("Stra\u00dfe") << "strasse" << false;
        QTest::newRow("greek") << QStringLiteral("\u03a3\u039f\u03a6\u0399\u0391")
                               << QStringLiteral("\u03c3\u03bf\u03c6") << true;
        QTest::newRow("dotted capital I lowers to two characters")
            << QStringLiteral("\u0130stanbul") << QStringLiteral("i\u0307st") << true;
        QTest::newRow("dotted capital I is not plain i") << QStringLiteral("\u0130stanbul") << "ist" << false;
        QTest::newRow("letters outside the BMP")
            << QStringLiteral("\U00010400\U00010401x") << QStringLiteral("\U00010428\U00010429") << true;
    }
    void exactMatch() {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(bool, match);
        // The free function and a KeyMatcher built for the same rule must give the same answer.
        QCOMPARE(ExactMatch(key, preparedTerm(typed)), match);
        QCOMPARE(KeyMatcher(KeyMatcher::Rule::Exact, preparedTerm(typed)).matches(key), match);
    }

    // WildCard matches when the pattern occurs anywhere in the lower-cased key. Because stars are
    // removed, "T*rot" becomes "trot" and is found in "Trotting", while "t*rot" becomes "trot" and
    // is not in "tarot". An empty key never matches, even when the pattern is empty.
    void wildcardMatch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("match");
        QTest::newRow("ending") << "Tarot"
                                << "ot" << true;
        QTest::newRow("twice") << "otot"
                               << "ot" << true;
        QTest::newRow("beginning") << "Tarot"
                                   << "TAR" << true;
        QTest::newRow("star for nothing") << "Trotting"
                                          << "T*rot" << true;
        QTest::newRow("star is not a wildcard") << "Tarot"
                                                << "t*rot" << false;
        QTest::newRow("trailing space kept") << "tarot card"
                                             << "tar " << false;
        QTest::newRow("trailing space found") << "tar card"
                                              << "tar " << true;
        QTest::newRow("leading spaces kept") << "Tarot"
                                             << "  rot" << false;
        QTest::newRow("only a star, any key") << "Runes"
                                              << "*" << true;
        QTest::newRow("empty key never") << ""
                                         << "*" << false;
        QTest::newRow("key shorter than text") << "ab"
                                               << "abc" << false;
        QTest::newRow("question mark is literal") << "what?"
                                                  << "t?" << true;
        QTest::newRow("non-ASCII") << QStringLiteral("Gro\u00dfes \u00c4rgernis")
                                   << QStringLiteral("\u00c4RGER") << true;
        QTest::newRow("dotted capital I") << QStringLiteral("Al\u0130") << QStringLiteral("li\u0307") << true;
        QTest::newRow("letters outside the BMP")
            << QStringLiteral("a\U00010400b") << QStringLiteral("\U00010428B") << true;
    }
    void wildcardMatch() {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(bool, match);
        // The comparison text comes from the lower-cased, untrimmed term.
        const QString pattern = WildcardToPattern(typed.toLower());
        QCOMPARE(WildcardMatch(key, pattern), match);
        QCOMPARE(KeyMatcher(KeyMatcher::Rule::WildCard, pattern).matches(key), match);
    }

    // Keyword matches only when the lower-cased key equals the term. Trimming applies to the term
    // alone, so a stored leading or trailing space never matches. U+01C4 and U+01C5 both
    // lower-case to U+01C6, and U+0130 must be compared as its two-character lower case.
    void keywordMatch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("match");
        QTest::newRow("mixed case, spaces around keyword") << "tarot"
                                                           << " Tarot " << true;
        QTest::newRow("upper-case key") << "TAROT CARD"
                                        << "tarot card" << true;
        QTest::newRow("prefix is not enough") << "tarot"
                                              << "tar" << false;
        QTest::newRow("key longer") << "tarot card"
                                    << "tarot" << false;
        QTest::newRow("stored trailing space never found") << "tarot "
                                                           << "tarot " << false;
        QTest::newRow("stored leading space never found") << " tarot"
                                                          << " tarot" << false;
        QTest::newRow("umlaut") << QStringLiteral("\u00c4RGER") << QStringLiteral("\u00e4rger") << true;
        QTest::newRow("titlecase digraph") << QStringLiteral("\u01c5a") << QStringLiteral("\u01c4A") << true;
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130") << QStringLiteral("\u0130") << true;
        QTest::newRow("dotted capital I against i") << QStringLiteral("\u0130") << "i" << false;
    }
    void keywordMatch() {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(bool, match);
        QCOMPARE(KeywordMatch(key, preparedTerm(typed)), match);
        QCOMPARE(KeyMatcher(KeyMatcher::Rule::Keyword, preparedTerm(typed)).matches(key), match);
    }

    // Every single character lower-cases exactly as QString::toLower() does.
    void everyCharacterLowersLikeQString() {
        // Each code point is tested against its own toLower() under all three rules. This checks,
        // character by character, that the matchers lower-case keys exactly as QString does,
        // including lone surrogates and characters whose lower case is longer.
        for (char32_t cp = 0; cp < 0x110000; ++cp) {
            const QString text = fromUcs4(cp);
            const QString lower = text.toLower();
            if (!KeywordMatch(text, lower) || !ExactMatch(text, lower) || !WildcardMatch(text, lower))
                QFAIL(qPrintable(
                    QStringLiteral("U+%1 lowers differently").arg(uint(cp), 4, 16, QLatin1Char('0'))));
        }
    }

    // Random keys and terms over letters with awkward lower cases agree with lower-casing both
    // sides and comparing the copies.
    void agreesWithLowerCasedCopies() {
        // Whole characters only: text from the files and the keyword box holds no lone surrogates.
        const QStringList alphabet = {
            QStringLiteral("a"),          QStringLiteral("A"),         QStringLiteral("b"),
            QStringLiteral("B"),          QStringLiteral(" "),         QStringLiteral("*"),
            QStringLiteral("\u0130"),     QStringLiteral("i"),         QStringLiteral("\u0307"),
            QStringLiteral("\u03a3"),     QStringLiteral("\u03c3"),    QStringLiteral("\u03c2"),
            QStringLiteral("\u00c4"),     QStringLiteral("\u00e4"),    QStringLiteral("\u00df"),
            QStringLiteral("\U00010400"), QStringLiteral("\U00010428")};
        // The fixed seed makes every run draw the same texts, so a failure can be repeated.
        QRandomGenerator random(20260712);
        auto randomText = [&](int maxLength) {
            QString text;
            // A length of 0 to maxLength alphabet entries. An entry outside the BMP takes two
            // UTF-16 units, so the text can be longer than that count.
            const int length = random.bounded(maxLength + 1);
            for (int i = 0; i < length; ++i)
                text.append(alphabet.at(random.bounded(int(alphabet.size()))));
            return text;
        };
        // Keys are left in mixed case while terms are lower-cased, as the handlers prepare them.
        // The wildcard reference needs a non-empty key because WildcardMatch rejects empty keys
        // even for an empty pattern.
        for (int i = 0; i < 20000; ++i) {
            const QString key = randomText(8);
            const QString lowerKey = key.toLower();
            const QString term = randomText(3).toLower();
            QCOMPARE(ExactMatch(key, term), lowerKey.startsWith(term));
            QCOMPARE(KeywordMatch(key, term), lowerKey == term);
            const QString pattern = WildcardToPattern(term);
            QCOMPARE(WildcardMatch(key, pattern), !key.isEmpty() && lowerKey.contains(pattern));
        }
    }

    // A scan of a whole column through the index, against the rules key by key, where the fast
    // comparison of ASCII keys could go wrong.
    void indexScan_data() {
        QTest::addColumn<QStringList>("keys"); // "<null>" stands for a null key
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("text"); // already prepared, as the commands prepare it
        QTest::addColumn<QList<int>>("rows");
        // Row 2 is null and row 3 is the empty key, so the rows below show how each rule treats
        // them.
        const QStringList tarot = {"Tarot", "tarot card", "<null>", "", "Star", "TAROT"};
        // "Star" in row 4 holds "tar" but does not begin with it, so Exact leaves it out.
        QTest::newRow("exact") << tarot << "exact"
                               << "tar" << QList<int>{0, 1, 5};
        QTest::newRow("exact, empty text: every key but the null one") << tarot << "exact"
                                                                       << "" << QList<int>{0, 1, 3, 4, 5};
        QTest::newRow("keyword") << tarot << "keyword"
                                 << "tarot" << QList<int>{0, 5};
        // Only the empty key equals the empty term; the null row 2 has the same text but is never
        // matched.
        QTest::newRow("keyword, empty text: the empty key") << tarot << "keyword"
                                                            << "" << QList<int>{3};
        // "otot" holds the pattern twice but must appear once in the result.
        QTest::newRow("wildcard, listed once per key") << QStringList{"otot", "Tarot", "ot"} << "wildcard"
                                                       << "ot" << QList<int>{0, 1, 2};
        QTest::newRow("wildcard, empty text: every non-empty key") << tarot << "wildcard"
                                                                   << "" << QList<int>{0, 1, 4, 5};
        // "b" ends one key and "c" begins the next. A scan must not find "bc" across that boundary
        // and must report only "abcd".
        QTest::newRow("wildcard never across two keys") << QStringList{"ab", "cd", "abcd"} << "wildcard"
                                                        << "bc" << QList<int>{2};
        // The pattern sits at the very end of the last key, so a scan that stops early at the end
        // of the column would miss row 1.
        QTest::newRow("wildcard at the end of the last key")
            << QStringList{"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyzq"}
            << "wildcard"
            << "zq" << QList<int>{1};
        // U+212A lower-cases to ASCII "k", so a key holding a non-ASCII character still matches an
        // ASCII term. "Keÿ" matches too.
        QTest::newRow("Kelvin sign lowers to an ASCII k")
            << QStringList{QStringLiteral("\u212aey"), "key", QStringLiteral("Ke\u00ff")} << "exact"
            << "ke" << QList<int>{0, 1, 2};
        QTest::newRow("ASCII text inside a key with other characters")
            << QStringList{QStringLiteral("Gro\u00dfe Tarot"), "Tarot"} << "wildcard"
            << "tarot" << QList<int>{0, 1};
        // U+0130 lower-cases to an ASCII "i" followed by U+0307, so its key begins with the ASCII
        // term "i".
        QTest::newRow("dotted capital I holds an ASCII i")
            << QStringList{QStringLiteral("\u0130stanbul"), "istanbul"} << "exact"
            << "i" << QList<int>{0, 1};
        // A term holding "ä" can match only keys that hold a character beyond ASCII. "Är" lowers
        // to "är", and "xär" contains it.
        QTest::newRow("text with another character: only such keys")
            << QStringList{"ar", QStringLiteral("\u00c4r"), QStringLiteral("x\u00e4r")} << "wildcard"
            << QStringLiteral("\u00e4r") << QList<int>{1, 2};
        // NUL is compared like any other character: only the key that is exactly NUL followed by
        // "a" equals the term.
        QTest::newRow("NUL is a character like any other")
            << QStringList{QStringLiteral("a"), QString(QChar(0)) + "a", QStringLiteral("a") + QChar(0)}
            << "keyword" << QString(QChar(0)) + "a" << QList<int>{1};
        // Keyword takes only the 300-character key, and the 254- and 255-character prefixes are
        // rejected. For Exact, the 300-character key and the one with "b" added both begin with
        // the term, while the 299-character key is too short.
        const QString longKey = QString(300, QLatin1Char('A'));
        QTest::newRow("keys longer than 255 characters")
            << QStringList{longKey, longKey + "b", longKey.left(254), longKey.left(255)} << "keyword"
            << longKey.toLower() << QList<int>{0};
        QTest::newRow("keys longer than 255 characters, beginning")
            << QStringList{longKey, longKey.left(299), longKey + "b"} << "exact" << longKey.toLower()
            << QList<int>{0, 2};
    }
    void indexScan() {
        QFETCH(QStringList, keys);
        QFETCH(QString, rule);
        QFETCH(QString, text);
        QFETCH(QList<int>, rows);
        QVector<std::optional<QString>> cells;
        for (const QString &key : keys)
            cells << (key == "<null>" ? std::nullopt : std::optional<QString>(key));
        const KeyColumn keyColumn = column(cells);
        const KeyMatcher matcher(ruleNamed(rule), text);
        // The scan result is checked against the expected rows and against the rules applied key
        // by key. Passing true must return only the first matching row, or nothing when no row
        // matches.
        const std::vector<qint32> found = KeyIndex(keyColumn).matchingRows(keyColumn, matcher);
        QCOMPARE(QList<int>(found.begin(), found.end()), rows);
        QCOMPARE(rowsByRules(keyColumn, matcher), found);
        const std::vector<qint32> first = KeyIndex(keyColumn).matchingRows(keyColumn, matcher, true);
        QCOMPARE(QList<int>(first.begin(), first.end()), rows.mid(0, 1));
        // Kept as Latin-1, where every character fits: the same rows.
        KeyColumn narrowed = keyColumn;
        // narrow() returns whether every key fits Latin-1. Only then is the narrowed copy scanned
        // again and expected to give the same rows.
        if (narrowed.narrow())
            QCOMPARE(KeyIndex(narrowed).matchingRows(narrowed, matcher), found);
    }

    // A column kept as Latin-1 gives back every key as it was, nulls included; one with a
    // character beyond Latin-1 stays as it is.
    void narrowColumnKeepsEveryKey_data() {
        // A column narrows when all its keys fit Latin-1, and so does an empty column. One key
        // with U+0130 keeps it wide.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("ASCII") << QStringList{"Tarot", "", "<null>", "The Fool"} << true;
        QTest::newRow("Latin-1") << QStringList{QStringLiteral("\u00c4rger"), "<null>",
                                                QStringLiteral("\u00ff\u00df")}
                                 << true;
        QTest::newRow("beyond Latin-1")
            << QStringList{"Tarot", QStringLiteral("\u0130stanbul"), "<null>"} << false;
        QTest::newRow("null first") << QStringList{"<null>", "Aura"} << true;
        QTest::newRow("no keys") << QStringList{} << true;
    }
    void narrowColumnKeepsEveryKey() {
        QFETCH(QStringList, keys);
        QFETCH(bool, narrow);
        QVector<std::optional<QString>> cells;
        for (const QString &key : keys)
            cells << (key == "<null>" ? std::nullopt : std::optional<QString>(key));
        KeyColumn keyColumn = column(cells);
        // After narrow(), isNarrow() must agree with its result. Every row must give back its key
        // and null flag, and keyEquals must accept the stored text and reject a different one.
        QCOMPARE(keyColumn.narrow(), narrow);
        QCOMPARE(keyColumn.isNarrow(), narrow);
        QCOMPARE(keyColumn.size(), keys.size());
        for (int row = 0; row < keys.size(); ++row) {
            const bool isNull = keys.at(row) == "<null>";
            QCOMPARE(keyColumn.isNull(row), isNull);
            QCOMPARE(keyColumn.at(row), isNull ? QString() : keys.at(row));
            QVERIFY(keyColumn.keyEquals(row, isNull ? QString() : keys.at(row)));
            QVERIFY(!keyColumn.keyEquals(row, QStringLiteral("Tarots")));
        }
        // Written again after that, it keeps what it had.
        keyColumn.append(QStringLiteral("\u212a"));
        QCOMPARE(keyColumn.at(int(keys.size())), QStringLiteral("\u212a"));
        if (!keys.isEmpty() && keys.first() != "<null>")
            QCOMPARE(keyColumn.at(0), keys.first());
    }

    // Random columns, mostly of ASCII keys of every length, and texts taken from them or made up:
    // a scan accepts exactly the rows that the rules accept key by key.
    void indexAgreesWithTheRules() {
        // These characters have awkward lower cases. The ASCII set holds "k" and "i" to pair with
        // U+212A and U+0130, and "*" and space to exercise wildcard and trimming.
        const QStringList other = {QStringLiteral("\u0130"),     QStringLiteral("\u0307"),
                                   QStringLiteral("\u03a3"),     QStringLiteral("\u03c2"),
                                   QStringLiteral("\u00c4"),     QStringLiteral("\u00e4"),
                                   QStringLiteral("\u00df"),     QStringLiteral("\u212a"),
                                   QStringLiteral("\U00010400"), QStringLiteral("\U00010428")};
        const QString ascii = QStringLiteral("aAbBkKiI *tT");
        QRandomGenerator random(20261212);
        // When withOther is set, about one character in six comes from the awkward set.
        auto randomKey = [&](int maxLength, bool withOther) {
            QString key;
            const int length = random.bounded(maxLength + 1);
            for (int i = 0; i < length; ++i) {
                if (withOther && random.bounded(6) == 0)
                    key += other.at(random.bounded(int(other.size())));
                else
                    key += ascii.at(random.bounded(int(ascii.size())));
            }
            return key;
        };
        const KeyMatcher::Rule rules[] = {KeyMatcher::Rule::Exact, KeyMatcher::Rule::WildCard,
                                          KeyMatcher::Rule::Keyword};
        // 300 rounds of up to 79 rows. About one key in twenty is null, about one in ten may reach
        // 300 characters, and in every third round a quarter of the keys may hold awkward
        // characters.
        for (int round = 0; round < 300; ++round) {
            QVector<std::optional<QString>> cells;
            const int rows = random.bounded(80);
            const bool withOther = round % 3 == 0;
            for (int row = 0; row < rows; ++row) {
                if (random.bounded(20) == 0)
                    cells << std::nullopt;
                else
                    cells << randomKey(random.bounded(10) == 0 ? 300 : 24,
                                       withOther && random.bounded(4) == 0);
            }
            KeyColumn keys = column(cells);
            // Every other round kept as Latin-1, where every character fits.
            if (round % 2 == 1)
                keys.narrow();
            const KeyIndex index(keys);
            for (int probe = 0; probe < 20; ++probe) {
                QString text;
                // Half the probes cut a piece out of a random key so that some rows match. A null
                // cell gives an empty text.
                if (rows > 0 && random.bounded(2) == 0) {
                    // A piece of a key, so that some rows match.
                    const QString key = cells.at(random.bounded(rows)).value_or(QString());
                    const int from = random.bounded(int(key.size()) + 1);
                    text = key.mid(from, random.bounded(int(key.size()) - from + 1));
                } else {
                    text = randomKey(4, withOther);
                }
                for (const KeyMatcher::Rule rule : rules) {
                    // Prepared as the handlers do it: WildCard removes the stars from the
                    // lower-cased, untrimmed text, and the other rules trim spaces and then
                    // lower-case.
                    const QString prepared = rule == KeyMatcher::Rule::WildCard
                                                 ? WildcardToPattern(text.toLower())
                                                 : TrimSpaces(text).toString().toLower();
                    const KeyMatcher matcher(rule, prepared);
                    const std::vector<qint32> expected = rowsByRules(keys, matcher);
                    // The message gives the round, the rule as a number and the prepared text,
                    // which is enough to find the failing case again.
                    if (index.matchingRows(keys, matcher) != expected)
                        QFAIL(qPrintable(QStringLiteral("round %1, rule %2, text \"%3\"")
                                             .arg(round)
                                             .arg(int(rule))
                                             .arg(prepared)));
                    // With the first-only flag the scan must return the first expected row, or an
                    // empty list when no row matches.
                    const std::vector<qint32> first = index.matchingRows(keys, matcher, true);
                    QCOMPARE(first, std::vector<qint32>(expected.begin(),
                                                        expected.begin() + qMin<size_t>(1, expected.size())));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestMatchRules)
#include "tst_matchrules.moc"
