// SPDX-License-Identifier: GPL-3.0-or-later
// Links that name a page of the program's pages folder: which links are read that way, where they
// lead, and every way out of the folder that must be refused.
#include "session/pageaddress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Fixture whose single temporary folder lives as long as the object, so initTestCase builds the
// page tree once and every data row of every test reads the same files.
class TestPageAddress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void isPageAddress_data();
    void isPageAddress();
    void resolves_data();
    void resolves();
    void refuses_data();
    void refuses();
    void missingPagesFolder();

private:
    // Absolute path of the pages folder inside the temporary folder; it is the folder every
    // ResolvePageAddress call here is confined to.
    QString pages() const { return m_dir.filePath(QStringLiteral("pages")); }
    QTemporaryDir m_dir;
};

namespace {
// Creates the parent folders before opening, since QFile will not make them; the result of mkpath
// is not checked because a failed mkpath makes the open fail instead. True only when a non-empty
// body was written.
bool writeFile(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("<title>x</title>") > 0;
}
} // namespace

// Builds ordinary pages, a page whose name has an accented letter and a space, a file outside the
// pages folder, a folder named like a page, and three symbolic links.
void TestPageAddress::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(pages() + QStringLiteral("/index.html")));
    QVERIFY(writeFile(pages() + QStringLiteral("/entries/tarot/the-fool.html")));
    QVERIFY(writeFile(pages() + QStringLiteral("/entries/tarot/caf\u00e9 page.html")));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("outside/secret.html"))));
    // The folder ends in .html, so the "not a file" refusal cannot come from a wrong extension.
    QVERIFY(QDir().mkpath(pages() + QStringLiteral("/entries/folder.html")));
    // A link inside the folder that leads out of it, and one that stays inside.
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("outside/secret.html")),
                        pages() + QStringLiteral("/entries/out.html")));
    // The link's own path stays inside the pages folder while its target does not, so only
    // resolving the real path reveals the way out.
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("outside")), pages() + QStringLiteral("/escape")));
    // This link stays inside; resolves() expects the target's canonical path as the result.
    QVERIFY(QFile::link(pages() + QStringLiteral("/entries/tarot/the-fool.html"),
                        pages() + QStringLiteral("/entries/fool.html")));
}

// The rows marked true include absolute, protocol-relative and climbing texts; refuses_data holds
// some of the same texts, which are read as page addresses and then refused. A scheme, a host-like
// first part or a drive letter makes a link false.
void TestPageAddress::isPageAddress_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("page");
    QTest::newRow("entry page") << "entries/tarot/the-fool.html" << true;
    QTest::newRow("top page") << "index.html" << true;
    QTest::newRow("htm, upper case, fragment") << "entries/A.HTM#part" << true;
    QTest::newRow("with query") << "entries/a.html?x=1" << true;
    QTest::newRow("absolute") << "/etc/passwd" << true;
    QTest::newRow("backslash absolute") << "\\windows\\x" << true;
    QTest::newRow("protocol-relative") << "//example.org/a.html" << true;
    QTest::newRow("climbing") << "../secret" << true;
    QTest::newRow("climbing encoded") << "%2e%2E/secret" << true;
    QTest::newRow("web address") << "https://en.wikipedia.org/wiki/Tarot" << false;
    QTest::newRow("file address") << "file:///tmp/a.html" << false;
    QTest::newRow("host without scheme") << "en.wikipedia.org/wiki/Tarot" << false;
    QTest::newRow("host with html page") << "example.org/tarot.html" << false;
    QTest::newRow("localhost page") << "localhost/tarot.html" << false;
    QTest::newRow("host and port") << "localhost:8080/a.html" << false;
    QTest::newRow("keyword") << "the fool" << false;
    QTest::newRow("wildcard text") << "tar*" << false;
    QTest::newRow("bare host") << "example.org" << false;
    QTest::newRow("drive path") << "C:\\pages\\a.html" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPageAddress::isPageAddress() {
    QFETCH(QString, link);
    QFETCH(bool, page);
    QCOMPARE(session::IsPageAddress(link), page);
}

// The file column is relative to pages(); the fragment column holds the text after '#' without the
// '#'.
void TestPageAddress::resolves_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("entry page") << "entries/tarot/the-fool.html"
                                << "entries/tarot/the-fool.html"
                                << "";
    QTest::newRow("spaces around") << "  index.html "
                                   << "index.html"
                                   << "";
    QTest::newRow("fragment kept") << "index.html#keyboard"
                                   << "index.html"
                                   << "keyboard";
    // One round of percent-decoding turns %C3%A9 into the accented letter and %20 into a space,
    // matching the file made in initTestCase.
    QTest::newRow("encoded name") << "entries/tarot/caf%C3%A9%20page.html"
                                  << "entries/tarot/caf\u00e9 page.html"
                                  << "";
    QTest::newRow("link staying inside") << "entries/fool.html"
                                         << "entries/tarot/the-fool.html"
                                         << "";
}

// A problem text must be empty on success; QVERIFY2 prints it otherwise.
void TestPageAddress::resolves() {
    QFETCH(QString, link);
    QFETCH(QString, file);
    QFETCH(QString, fragment);
    const session::PageResolution page = session::ResolvePageAddress(link, pages());
    QVERIFY2(page.problem.isEmpty(), qPrintable(page.problem));
    const QUrl url(page.url);
    QVERIFY(url.isLocalFile());
    // Both sides go through canonicalFilePath, so the temporary folder's own links and the inside
    // link compare by their real paths.
    QCOMPARE(url.toLocalFile(), QFileInfo(pages() + '/' + file).canonicalFilePath());
    QCOMPARE(url.fragment(), fragment);
}

// The reason column need only occur within the problem text, not equal it.
void TestPageAddress::refuses_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("reason");
    QTest::newRow("climbing") << "../outside/secret.html"
                              << "leads out";
    QTest::newRow("climbing inside the path") << "entries/../../outside/secret.html"
                                              << "leads out";
    // The target would lie inside the folder, yet "./" is still refused as leading out.
    QTest::newRow("dot segment") << "./index.html"
                                 << "leads out";
    QTest::newRow("empty segment") << "entries//tarot/the-fool.html"
                                   << "empty part";
    QTest::newRow("encoded dots") << "%2e%2e/outside/secret.html"
                                  << "leads out";
    QTest::newRow("encoded upper case") << "entries/%2E%2E/%2E%2E/outside/secret.html"
                                        << "leads out";
    QTest::newRow("encoded slash") << "entries%2f..%2f..%2foutside%2fsecret.html"
                                   << "leads out";
    // One decoding leaves "%2e", so a percent sign remaining after decoding is refused as an
    // encoding problem.
    QTest::newRow("twice encoded") << "%252e%252e/outside/secret.html"
                                   << "encoding";
    QTest::newRow("encoded backslash") << "entries%5c..%5csecret.html"
                                       << "encoding";
    QTest::newRow("backslash") << "entries\\..\\..\\outside\\secret.html"
                               << "backslash";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "absolute";
    // A null link makes refuses() use the absolute path of the pages folder's index.html, known
    // only at run time: absolute is refused even when it points inside.
    QTest::newRow("absolute to the folder") << QString() << "absolute";
    QTest::newRow("protocol-relative") << "//example.org/a.html"
                                       << "absolute";
    QTest::newRow("encoded absolute") << "%2fetc%2fpasswd.html"
                                      << "absolute";
    // A raw NUL is refused as a control character, while the encoded %00 below is refused as
    // encoding.
    QTest::newRow("NUL") << QStringLiteral("index.html") + QChar(0) + QStringLiteral(".txt") << "control";
    QTest::newRow("encoded NUL") << "index%00.html"
                                 << "encoding";
    QTest::newRow("line feed") << "entries/a\nb.html"
                               << "control";
    QTest::newRow("query") << "index.html?x=1"
                           << "query";
    // kMaxPageAddressLength - 4 letters plus the five of ".html" make a link one character over
    // the limit.
    QTest::newRow("over-long") << QString(session::kMaxPageAddressLength - 4, QLatin1Char('a')) + ".html"
                               << "longer";
    QTest::newRow("missing page") << "entries/tarot/nobody.html"
                                  << "not in the pages folder";
    QTest::newRow("folder") << "entries/folder.html"
                            << "not a file";
    QTest::newRow("symbolic link out") << "entries/out.html"
                                       << "leads out";
    QTest::newRow("folder link out") << "escape/secret.html"
                                     << "leads out";
}

void TestPageAddress::refuses() {
    QFETCH(QString, link);
    QFETCH(QString, reason);
    // isNull, not isEmpty, picks out only the row built with QString().
    if (link.isNull())
        link = pages() + QStringLiteral("/index.html");
    const session::PageResolution page = session::ResolvePageAddress(link, pages());
    // A refusal yields no URL at all; the message shows the one that leaked through.
    QVERIFY2(page.url.isEmpty(), qPrintable(page.url));
    QVERIFY2(page.problem.contains(reason), qPrintable(page.problem));
}

// The folder "none" is never made, so the problem concerns the pages folder itself rather than a
// page.
void TestPageAddress::missingPagesFolder() {
    const session::PageResolution page =
        session::ResolvePageAddress(QStringLiteral("index.html"), m_dir.filePath(QStringLiteral("none")));
    QVERIFY(page.url.isEmpty());
    QVERIFY2(page.problem.contains(QLatin1String("missing")), qPrintable(page.problem));
}

QTEST_GUILESS_MAIN(TestPageAddress)
#include "tst_pageaddress.moc"
