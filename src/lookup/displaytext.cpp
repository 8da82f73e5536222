// SPDX-License-Identifier: GPL-3.0-or-later
#include "displaytext.h"

#include <QChar>

#include <vector>

namespace lookup {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr char32_t kZeroWidthJoiner = 0x200d;
constexpr char32_t kEmojiPresentation = 0xfe0f;

// A code point shown as an escape.
bool hidden(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Format:    // Cf: direction controls, zero-width characters, tags, ...
    case QChar::Other_Control:   // Cc: C0 and C1
    case QChar::Other_Surrogate: // only a lone one gets here
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool skinTone(char32_t c) {
    return c >= 0x1f3fb && c <= 0x1f3ff;
}

// A picture that a zero-width joiner may join to another: a symbol of the emoji blocks and the
// older symbol blocks emoji sequences use (hearts, the rainbow, the male and female signs).
bool pictograph(char32_t c) {
    return c >= 0x2000 && QChar::category(c) == QChar::Symbol_Other;
}

// The code points of `text`, a lone surrogate as itself.
std::vector<char32_t> codePoints(QStringView text) {
    std::vector<char32_t> points;
    points.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            points.push_back(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else {
            points.push_back(unit);
        }
    }
    return points;
}

// Whether the joiner at `at` sits between two pictographs (the one before may carry a
// presentation selector or a skin tone).
bool joinsPictographs(const std::vector<char32_t> &points, qsizetype at) {
    qsizetype before = at - 1;
    while (before >= 0 && (points[size_t(before)] == kEmojiPresentation || skinTone(points[size_t(before)])))
        --before;
    return before >= 0 && pictograph(points[size_t(before)]) && size_t(at + 1) < points.size() &&
           pictograph(points[size_t(at + 1)]);
}

// The escape for one code point: "<U+" and at least four upper-case hex digits.
QString visibleEscape(char32_t codePoint) {
    return QStringLiteral("<U+%1>").arg(QString::number(uint(codePoint), 16).toUpper(), 4, QLatin1Char('0'));
}

} // namespace

QString DisplayText(QStringView text) {
    QString shown;
    shown.reserve(text.size() + 2);
    shown.append(QChar(kFirstStrongIsolate));
    const std::vector<char32_t> points = codePoints(text);
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (hidden(c) && !(c == kZeroWidthJoiner && joinsPictographs(points, qsizetype(i))))
            shown.append(visibleEscape(c));
        else if (QChar::requiresSurrogates(c))
            shown.append(QChar(QChar::highSurrogate(c))).append(QChar(QChar::lowSurrogate(c)));
        else
            shown.append(QChar(char16_t(c)));
    }
    shown.append(QChar(kPopDirectionalIsolate));
    return shown;
}

QString InlineText(QStringView text) {
    QString shown = DisplayText(text);
    const bool unchanged =
        shown.size() == text.size() + 2 && QStringView(shown).sliced(1, text.size()) == text;
    if (!unchanged)
        return shown;
    for (const char32_t c : codePoints(text)) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
            return shown;
        default:
            break;
        }
    }
    return text.toString();
}

} // namespace lookup
