#include "lookup/matchrules.h"

#include <QRandomGenerator>
#include <QTest>

using namespace lookup;

namespace {

// What the handlers hand to the rules: the typed term trimmed of spaces and lower-cased.
QString preparedTerm(const QString &typed) {
    return TrimSpaces(typed).toString().toLower();
}

QString fromUcs4(char32_t cp) {
    // Not through fromUcs4, which drops a leading byte-order mark.
    if (!QChar::requiresSurrogates(cp))
        return QString(QChar(char16_t(cp)));
    const QChar pair[2] = {QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp))};
    return QString(pair, 2);
}

} // namespace

class TestMatchRules final : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(ExactMatch(key, preparedTerm(typed)), match);
        QCOMPARE(KeyMatcher(KeyMatcher::Rule::Exact, preparedTerm(typed)).matches(key), match);
    }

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
        QRandomGenerator random(20260712);
        auto randomText = [&](int maxLength) {
            QString text;
            const int length = random.bounded(maxLength + 1);
            for (int i = 0; i < length; ++i)
                text.append(alphabet.at(random.bounded(int(alphabet.size()))));
            return text;
        };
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
};

QTEST_GUILESS_MAIN(TestMatchRules)
#include "tst_matchrules.moc"
