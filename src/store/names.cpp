// SPDX-License-Identifier: GPL-3.0-or-later
// The rules for dictionary names, the paths of a program folder, and text quoted in messages.
#include "names.h"

#include "jet/jetformat.h"

#include <QFileInfo>
#include <QSet>

namespace store {

// Works one UTF-16 unit at a time. Control characters, U+2028, U+2029, the embeddings and
// overrides U+202A–U+202E and the isolates U+2066–U+2069 are escaped: CR, LF and TAB as \r, \n,
// \t, anything else as \x{hex}, e.g. U+202E becomes "\x{202e}". Surrogate halves are not in the
// control category, so pairs pass through unchanged.
QString Printable(QStringView text) {
    QString out;
    // This is the output size when nothing needs escaping; escapes grow it further.
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (c.category() != QChar::Other_Control && u != 0x2028 && u != 0x2029 && !bidi) {
            out += c;
            continue;
        }
        switch (u) {
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\x{%1}").arg(uint(u), 0, 16);
        }
    }
    return out;
}

namespace {

// Expects a lower-cased name and compares it whole, so "com1" matches but "com1.txt" and "console"
// do not. The set is built once, on the first call.
bool isDeviceName(QStringView lower) {
    static const QSet<QString> devices = [] {
        QSet<QString> names{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"),
                            QStringLiteral("nul")};
        for (int i = 1; i <= 9; ++i) {
            names.insert(QStringLiteral("com%1").arg(i));
            names.insert(QStringLiteral("lpt%1").arg(i));
        }
        return names;
    }();
    return devices.contains(lower.toString());
}

// Characters that are not shown but are not format characters either (Unicode's
// Default_Ignorable_Code_Point beside category Cf): the combining grapheme joiner, the Hangul
// fillers, the Khmer inherent vowels, the Mongolian variation selectors, the variation selectors
// and the reserved ranges kept for further ignorable characters.
bool isIgnorableWhenShown(char32_t c) {
    static constexpr char32_t ranges[][2] = {
        {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2065, 0x2065},
        {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0xE0000, 0xE0FFF},
    };
    for (const auto &range : ranges) {
        if (c >= range[0] && c <= range[1])
            return true;
    }
    return false;
}

// Why a character cannot stand in a dictionary name because it shows nothing, or changes how
// the text around it shows; an empty text when it can.
QString invisibleCharacterProblem(char32_t c) {
    // At least four hex digits, zero-padded and upper-cased: 0x200B gives "U+200B", 0xE0001 gives
    // "U+E0001".
    const QString code = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    auto problem = [&](const char *what) {
        return QStringLiteral("the dictionary name contains %1 (%2), by which it could pass for another name")
            .arg(QLatin1String(what), code);
    };
    if (QChar::isNonCharacter(c))
        return problem("a non-character");
    switch (QChar::category(c)) {
    case QChar::Other_Format:
        return problem("an invisible formatting character");
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return problem("a line or paragraph separator");
    case QChar::Other_PrivateUse:
        return problem("a private-use character");
    case QChar::Other_NotAssigned:
        return problem("an unassigned character");
    default:
        break;
    }
    if (isIgnorableWhenShown(c))
        return problem("a character that is not shown");
    return QString();
}

} // namespace

// Checks run in order, and the first problem found is returned. A name like ".a/b" therefore
// reports the path separator, not the leading dot.
QString DictionaryNameProblem(QStringView name) {
    if (name.isEmpty())
        return QStringLiteral("the dictionary name is empty");
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the dictionary name contains a path separator");
        if (c == QLatin1Char(':'))
            return QStringLiteral("the dictionary name contains a drive mark (:)");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the dictionary name contains a control character");
        if (QStringView(u"<>\"|?*").contains(c))
            return QStringLiteral("the dictionary name contains a character that file names cannot hold");
        char32_t code = c.unicode();
        // A valid pair is joined into one code point and both units are consumed, so e.g. a tag
        // character is tested as itself. A lone half of either kind is rejected.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, name.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            return QStringLiteral("the dictionary name contains half of a surrogate pair (not valid text)");
        }
        if (const QString problem = invisibleCharacterProblem(code); !problem.isEmpty())
            return problem;
    }
    // ".." is rejected anywhere in the name, e.g. "a..b", not only as a whole path step.
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("the dictionary name contains \"..\"");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("the dictionary name starts with a dot");
    if (name.endsWith(QLatin1Char('.')))
        return QStringLiteral("the dictionary name ends with a dot");
    if (name.front().isSpace() || name.back().isSpace())
        return QStringLiteral("the dictionary name starts or ends with a space");
    // Reserved names are compared in lower case, so "Clone", "ALL" and "Con" are rejected like
    // their lower-case forms.
    const QString lower = name.toString().toLower();
    if (lower == QLatin1String("divination") || lower == QLatin1String("clone"))
        return QStringLiteral("the name belongs to the dictionary catalogue or the template");
    if (lower == QLatin1String("all"))
        return QStringLiteral("the name belongs to the dictionary list's entry for every dictionary");
    if (isDeviceName(lower))
        return QStringLiteral("the name is a system device name");
    return QString();
}

// Because of the lower case, "Tarot" and "tarot" share the file "tarot.dll". The name itself is
// not checked here.
QString DictionaryFileName(QStringView name) {
    return name.toString().toLower() + QStringLiteral(".dll");
}

QString DictionaryPath(const QString &programDir, const QString &name) {
    return programDir + QLatin1Char('/') + DictionaryFileName(name);
}
QString CataloguePath(const QString &programDir) {
    return programDir + QStringLiteral("/divination.dll");
}

QString TemplatePath(const QString &programDir) {
    return programDir + QStringLiteral("/clone.dll");
}

// A dot-named file, such as a temporary from a conversion, is hidden on Unix and so does not
// count.
bool IsPlainFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

// Any format other than NotJet counts, so jet::Format::Ace answers true here as well.
bool IsJetFile(const QString &path) {
    return jet::FileFormat(path) != jet::Format::NotJet;
}

} // namespace store
