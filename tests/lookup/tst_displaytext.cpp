// SPDX-License-Identifier: GPL-3.0-or-later
// DisplayText: what a key, a name or a title looks like on screen. Direction controls and
// invisible characters become escapes; every other letter stays as it is.
#include "codepoints.h"
#include "lookup/displaytext.h"

#include <QTest>

namespace {

using codepoints::fromCodePoints;

// Wraps text in U+2068 and U+2069, the first-strong isolate and the pop-directional isolate.
// table() expects DisplayText to put this pair around every result. For example, the empty row is
// expected as just these two characters, and "ab" as four characters.
QString isolated(const QString &inner) {
    return QChar(0x2068) + inner + QChar(0x2069);
}

// The code points of `text`; a lone surrogate as itself.
QList<char32_t> codePoints(const QString &text) {
    // Joins a high surrogate with the low surrogate right after it into one code point. A
    // surrogate in any other position is appended as its own value. For example, D83C DCCF gives
    // 1F0CF, but the reversed DCCF D83C gives two separate points. everyCodePoint therefore sees
    // an unescaped lone surrogate as category Other_Surrogate and fails.
    QList<char32_t> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            points.append(c.unicode());
        }
    }
    return points;
}

} // namespace

// Checks DisplayText, which always wraps its result in an isolate, and InlineText, which leaves
// plain text bare. Each of them escapes a character as "<U+" plus at least four upper-case hex
// digits plus ">".
class TestDisplayText final : public QObject {
    Q_OBJECT

private slots:
    // The "shown" column holds the expected text without the isolate pair, because table() adds
    // it. The "looks like an escape" row shows that "<" and "+" are not escaped, so a literal
    // "<U+202E>" passes through unchanged.
    void table_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        // Kept as they are.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ASCII") << "The Fool"
                               << "The Fool";
        QTest::newRow("Arabic") << QStringLiteral("\u0628\u0631\u062c \u0627\u0644\u062d\u0645\u0644")
                                << QStringLiteral("\u0628\u0631\u062c \u0627\u0644\u062d\u0645\u0644");
        QTest::newRow("Hebrew with points") << QStringLiteral("\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd")
                                            << QStringLiteral("\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd");
        QTest::newRow("combining accent")
            << QStringLiteral("caf\u0065\u0301") << QStringLiteral("caf\u0065\u0301");
        QTest::newRow("emoji outside the BMP")
            << QStringLiteral("\U0001F0CF joker") << QStringLiteral("\U0001F0CF joker");
        QTest::newRow("private use") << QStringLiteral("\ue000") << QStringLiteral("\ue000");
        QTest::newRow("looks like an escape") << "<U+202E>"
                                              << "<U+202E>";

        // Emoji sequences keep their joiners.
        const QString family = fromCodePoints({0x1f468, 0x200d, 0x1f469, 0x200d, 0x1f467});
        // The last three sequences put a variation selector FE0F or a skin-tone modifier 1F3FD
        // before the joiner. A joiner is therefore kept after these too, not only directly after a
        // pictograph.
        const QString rainbow = fromCodePoints({0x1f3f3, 0xfe0f, 0x200d, 0x1f308});
        const QString coder = fromCodePoints({0x1f469, 0x1f3fd, 0x200d, 0x1f4bb});
        const QString heart = fromCodePoints({0x2764, 0xfe0f, 0x200d, 0x1f525});
        QTest::newRow("family") << family << family;
        QTest::newRow("flag with selector") << rainbow << rainbow;
        QTest::newRow("skin tone") << coder << coder;
        QTest::newRow("older symbol") << heart << heart;

        // Joiners that join no pictographs.
        QTest::newRow("joiner between letters") << QStringLiteral("ta\u200drot") << "ta<U+200D>rot";
        // A joiner needs a pictograph on both sides. Here 1F468 is followed by the joiner and then
        // "x", so the joiner is escaped while the emoji stays. In the next row the joiner comes
        // first, with nothing before it, and is escaped as well.
        QTest::newRow("joiner after an emoji")
            << fromCodePoints({0x1f468, 0x200d}) + "x" << fromCodePoints({0x1f468}) + "<U+200D>x";
        QTest::newRow("joiner first")
            << QStringLiteral("\u200d\U0001F308") << "<U+200D>" + fromCodePoints({0x1f308});

        // Direction controls.
        QTest::newRow("override") << QStringLiteral("\u202etxt.exe") << "<U+202E>txt.exe";
        QTest::newRow("embeddings and overrides")
            << QStringLiteral("\u202a\u202b\u202c\u202d\u202e") << "<U+202A><U+202B><U+202C><U+202D><U+202E>";
        QTest::newRow("isolates") << QStringLiteral("a\u2066b\u2067c\u2068d\u2069e")
                                  << "a<U+2066>b<U+2067>c<U+2068>d<U+2069>e";
        QTest::newRow("marks") << QStringLiteral("\u200e\u200f\u061c") << "<U+200E><U+200F><U+061C>";

        // Invisible characters.
        QTest::newRow("zero width") << QStringLiteral("a\u200bb\u200cc") << "a<U+200B>b<U+200C>c";
        QTest::newRow("word joiner and operators")
            << QStringLiteral("\u2060\u2061\u2062\u2063\u2064") << "<U+2060><U+2061><U+2062><U+2063><U+2064>";
        QTest::newRow("byte order mark") << QStringLiteral("\ufeffTarot") << "<U+FEFF>Tarot";
        QTest::newRow("soft hyphen") << QStringLiteral("Ta\u00adrot") << "Ta<U+00AD>rot";
        QTest::newRow("other format characters")
            << QStringLiteral("\u180e\ufff9\u0600") << "<U+180E><U+FFF9><U+0600>";
        // Tag characters after the black flag 1F3F4 are escaped one by one, while the flag itself
        // is kept.
        QTest::newRow("tag characters") << fromCodePoints({0x1f3f4, 0xe0067, 0xe0062, 0xe007f})
                                        << fromCodePoints({0x1f3f4}) + "<U+E0067><U+E0062><U+E007F>";

        // Controls, line breaks, lone surrogates.
        QTest::newRow("C0") << QStringLiteral("a\tb\nc\rd\u0001\u001b\u007f")
                            << "a<U+0009>b<U+000A>c<U+000D>d<U+0001><U+001B><U+007F>";
        QTest::newRow("C1") << QStringLiteral("\u0085\u009b") << "<U+0085><U+009B>";
        QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029") << "a<U+2028>b<U+2029>";
        // A lone surrogate is escaped as its own 16-bit value, whether it is high, low, or part of
        // a reversed pair.
        QTest::newRow("lone high surrogate") << QString(QChar(0xd83c)) + "x"
                                             << "<U+D83C>x";
        QTest::newRow("lone low surrogate") << "x" + QString(QChar(0xdccf)) << "x<U+DCCF>";
        QTest::newRow("surrogates reversed") << QString(QChar(0xdccf)) + QChar(0xd83c) << "<U+DCCF><U+D83C>";
    }
    void table() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Every expected value is wrapped by isolated(), so even the empty input must come back as
        // exactly the two isolate characters.
        QCOMPARE(lookup::DisplayText(text), isolated(shown));
    }

    // Quoted in a message: plain text stays exactly as it was, anything that could hide a letter
    // or turn the line around is shown as in the key list.
    void inLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QStringLiteral("tarot") << QStringLiteral("tarot");
        QTest::newRow("accents and emoji")
            << QStringLiteral("caf\u00e9 \U0001F52E") << QStringLiteral("caf\u00e9 \U0001F52E");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("override") << QStringLiteral("Tarot\u202Egnp.exe")
                                  << isolated(QStringLiteral("Tarot<U+202E>gnp.exe"));
        QTest::newRow("zero-width space")
            << QStringLiteral("Ta\u200Brot") << isolated(QStringLiteral("Ta<U+200B>rot"));
        QTest::newRow("hebrew") << QStringLiteral("\u05D0\u05D1.dll")
                                << isolated(QStringLiteral("\u05D0\u05D1.dll"));
        QTest::newRow("arabic digits") << QStringLiteral("x\u0661") << isolated(QStringLiteral("x\u0661"));
    }
    // Rows with nothing to escape and no right-to-left content come back unchanged and unwrapped,
    // and the empty QString stays empty. An escape, Hebrew letters or an Arabic-Indic digit make
    // InlineText return the wrapped form, the same form DisplayText gives.
    void inLine() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(lookup::InlineText(text), shown);
    }

    // Every code point, alone and between letters: nothing invisible or direction-changing is left
    // inside the isolate, and whatever is left is the text itself.
    void everyCodePoint() {
        // Puts an "a" after every code point. Without it, DBFF followed by DC00 would form a
        // surrogate pair and no longer be two lone surrogates. The letters also keep joiners away
        // from pictographs, so every format character is expected to be escaped.
        QString all;
        for (char32_t c = 0; c <= 0x10ffff; ++c) {
            if (c >= 0xd800 && c <= 0xdfff)
                all += QChar(char16_t(c)); // lone, each of them
            else
                all += QString::fromUcs4(&c, 1);
            all += QLatin1Char('a');
        }
        const QString shown = lookup::DisplayText(all);
        QVERIFY(shown.startsWith(QChar(0x2068)));
        QVERIFY(shown.endsWith(QChar(0x2069)));
        // Drops the opening and closing isolate characters checked above, so that only the escaped
        // body is inspected.
        const QString inner = shown.mid(1, shown.size() - 2);
        for (const char32_t c : codePoints(inner)) {
            // Any of these categories left unescaped inside the body fails the test and names the
            // code point. The name is in lower-case hex, padded to at least four digits.
            switch (QChar::category(c)) {
            case QChar::Other_Format:
            case QChar::Other_Control:
            case QChar::Other_Surrogate:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                QFAIL(qPrintable(
                    QStringLiteral("U+%1 is shown as it is").arg(uint(c), 4, 16, QLatin1Char('0'))));
            default:
                break;
            }
        }
        // Each escape read back as its code point gives the text: nothing dropped, nothing else
        // changed. (The text holds no "<U+" of its own.)
        QString decoded;
        // Walks the body, turns each "<U+hex>" back into its code point and copies every other
        // character as it is. A value in D800–DFFF becomes a single QChar, because fromUcs4 would
        // not give back the lone unit.
        for (qsizetype i = 0; i < inner.size();) {
            if (QStringView(inner).mid(i).startsWith(u"<U+")) {
                const qsizetype close = inner.indexOf(QLatin1Char('>'), i);
                // A missing ">" gives -1, which fails this check instead of reading a negative
                // length.
                QVERIFY(close > i);
                bool ok = false;
                const uint c = QStringView(inner).mid(i + 3, close - i - 3).toUInt(&ok, 16);
                QVERIFY(ok);
                if (c >= 0xd800 && c <= 0xdfff)
                    decoded += QChar(char16_t(c));
                else
                    decoded += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
                i = close + 1;
            } else {
                decoded += inner.at(i++);
            }
        }
        // The size check comes first, so a dropped or added character shows up as a length
        // difference before the full comparison.
        QCOMPARE(decoded.size(), all.size());
        QVERIFY(decoded == all);
    }
};

QTEST_GUILESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
