// SPDX-License-Identifier: GPL-3.0-or-later
// The suggestions for a key the user cannot spell: folding, the bounded edit distance, the ranking
// over the keys of a scope, the folded copies kept between lists, and the reading of the chosen
// dictionaries from real files.
#include "fixtures.h"

#include "lookup/foldedkeys.h"
#include "lookup/keycache.h"
#include "lookup/keylist.h"
#include "lookup/suggestions.h"
#include "lookup/suggestscope.h"
#include "store/store.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace lookup;

namespace {

// The scope as a table writes it: keys in list order, "|" starting the next dictionary.
struct Scope {
    explicit Scope(const QStringList &cells) {
        parts.emplace_back();
        for (const QString &cell : cells) {
            if (cell == QLatin1String("|"))
                parts.emplace_back();
            else
                parts.back() << cell;
        }
        for (const QStringList &keys : parts)
            folded.push_back(
                std::make_unique<FoldedKeys>(int(keys.size()), [&keys](int row) { return keys.at(row); }));
        for (size_t i = 0; i < parts.size(); ++i) {
            const QStringList *keys = &parts[i];
            sources.push_back({folded[i].get(), [keys](int row) { return keys->at(row); }});
        }
    }
    std::vector<QStringList> parts;
    std::vector<std::unique_ptr<FoldedKeys>> folded;
    std::vector<SuggestionSource> sources;
};

// The distance by the full table, with nothing bounded: what the banded one must agree with.
int referenceDistance(const QString &a, const QString &b) {
    const int m = int(a.size());
    const int n = int(b.size());
    std::vector<std::vector<int>> d(size_t(m + 1), std::vector<int>(size_t(n + 1)));
    for (int i = 0; i <= m; ++i)
        d[size_t(i)][0] = i;
    for (int j = 0; j <= n; ++j)
        d[0][size_t(j)] = j;
    for (int i = 1; i <= m; ++i) {
        for (int j = 1; j <= n; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int v = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                              d[size_t(i - 1)][size_t(j - 1)] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::min(v, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = v;
        }
    }
    return d[size_t(m)][size_t(n)];
}

} // namespace

class TestSuggestions final : public QObject {
    Q_OBJECT

private slots:
    void fold_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii case") << "OPHIUCHUS"
                                    << "ophiuchus";
        QTest::newRow("accents and case") << QStringLiteral("Ājñā") << "ajna";
        QTest::newRow("precomposed and decomposed alike")
            << QStringLiteral("E\u0301toile") << QStringLiteral("etoile");
        QTest::newRow("greek keeps its letters") << QStringLiteral("ΩMÉGA") << QStringLiteral("ωmega");
        QTest::newRow("a letter without a decomposition stays")
            << QStringLiteral("Ørlög") << QStringLiteral("ørlog");
        QTest::newRow("spaces and digits stay") << " Tarot 22 "
                                                << " tarot 22 ";
    }
    void fold() {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(FoldForSuggestions(text), folded);
        // The copy of a list folds each key the same way, whichever way it keeps them.
        const QStringList keys{QStringLiteral("Tarot"), text};
        const FoldedKeys copy(2, [&keys](int row) { return keys.at(row); });
        QCOMPARE(copy.at(1), folded);
        QCOMPARE(copy.length(1), int(folded.size()));
        QCOMPARE(copy.at(0), QStringLiteral("tarot"));
        QCOMPARE(copy.isNarrow(),
                 std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.unicode() <= 0xff; }));
    }

    void distance_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("distance");
        QTest::newRow("equal") << "tarot"
                               << "tarot" << 2 << 0;
        QTest::newRow("inserted") << "ophiucus"
                                  << "ophiuchus" << 2 << 1;
        QTest::newRow("deleted") << "tarrot"
                                 << "tarot" << 2 << 1;
        QTest::newRow("replaced") << "hagalas"
                                  << "hagalaz" << 2 << 1;
        QTest::newRow("neighbours swapped") << "oujia"
                                            << "ouija" << 2 << 1;
        QTest::newRow("two edits") << "torat"
                                   << "tarot" << 2 << 2;
        // No character is edited twice: "ca" to "abc" is three edits, not a swap and an insert.
        QTest::newRow("no second edit of a swapped pair") << "ca"
                                                          << "abc" << 3 << 3;
        QTest::newRow("beyond the bound") << "ca"
                                          << "abc" << 2 << 3;
        QTest::newRow("lengths too far apart") << "ta"
                                               << "tarot" << 2 << 3;
        QTest::newRow("nothing alike") << "abcdef"
                                       << "uvwxyz" << 2 << 3;
        QTest::newRow("empty against short") << ""
                                             << "ab" << 2 << 2;
        QTest::newRow("bound zero, equal") << "ajna"
                                           << "ajna" << 0 << 0;
        QTest::newRow("bound zero, one off") << "ajna"
                                             << "ajan" << 0 << 1;
    }
    void distance() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, bound);
        QFETCH(int, distance);
        QCOMPARE(BoundedEditDistance(a, b, bound), distance);
        QCOMPARE(BoundedEditDistance(b, a, bound), distance);
    }

    // The banded table that stops early agrees with the full one on every pair of a small alphabet,
    // where swaps, repeats and near misses are frequent.
    void distanceAgreesWithTheFullTable() {
        QRandomGenerator random(20261213);
        const auto word = [&random] {
            QString out;
            const int length = random.bounded(0, 9);
            for (int i = 0; i < length; ++i)
                out += QChar(u'a' + random.bounded(0, 3));
            return out;
        };
        for (int i = 0; i < 20000; ++i) {
            const QString a = word();
            const QString b = word();
            const int bound = random.bounded(0, 4);
            const int expected = std::min(referenceDistance(a, b), bound + 1);
            QVERIFY2(BoundedEditDistance(a, b, bound) == expected,
                     qPrintable(QStringLiteral("%1 / %2 within %3").arg(a, b).arg(bound)));
        }
    }

    void rank_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("suggested");
        QTest::addColumn<bool>("exactMatch");

        QTest::newRow("accents folded") << QStringList{"Ajax", QStringLiteral("Ājñā"), "Anahata"} << "ajna"
                                        << QStringList{QStringLiteral("Ājñā"), "Ajax"} << false;
        QTest::newRow("letter case") << QStringList{"Ophiuchus", "Orphic"} << "OPHIUCHUS"
                                     << QStringList{"Ophiuchus"} << true;
        QTest::newRow("a letter left out")
            << QStringList{"Ophion", "Ophiuchus"} << "Ophiucus" << QStringList{"Ophiuchus"} << false;
        QTest::newRow("a letter too many")
            << QStringList{"Tarot", "Taurus"} << "Tarrot" << QStringList{"Tarot"} << false;
        QTest::newRow("a letter replaced")
            << QStringList{"Hagalaz", "Hagall"} << "Hagalas" << QStringList{"Hagalaz", "Hagall"} << false;
        // A swap is one edit: the swapped key comes before one two inserts away, listed first.
        QTest::newRow("neighbours swapped")
            << QStringList{"Oujiaaa", "Ouija"} << "Oujia" << QStringList{"Ouija", "Oujiaaa"} << false;
        QTest::newRow("nearest first") << QStringList{"Tarots", "Tarot card", "Tarot", "Taro"} << "tarot"
                                       << QStringList{"Tarot", "Tarots", "Taro"} << true;
        QTest::newRow("ties in list order")
            << QStringList{"Runs", "Rune", "Rung"} << "runa" << QStringList{"Runs", "Rune", "Rung"} << false;
        QTest::newRow("ties in list order, the other way")
            << QStringList{"Rung", "Rune", "Runs"} << "runa" << QStringList{"Rung", "Rune", "Runs"} << false;
        QTest::newRow("folded equals before a nearer spelling")
            << QStringList{"Tarots", QStringLiteral("Tärot")} << "tarot"
            << QStringList{QStringLiteral("Tärot"), "Tarots"} << false;
        QTest::newRow("dictionaries in list order, a key once")
            << QStringList{"Moon", "Mon", "|", "Moons", "Moon"} << "moon"
            << QStringList{"Moon", "Mon", "Moons"} << true;
        QTest::newRow("the same key in another case is another key")
            << QStringList{"moon", "|", "Moon"} << "Moon" << QStringList{"moon", "Moon"} << true;
        QTest::newRow("spaces around the text")
            << QStringList{"Ajna"} << "  ajna  " << QStringList{"Ajna"} << true;
        QTest::newRow("three edits away") << QStringList{"Tarot"} << "Tx" << QStringList{} << false;
        QTest::newRow("nothing close")
            << QStringList{"Tarot", "Runes", "Ouija"} << "zzzzzzzz" << QStringList{} << false;
        QTest::newRow("spaces only") << QStringList{"  ", "a"} << "   " << QStringList{} << false;
        QTest::newRow("empty keys are no suggestion")
            << QStringList{"", "Om"} << "ab" << QStringList{"Om"} << false;
        QTest::newRow("a key beyond Latin-1")
            << QStringList{QStringLiteral("Ωmega"), "Omega"} << QStringLiteral("ωmega")
            << QStringList{QStringLiteral("Ωmega"), "Omega"} << true;

        // Twelve keys one edit away, and the equal one listed last: it still comes first, and the
        // list stops at ten, in list order.
        QStringList many;
        for (char16_t c = u'b'; c < u'b' + 12; ++c)
            many << QStringLiteral("c%1t").arg(QChar(c));
        QStringList firstNine = many.mid(0, 9);
        many << "CAT";
        QTest::newRow("at most ten, the nearest kept")
            << many << "cat" << (QStringList{"CAT"} + firstNine) << true;
        QStringList twelve = many.mid(0, 12);
        QTest::newRow("at most ten") << twelve << "cxt" << twelve.mid(0, 10) << false;
    }
    void rank() {
        QFETCH(QStringList, keys);
        QFETCH(QString, text);
        QFETCH(QStringList, suggested);
        QFETCH(bool, exactMatch);
        const Scope scope(keys);
        const Suggestions found = RankSuggestions(text, scope.sources);
        QCOMPARE(found.keys, suggested);
        QCOMPARE(found.exactMatch, exactMatch);
    }

    // The ranking with all its shortcuts (lengths, characters, a shrinking bound) gives what a
    // plain ranking by the full table gives, on keys of a small alphabet with accents and capitals,
    // where close keys and ties abound.
    void rankAgreesWithAPlainRanking() {
        QRandomGenerator random(1213);
        const QString letters = QStringLiteral("abcAÁé z");
        const auto word = [&](int longest) {
            QString out;
            const int length = random.bounded(0, longest + 1);
            for (int i = 0; i < length; ++i)
                out += letters.at(random.bounded(0, int(letters.size())));
            return out;
        };
        for (int round = 0; round < 300; ++round) {
            QStringList cells;
            const int count = random.bounded(1, 60);
            for (int i = 0; i < count; ++i)
                cells << (random.bounded(0, 12) == 0 ? QStringLiteral("|") : word(7));
            const QString text = word(6);
            const Scope scope(cells);

            // By the full table: every key's distance, nearest first, then in list order, each key once.
            QStringList expected;
            const QString folded = FoldForSuggestions(TrimSpaces(text));
            if (!folded.isEmpty()) {
                QVector<QPair<int, QString>> near;
                for (const QStringList &part : scope.parts) {
                    for (const QString &key : part) {
                        const QString foldedKey = FoldForSuggestions(key);
                        const int d = referenceDistance(folded, foldedKey);
                        if (!foldedKey.isEmpty() && d <= kMaxSuggestionEdits)
                            near.append({d, key});
                    }
                }
                std::stable_sort(near.begin(), near.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                for (const auto &[d, key] : near) {
                    if (!expected.contains(key) && expected.size() < kMaxSuggestions)
                        expected << key;
                }
            }
            QVERIFY2(RankSuggestions(text, scope.sources).keys == expected,
                     qPrintable(QStringLiteral("\"%1\" in %2").arg(text, cells.join(QLatin1Char(',')))));
        }
    }

    // Ten keys the same as the text but for accents fill the list; an exactly matching key after
    // them is still noticed.
    void exactMatchAfterAFullList() {
        QStringList keys;
        for (int i = 0; i < 10; ++i)
            keys << QStringLiteral("Ta%1rot").arg(QChar(char16_t(0x300 + i)));
        keys << "Tarot";
        const Scope scope(keys);
        const Suggestions found = RankSuggestions(u"tarot", scope.sources);
        QCOMPARE(found.keys, keys.mid(0, 10));
        QVERIFY(found.exactMatch);
    }

    // The folded copy of a dictionary is made once for its key column, made again for a new one, and
    // let go of with the column.
    void shelfKeepsACopyPerColumn() {
        auto column = std::make_shared<KeyColumn>();
        column->append(u"Tarot");
        FoldedKeyShelf shelf;
        std::shared_ptr<const KeyColumn> first = column;
        const auto copy = shelf.folded(QStringLiteral("/x/tarot.dll"), first);
        QCOMPARE(copy->at(0), QStringLiteral("tarot"));
        QCOMPARE(shelf.folded(QStringLiteral("/x/tarot.dll"), first), copy);
        QCOMPARE(shelf.copiesMade(), 1);

        auto changed = std::make_shared<KeyColumn>();
        changed->append(u"Runes");
        std::shared_ptr<const KeyColumn> second = changed;
        QCOMPARE(shelf.folded(QStringLiteral("/x/tarot.dll"), second)->at(0), QStringLiteral("runes"));
        QCOMPARE(shelf.copiesMade(), 2);

        first.reset();
        column.reset();
        second.reset();
        changed.reset();
        auto other = std::make_shared<KeyColumn>();
        other->append(u"Moon");
        shelf.folded(QStringLiteral("/x/moon.dll"), other);
        QCOMPARE(shelf.size(), 1);
    }

    // Read from real files as the commands read them: the chosen dictionary or every listed one, an
    // unreadable one passed over, and the folded copies kept while the files are unchanged.
    void scopeFromFiles_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("suggested");
        QTest::newRow("All") << "All"
                             << "Tarrot" << QStringList{"Tarot", "Tarots"};
        QTest::newRow("one dictionary") << "Runes"
                                        << "Tarrot" << QStringList{"Tarots"};
        QTest::newRow("an unreadable one passed over") << "All"
                                                       << "hagal" << QStringList{"Hagalaz"};
        QTest::newRow("the unreadable one chosen") << "Broken"
                                                   << "Tarrot" << QStringList{};
    }
    void scopeFromFiles() {
        QFETCH(QString, scope);
        QFETCH(QString, text);
        QFETCH(QStringList, suggested);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        fixtures::writeCatalogue(
            dir.path(), {QStringLiteral("Tarot"), QStringLiteral("Broken"), QStringLiteral("Runes")});
        fixtures::writeDictionary(dir.path(), "Tarot", {"Tarot", "Major Arcana"});
        fixtures::writeDictionary(dir.path(), "Runes", {"Hagalaz", "Tarots"});
        QFile broken(store::DictionaryPath(dir.path(), "Broken"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
        broken.close();

        // Settled at once: every file's keys may be kept.
        KeyCache cache(0);
        FoldedKeyShelf shelf;
        SuggestionInput input{dir.path(), {"Tarot", "Broken", "Runes"}, scope, text, &cache, &shelf};
        QCOMPARE(SuggestKeys(input).keys, suggested);
        const int made = shelf.copiesMade();
        QCOMPARE(SuggestKeys(input).keys, suggested);
        QCOMPARE(shelf.copiesMade(), made);

        // After Display: nothing when the lookup finds the text, the same list when it does not.
        input.unlessFound = true;
        QCOMPARE(SuggestKeys(input).keys, suggested);
        input.text = QStringLiteral(" major ARCANA ");
        const Suggestions found = SuggestKeys(input);
        QVERIFY(found.keys.isEmpty());
        QCOMPARE(found.exactMatch, scope == QLatin1String("All"));

        // A key found in the last dictionary folds none of the ones before it.
        FoldedKeyShelf fresh;
        input.shelf = &fresh;
        input.text = QStringLiteral("hagalaz");
        if (scope == QLatin1String("All")) {
            QVERIFY(SuggestKeys(input).exactMatch);
            QCOMPARE(fresh.copiesMade(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestSuggestions)
#include "tst_suggestions.moc"
