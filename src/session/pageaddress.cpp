// SPDX-License-Identifier: GPL-3.0-or-later
#include "pageaddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace session {

namespace {

// Translates in the "session" context, the same one addresses.cpp uses.
QString tr(const char *text) {
    return QCoreApplication::translate("session", text);
}

bool hasScheme(const QString &link) {
    // A scheme is a letter, then letters, digits, "+", "." or "-", then a colon; "http:" and
    // "mailto:" match, and so does a drive path such as "C:\x", which is therefore not taken as a
    // page.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(link).hasMatch();
}

// The part before a fragment or a query.
QString pathPart(const QString &link) {
    // The first "?" or "#" ends the path: "a.html?x#y" gives "a.html".
    const qsizetype end = link.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? link : link.left(end);
}

bool isDotSegment(const QString &segment) {
    // Decoding once makes "%2e%2E" count as "..".
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    return decoded == QLatin1String(".") || decoded == QLatin1String("..");
}

bool hasControlCharacter(const QString &text) {
    for (const QChar c : text) {
        // Other_Format covers invisible characters such as zero-width and direction marks, which
        // could make an address read differently from what it is.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

bool IsPageAddress(const QString &link) {
    const QString text = link.trimmed();
    if (text.isEmpty() || hasScheme(text))
        return false;
    // A leading slash or backslash counts as a page address so that ResolvePageAddress refuses it
    // with a reason, instead of the link being read some other way.
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')))
        return true;
    const QString path = pathPart(text);
    const QStringList segments = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (isDotSegment(segments.first()))
        return true;
    // The extension is checked on the path before any query or fragment, so "a.html#top"
    // qualifies.
    if (!path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) &&
        !path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
        return false;
    // "example.org/page.html" names a host; "localhost/page.html" too.
    if (segments.size() > 1 &&
        (segments.first().contains(QLatin1Char('.')) ||
         segments.first().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
        return false;
    return true;
}

PageResolution ResolvePageAddress(const QString &link, const QString &pagesDir) {
    auto refuse = [](const QString &problem) { return PageResolution{QString(), problem}; };
    const QString text = link.trimmed();
    // The length check comes first, so the scans below run over at most kMaxPageAddressLength
    // characters.
    if (text.size() > kMaxPageAddressLength)
        return refuse(tr("The page address is longer than %1 characters.").arg(kMaxPageAddressLength));
    if (hasControlCharacter(text))
        return refuse(tr("The page address holds a control character."));
    if (text.contains(QLatin1Char('\\')))
        return refuse(tr("The page address holds a backslash; pages are named with \"/\"."));

    QString raw = text;
    QString fragment;
    // The fragment is split off before any other test and kept raw, so a "?" or "/" inside it
    // neither refuses nor changes the path.
    if (const qsizetype hash = raw.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = raw.mid(hash + 1);
        raw.truncate(hash);
    }
    if (raw.contains(QLatin1Char('?')))
        return refuse(tr("The page address holds a query (\"?\"); a page of the program takes none."));
    if (raw.startsWith(QLatin1Char('/')))
        return refuse(
            tr("The page address is an absolute path; it must name a page inside the pages folder."));

    // Checked again after decoding: "%2F" becomes "/", "%5C" a backslash, and "%252e" decodes to
    // "%2e", which is still encoded and so refused.
    const QString path = QUrl::fromPercentEncoding(raw.toUtf8());
    // Decoded once, the address must be plain: what is still encoded, or decodes to a separator
    // or a control character, is taken for an attempt to hide a way out.
    if (path.contains(QLatin1Char('%')) || path.contains(QLatin1Char('\\')) || hasControlCharacter(path))
        return refuse(tr("The page address hides characters in its encoding."));
    if (path.startsWith(QLatin1Char('/')))
        return refuse(
            tr("The page address is an absolute path; it must name a page inside the pages folder."));
    // An empty segment catches "a//b.html" and a trailing "a/" as well.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return refuse(tr("The page address leads out of the pages folder or has an empty part."));
    }

    // canonicalFilePath resolves symbolic links and gives "" when the path does not exist, which
    // serves as the missing test here and below.
    const QString root = QFileInfo(pagesDir).canonicalFilePath();
    if (root.isEmpty())
        return refuse(tr("The pages folder %1 is missing.").arg(QDir::toNativeSeparators(pagesDir)));
    const QFileInfo page(QDir(root).filePath(path));
    const QString target = page.canonicalFilePath();
    if (target.isEmpty())
        return refuse(tr("The page %1 is not in the pages folder.").arg(path));
    // The trailing "/" keeps a sibling folder from passing: with root "/opt/pages",
    // "/opt/pages2/x.html" starts with the root text but not with "/opt/pages/".
    if (!target.startsWith(root + QLatin1Char('/')))
        return refuse(tr("The page %1 leads out of the pages folder.").arg(path));
    // A path naming a folder, such as "entries", resolves but is refused here.
    if (!QFileInfo(target).isFile())
        return refuse(tr("The page %1 is not a file.").arg(path));

    QUrl url = QUrl::fromLocalFile(target);
    if (!fragment.isEmpty())
        url.setFragment(fragment, QUrl::TolerantMode);
    // FullyEncoded gives one spelling of the address, with spaces and other reserved characters
    // percent-encoded.
    return PageResolution{url.toString(QUrl::FullyEncoded), QString()};
}

} // namespace session
