// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's windows and start-up steps over the application object: the About window, the exit
// window, the reminder and connection probe as start-up runs them, and the bundled pictures.

#include "dialogs/aboutwindow.h"
#include "dialogs/exitwindow.h"
#include "dialogs/preferenceswindow.h"
#include "doubles.h"
#include "mainwindow/mainwindow.h"
#include "session/contrast.h"
#include "session/reminder.h"
#include "session/searchengine.h"
#include "session/settingstext.h"
#include "shell/appshell.h"
#include "shell/startup.h"
#include "ui/icons.h"
#include "ui/twips.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace dialogs;
using mainwindow::MainWindow;
using session::Addresses;
using webview::EntryView;
using namespace session;
using namespace ui;

using doubles::TestPlatform;

// Each test function gets a fresh temporary folder, test platform and shell from init(), and
// cleanup() tears them down again, so no window, setting or recorded call carries over from one
// test to the next.
class TestShellWindows final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, and once per data row for the data-driven
    // ones.
    void init();
    // Qt Test calls this after every test function, even one whose checks failed.
    void cleanup();

    void aboutWindowShowsItsTexts();
    void aboutWindowTextsAreReadable();
    void pageHeadersAreReadable();
    // Each _data function adds named rows; Qt Test then runs the test of the same name once per
    // row, and QFETCH reads that row's columns.
    void aboutWindowCloses_data();
    void aboutWindowCloses();
    void aboutWindowNamesTheDictionaryFolder_data();
    void aboutWindowNamesTheDictionaryFolder();
    void aboutWindowIsModal();
    void aboutLinksOpenTheirPagesOnce();
    void linksThatCannotOpenAreSaidAloud_data();
    void linksThatCannotOpenAreSaidAloud();

    void exitWindowColour_data();
    void exitWindowColour();
    void exitWindowBlackTwiceAsLikely();
    void exitWindowAppeal_data();
    void exitWindowAppeal();
    void exitWindowFloatsWithoutFocus();
    void exitCheckBoxOpensHomePage();
    void exitButtonUnloadsEverything();
    void exitCloseBoxUnloadsEverything();

    void reminderThroughApplication();
    void probeSetsOnlineState_data();
    void probeSetsOnlineState();

    void toolbarPictures_data();
    void toolbarPictures();

    void preferencesPresetsFillTheAddress();
    void preferencesRefuseAnUnusableAddress_data();
    void preferencesRefuseAnUnusableAddress();
    void preferencesSurviveARestart();
    void preferencesRenameTheWebSearchOption();
    void searchButtonsAreToldApart();
    void preferencesEntryScriptsBox_data();
    void preferencesEntryScriptsBox();
    void entryScriptsApplyToTheEntryView();
    void captions();
    void matchesAsYouTypeFromPreferences_data();
    void matchesAsYouTypeFromPreferences();

private:
    // Returns the exit window the shell has just shown, or nullptr if none is visible; callers
    // check the result with QVERIFY before they use it.
    ExitWindow *openExitWindow();

    // The shell is built over this folder, and aboutWindowIsModal expects the About window that
    // the shell opens to name exactly this path.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The recording double behind the shell's platform: tests load it with answers, random values,
    // a date and settings before they act, and read back the pages it opened and the messages it
    // showed.
    std::unique_ptr<TestPlatform> m_seams;
    // Built on m_seams->platform(), so cleanup resets it before m_seams; the shell never outlives
    // the double it holds.
    std::unique_ptr<shell::AppShell> m_app;
};

void TestShellWindows::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // A QVERIFY failure in init() fails the test about to run, so a missing temporary folder is
    // reported instead of being written into.
    QVERIFY(m_dir->isValid());
    m_seams = std::make_unique<TestPlatform>();
    // The temporary path is the shell's folder, so the three tests that rebuild the shell over the
    // same seams and folder see what the first shell stored.
    m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
}

void TestShellWindows::cleanup() {
    // Reverse order of creation: shell first, then the double it was built on, then the folder.
    m_app.reset();
    m_seams.reset();
    m_dir.reset();
}

ExitWindow *TestShellWindows::openExitWindow() {
    // showExitWindow does not hand the window back here, so the helper looks for it among the
    // application's top-level widgets.
    m_app->showExitWindow();
    const auto windows = QApplication::topLevelWidgets();
    // Only a visible ExitWindow counts, so a hidden one left over earlier in the same test is
    // passed over.
    for (QWidget *w : windows)
        if (auto *exit = qobject_cast<ExitWindow *>(w); exit && exit->isVisible())
            return exit;
    return nullptr;
}

void TestShellWindows::aboutWindowShowsItsTexts() {
    AboutWindow about(*m_app->platform().urls, m_app->addresses(), m_app->programDir());
    QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(about.windowTitle(), QStringLiteral("Augurdex v1.30"));
    QCOMPARE(about.palette().color(QPalette::Window), QColor(186, 93, 0));
    // The expected size is given in twips and converted per axis for this widget's screen, so the
    // check holds at any screen resolution.
    QCOMPARE(about.size(), QSize(twips::toPixelsX(6825, &about), twips::toPixelsY(3420, &about)));

    auto *title = about.findChild<QLabel *>(QStringLiteral("Label2"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Augurdex v1.30"));
    QVERIFY(title->font().bold());
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));

    auto *home = about.findChild<QLabel *>(QStringLiteral("lblHomePage"));
    QVERIFY(home);
    QCOMPARE(home->text(), QStringLiteral("Click here to visit the Augurdex home page"));
    QCOMPARE(home->toolTip(), m_app->addresses().home);
    QVERIFY(home->font().underline());
    QCOMPARE(home->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(home->geometry(), QRect(twips::toPixelsX(2640, home), twips::toPixelsY(1830, home),
                                     twips::toPixelsX(4050, home), twips::toPixelsY(195, home)));

    auto *coBrand = about.findChild<QLabel *>(QStringLiteral("Label3"));
    QVERIFY(coBrand);
    QCOMPARE(coBrand->text(),
             QStringLiteral("Co-brand this software for your site.  Increase loyalty and traffic to "
                            "your site. Put your site's name &  link here."));
    auto *description = about.findChild<QLabel *>(QStringLiteral("Label1"));
    QVERIFY(description);
    QVERIFY(description->text().startsWith(QStringLiteral("Augurdex Software is a collection of all words")));
    // The whole description, the licence at its end, fits in the label's fixed place.
    QVERIFY(
        description->text().endsWith(QStringLiteral("free software under the GNU GPL, version 3 or later.")));
    // heightForWidth gives the height the wrapped text needs at the label's current width; if that
    // exceeds the fixed height, the end of the text, the licence line, would be cut off. On
    // failure, both numbers are printed.
    QVERIFY2(description->heightForWidth(description->width()) <= description->height(),
             qPrintable(QStringLiteral("%1 > %2")
                            .arg(description->heightForWidth(description->width()))
                            .arg(description->height())));
    // The picture label must hold a loaded, non-empty picture, not just exist.
    QVERIFY(about.findChild<QLabel *>(QStringLiteral("Picture1"))->pixmap().width() > 0);
}

// The shipped pages' header: white text on the header colour of their style sheet.
void TestShellWindows::pageHeadersAreReadable() {
    // The style sheet is read from the source tree through a build-time macro, so the check
    // applies to the pages that ship.
    QFile css(QStringLiteral(AUGURDEX_PAGES_SOURCE "/style.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(css.readAll());
    // The pattern needs one header rule with a six-digit background before a white colour and no
    // closing brace between them. A three-digit background, or colour written before background,
    // does not match and fails the test.
    const QRegularExpressionMatch rule =
        QRegularExpression(
            QStringLiteral(R"(\bheader\s*\{[^}]*background:\s*#([0-9a-fA-F]{6})\s*;[^}]*color:\s*#fff\s*;)"))
            .match(sheet);
    QVERIFY2(rule.hasMatch(), "no header rule with a background and white text");
    // The six captured hex digits are read base 16; for example, "ff8000" gives 0xFF8000, the same
    // packed form as the white it is compared with.
    const quint32 background = rule.captured(1).toUInt(nullptr, 16);
    // The header colour must reach the same minimum ratio against white text that the session code
    // defines for text.
    const double ratio = ContrastRatio(background, 0xffffffu);
    QVERIFY2(ratio >= MinimumTextContrast, qPrintable(QString::number(ratio)));
}

void TestShellWindows::aboutWindowCloses_data() {
    // A key of 0 means the row clicks OK with the mouse instead of pressing a key.
    QTest::addColumn<int>("key"); // 0: click OK
    QTest::addColumn<int>("result");
    // Return and keypad Enter both go to the default OK button and accept; Esc rejects; all four
    // rows must close the window.
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("OK") << 0 << int(QDialog::Accepted);
}

void TestShellWindows::aboutWindowCloses() {
    QFETCH(int, key);
    QFETCH(int, result);
    AboutWindow about(*m_app->platform().urls, m_app->addresses(), m_app->programDir());
    about.show();
    // The window must be exposed and then active before key clicks, or the keys would not reach
    // the focused widget.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    auto *ok = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    QVERIFY(ok && ok->isDefault());
    if (key) {
        // OK must hold the focus, so the key goes to OK itself; the window is only a fallback when
        // nothing has focus, and then the comparison fails.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &about;
        QCOMPARE(target, static_cast<QWidget *>(ok));
        QTest::keyClick(target, Qt::Key(key));
    } else {
        QTest::mouseClick(ok, Qt::LeftButton);
    }
    // QTRY_VERIFY keeps processing events until the window hides or the timeout passes, because
    // the close may not happen at once.
    QTRY_VERIFY(!about.isVisible());
    QCOMPARE(about.result(), result);
    // Closing the window, whichever way, opens no page.
    QVERIFY(m_seams->urls.opened.isEmpty());
}

void TestShellWindows::aboutWindowNamesTheDictionaryFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("whole");
    QTest::newRow("user's data folder") << QStringLiteral("/home/ann/.local/share/augurdex") << true;
    // Markup characters must appear as typed, not be drawn as bold text; the plain-text format
    // checked below ensures this.
    QTest::newRow("markup in the name") << QStringLiteral("/tmp/<b>bold</b> & more") << true;
    // 150 extra characters make the path wider than the label, so this row expects a shortened
    // text rather than the whole path.
    QTest::newRow("longer than the window")
        << QStringLiteral("/home/ann/") + QString(150, QLatin1Char('d')) + QStringLiteral("/augurdex")
        << false;
}

void TestShellWindows::aboutWindowNamesTheDictionaryFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, whole);
    AboutWindow about(*m_app->platform().urls, m_app->addresses(), folder);
    auto *label = about.findChild<QLabel *>(QStringLiteral("lblDictionaries"));
    QVERIFY(label);
    // With plain text, "<b>" and "&" in a folder name are shown literally and never read as rich
    // text.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The tooltip always carries the full path, even when the label shows a shortened one.
    QCOMPARE(label->toolTip(), folder);
    const QString caption = QStringLiteral("Dictionaries: ");
    QVERIFY(label->text().startsWith(caption));
    if (whole) {
        QCOMPARE(label->text(), caption + folder);
    } else {
        // The middle goes; where the folder is and what it is called stay readable.
        QVERIFY(label->text().startsWith(caption + QStringLiteral("/home/ann/")));
        QVERIFY(label->text().endsWith(QStringLiteral("/augurdex")));
    }
    // Whichever form is shown, its drawn width fits the label, so nothing is cut off at the edge.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    // Clear of the OK button beside it.
    QVERIFY(
        !label->geometry().intersects(about.findChild<QPushButton *>(QStringLiteral("cmdOK"))->geometry()));
}

// showAboutWindow runs the window modally and returns only once it closes, so the checks have to
// run from timers that fire inside its event loop.
void TestShellWindows::aboutWindowIsModal() {
    QWidget owner;
    owner.show();
    bool sawModal = false;
    QString folderShown;
    // A zero-delay timer fires at the first pass of the modal loop: it records whether the active
    // modal widget is the About window and which folder its label names, then presses Esc to end
    // the loop.
    QTimer::singleShot(0, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        sawModal = modal && modal->objectName() == QLatin1String("frmAbout");
        if (auto *label = modal ? modal->findChild<QLabel *>(QStringLiteral("lblDictionaries")) : nullptr)
            folderShown = label->toolTip();
        if (modal)
            QTest::keyClick(modal, Qt::Key_Escape);
    });
    // A safety net: the window must never keep the test waiting.
    QTimer::singleShot(30000, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    // The owner is a plain visible widget; the call blocks until the zero-delay timer has pressed
    // Esc.
    m_app->showAboutWindow(&owner);
    QVERIFY(sawModal);
    // The folder the shell reports is the one it was built with in init().
    QCOMPARE(folderShown, m_dir->path());
}

// Each link click must open its page exactly once, in the order clicked; the lists compare the
// whole history, not just the last entry.
void TestShellWindows::aboutLinksOpenTheirPagesOnce() {
    AboutWindow about(*m_app->platform().urls, m_app->addresses(), m_app->programDir());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("lblHomePage")), Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened, QStringList{m_app->addresses().home});
    QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("lblCoBrand")), Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened, (QStringList{m_app->addresses().home, m_app->addresses().coBranding}));
    // The plain labels do nothing.
    QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("Label3")), Qt::LeftButton);
    // A click on a label with no link adds nothing, and the About window stays open.
    QCOMPARE(m_seams->urls.opened.size(), 2);
    QVERIFY(about.isVisible());
}

// Four links times two outcomes give eight rows, named "link, outcome"; each link is exercised
// with the browser refusing and with it opening the page.
void TestShellWindows::linksThatCannotOpenAreSaidAloud_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("refused");

    for (const bool refused : {true, false}) {
        const char *how = refused ? "no browser" : "opened";
        for (const char *link :
             {"Help, Online Help", "About, home page", "browser window, forum", "exit window, box"})
            QTest::addRow("%s, %s", link, how) << QString::fromLatin1(link) << refused;
    }
}

// With no browser to take a page, the user hears of it, with the address to copy; a page that
// opens says nothing.
void TestShellWindows::linksThatCannotOpenAreSaidAloud() {
    QFETCH(QString, link);
    QFETCH(bool, refused);
    // With refuse set, the URL double records the attempt but reports failure, which is the case
    // that must produce a message.
    m_seams->urls.refuse = refused;
    const Addresses &pages = m_app->addresses();

    QString expected;
    if (link == QLatin1String("Help, Online Help")) {
        // The entry view is shown before the menu action is triggered; the action is then found on
        // the shell's main window.
        m_app->showEntryView();
        m_app->mainWindow()->findChild<QAction *>(QStringLiteral("mnuOnline"))->trigger();
        expected = pages.onlineHelp;
    } else if (link == QLatin1String("About, home page")) {
        AboutWindow about(*m_app->platform().urls, pages, m_app->programDir());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("lblHomePage")), Qt::LeftButton);
        expected = pages.home;
    } else if (link == QLatin1String("browser window, forum")) {
        m_app->openBrowserWindow(QStringLiteral("tarot"));
        QLabel *forum = m_app->existingBrowserWindow()->Label61();
        // The forum label is clicked at its centre so the click lands on its text; the forum link
        // leads to the home page address.
        QTest::mouseClick(forum, Qt::LeftButton, {}, forum->rect().center());
        expected = pages.home;
    } else {
        ExitWindow *exit = openExitWindow();
        QVERIFY(exit);
        QTest::mouseClick(exit->findChild<QCheckBox *>(QStringLiteral("Check1")), Qt::LeftButton);
        expected = pages.home;
    }

    // In both outcomes exactly one open is attempted; a refusal must not cause a retry.
    QCOMPARE(m_seams->urls.opened, QStringList{expected});
    if (!refused) {
        QCOMPARE(m_seams->messages.shown.size(), 0);
        return;
    }
    // A refusal yields exactly one message in the critical style; the checks below read its text.
    QCOMPARE(m_seams->messages.shown.size(), 1);
    const auto &said = m_seams->messages.shown.first();
    QCOMPARE(said.style, platform::Critical);
    QVERIFY2(said.text.contains(QStringLiteral("could not be opened")), qPrintable(said.text));
    // The address as the user would type it, on a line of its own.
    QVERIFY2(said.text.split(QLatin1Char('\r')).contains(QUrl(expected).toDisplayString()),
             qPrintable(said.text));
}

void TestShellWindows::aboutWindowTextsAreReadable() {
    AboutWindow about(*m_app->platform().urls, m_app->addresses(), m_app->programDir());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The labels draw on the window's own ground; the buttons on theirs.
    const QRgb ground = about.palette().color(QPalette::Window).rgb();
    int texts = 0;
    const auto labels = about.findChildren<QLabel *>();
    for (QLabel *label : labels) {
        // Labels with no text, such as the one holding the picture, carry no ink to measure and
        // are skipped.
        if (label->text().isEmpty())
            continue;
        ++texts;
        // If a label filled its background, the ratio against the window colour would not describe
        // what is drawn.
        QVERIFY(!label->autoFillBackground());
        const QRgb ink = label->palette().color(QPalette::WindowText).rgb();
        QVERIFY2(
            session::ContrastRatio(ground, ink) >= 4.5,
            qPrintable(label->objectName() + ": " + QString::number(session::ContrastRatio(ground, ink))));
    }
    // Exactly six labels carry text, so a label added or emptied fails here rather than being
    // skipped silently.
    QCOMPARE(texts, 6);
    const auto buttons = about.findChildren<QPushButton *>();
    QVERIFY(!buttons.isEmpty());
    // Every push button must reach 4.5:1 between its own button colour and button text colour.
    for (QPushButton *button : buttons) {
        const QPalette p = button->palette();
        QVERIFY2(session::ContrastRatio(p.color(QPalette::Button).rgb(),
                                        p.color(QPalette::ButtonText).rgb()) >= 4.5,
                 qPrintable(button->objectName()));
    }
}

void TestShellWindows::exitWindowColour_data() {
    QTest::addColumn<double>("r");
    QTest::addColumn<int>("number");
    QTest::addColumn<QRgb>("text");
    // The inverse where it reads at 4.5:1 or better, else black or white.
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // The expected text colour for each colour number; rows look it up by number, not by slice.
    const QRgb text[16] = {
        white,
        qRgb(255, 255, 127),
        white,
        white,
        qRgb(127, 255, 255),
        qRgb(127, 255, 127),
        black,
        qRgb(63, 63, 63),
        white,
        qRgb(255, 255, 0),
        black,
        black,
        black,
        black,
        qRgb(0, 0, 255),
        black,
    };
    // Sixteen rows, one per slice of [0, 1), each at the slice's midpoint; for k = 3, r = 3.5/16 =
    // 0.21875, and the row expects number 3.
    for (int k = 0; k < 16; ++k) {
        // Slice 8 never yields number 8: its midpoint 8.5/16 = 0.53125 is expected to give number
        // 0 and text[0].
        const int number = k == 8 ? 0 : k;
        QTest::addRow("slice %d", k) << (k + 0.5) / 16 << number << text[number];
    }
    // The edges: 0 gives number 0; exactly 0.5 is the start of slice 8 and so also gives 0;
    // 0.999999 lies in the last slice and gives 15.
    QTest::newRow("0") << 0.0 << 0 << white;
    QTest::newRow("exactly one half") << 0.5 << 0 << white;
    QTest::newRow("just below one") << 0.999999 << 15 << black;
}

void TestShellWindows::exitWindowColour() {
    QFETCH(double, r);
    QFETCH(int, number);
    // The exit window takes two random values: the first picks the appeal, as exitWindowAppeal
    // shows, and the second picks the colour, so r goes second.
    m_seams->random.values.append({0.0, r});
    ExitWindow *exit = openExitWindow();
    QVERIFY(exit);
    // The random source is seeded exactly once for one exit window.
    QCOMPARE(m_seams->random.seeds, 1);
    QCOMPARE(exit->colourNumber(), number);
    const QRgb background = QBColor(number);
    QCOMPARE(exit->palette().color(QPalette::Window).rgb(), background);
    // Whatever r is, the ground is never the one colour that no slice may pick.
    QVERIFY(background != qRgb(128, 128, 128));
    QFETCH(QRgb, text);
    // Both labels and the check box carry the row's text colour, and each reaches 4.5:1 against
    // its own window colour.
    for (const char *name : {"Label1", "Label2", "Check1"}) {
        auto *w = exit->findChild<QWidget *>(QLatin1String(name));
        QVERIFY(w);
        QCOMPARE(w->palette().color(QPalette::WindowText), QColor::fromRgb(text));
        QVERIFY(session::ContrastRatio(w->palette().color(QPalette::Window).rgb(), text) >= 4.5);
    }
    // The check box draws its caption with the button text colour as well, so that role must match
    // too.
    QCOMPARE(exit->findChild<QCheckBox *>(QStringLiteral("Check1"))->palette().color(QPalette::ButtonText),
             QColor::fromRgb(text));
}

void TestShellWindows::exitWindowBlackTwiceAsLikely() {
    // Equal slices of [0, 1): black takes its own and grey's, every other colour one.
    QMap<int, int> count;
    // 16 × 64 = 1024 equal slices, 64 per colour number, sampled at their midpoints.
    const int slices = 16 * 64;
    for (int n = 0; n < slices; ++n)
        ++count[ExitColourNumber((n + 0.5) / slices)];
    QCOMPARE(count.value(8), 0);
    // Number 0 receives its own 64 slices plus the 64 that slice 8 gives up, 128 in all; number 8
    // receives none.
    QCOMPARE(count.value(0), 2 * 64);
    for (int c = 1; c < 16; ++c)
        if (c != 8)
            QCOMPARE(count.value(c), 64);
    QCOMPARE(QBColor(15), qRgb(255, 255, 255));
    // XOR with 0xFFFFFF inverts each channel; the inverse of a white ground is black, the text
    // colour the table gives number 15.
    QCOMPARE(QBColor(15) ^ 0xFFFFFF, qRgb(0, 0, 0)); // white ground, black text
    QCOMPARE(QBColor(7), qRgb(192, 192, 192));
    QCOMPARE(QBColor(9), qRgb(0, 0, 255));
}

void TestShellWindows::exitWindowAppeal_data() {
    QTest::addColumn<double>("r");
    QTest::addColumn<int>("index");
    // The rows pin the boundaries of four equal quarters: up to just below 0.25 gives appeal 0,
    // 0.25 gives 1, 0.5 gives 2, and just below one gives 3.
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("just below a quarter") << 0.2499 << 0;
    QTest::newRow("a quarter") << 0.25 << 1;
    QTest::newRow("a half") << 0.5 << 2;
    QTest::newRow("just below one") << 0.9999 << 3;
}

void TestShellWindows::exitWindowAppeal() {
    QFETCH(double, r);
    QFETCH(int, index);
    // The first random value picks the appeal; 0.1 only fills the colour draw that follows.
    m_seams->random.values.append({r, 0.1});
    ExitWindow *exit = openExitWindow();
    QVERIFY(exit);
    QCOMPARE(exit->appealIndex(), index);
    // There must be four appeals, all different, each naming the forum, so every index shows a
    // distinct text.
    const QStringList appeals = ExitAppeals(m_app->addresses().forumName());
    QCOMPARE(appeals.size(), 4);
    QCOMPARE(QSet<QString>(appeals.cbegin(), appeals.cend()).size(), 4);
    for (const QString &a : appeals)
        QVERIFY(a.contains(m_app->addresses().forumName()));
    QCOMPARE(exit->findChild<QLabel *>(QStringLiteral("Label2"))->text(), appeals.at(index));
    // The other label always shows the program's title caption, whichever appeal is chosen.
    QCOMPARE(exit->findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Augurdex v1.30"));
}

void TestShellWindows::exitWindowFloatsWithoutFocus() {
    ExitWindow *exit = openExitWindow();
    QVERIFY(exit);
    QVERIFY(exit->isWindow());
    // No parent: the exit window stands alone as a top-level window, since the main window may
    // already be gone.
    QVERIFY(!exit->parentWidget());
    QCOMPARE(exit->objectName(), QStringLiteral("frmNagScreen2"));
    QVERIFY(exit->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // It stays on top without taking the focus; only the flags can be checked here.
    QVERIFY(exit->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(QTest::qWaitForWindowExposed(exit));
    // Whether the window system honours "show without activating" cannot be seen here: the
    // offscreen platform activates every window it shows.
    QCOMPARE(exit->findChild<QPushButton *>(QStringLiteral("cmdClose"))->text(), QStringLiteral("E&xit"));
}

void TestShellWindows::exitCheckBoxOpensHomePage() {
    ExitWindow *exit = openExitWindow();
    QVERIFY(exit);
    // The spy starts after the window opens, so it counts only unloads caused by the clicks below.
    QSignalSpy unloaded(m_app.get(), &shell::AppShell::allFormsUnloaded);
    auto *check = exit->findChild<QCheckBox *>(QStringLiteral("Check1"));
    QVERIFY(check);
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened, QStringList{m_app->addresses().home});
    // Each click opens the page, whether it ticks or unticks the box.
    QTest::mouseClick(check, Qt::LeftButton); // unticking opens it again
    QCOMPARE(m_seams->urls.opened, (QStringList{m_app->addresses().home, m_app->addresses().home}));
    QVERIFY(exit->isVisible());
    // Opening the page neither closes the exit window nor unloads the forms.
    QCOMPARE(unloaded.count(), 0);
    // A click on the appeal does nothing.
    QTest::mouseClick(exit->findChild<QLabel *>(QStringLiteral("Label2")), Qt::LeftButton);
    // The appeal label has no link, so the count stays at two.
    QCOMPARE(m_seams->urls.opened.size(), 2);
}

void TestShellWindows::exitButtonUnloadsEverything() {
    ExitWindow *exit = openExitWindow();
    QVERIFY(exit);
    QSignalSpy unloaded(m_app.get(), &shell::AppShell::allFormsUnloaded);
    // A click on Exit emits allFormsUnloaded exactly once and hides the window.
    QTest::mouseClick(exit->findChild<QPushButton *>(QStringLiteral("cmdClose")), Qt::LeftButton);
    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!exit->isVisible());
}

void TestShellWindows::exitCloseBoxUnloadsEverything() {
    ExitWindow *exit = openExitWindow();
    QVERIFY(exit);
    QSignalSpy unloaded(m_app.get(), &shell::AppShell::allFormsUnloaded);
    // close() must be accepted, returning true, and has the same effect as the Exit button: one
    // unload signal and a hidden window.
    QVERIFY(exit->close());
    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!exit->isVisible());
}

void TestShellWindows::reminderThroughApplication() {
    // The double's clock supplies today's date to the reminder check.
    m_seams->clock.date = QDate(2026, 3, 1);
    // The stored reminder date is encoded and kept under an encoded key, in the same form the
    // reminder code writes, and it lies before the clock's date.
    m_seams->settings.values.insert(
        {QStringLiteral("Settings"), EncodeSettingText(QStringLiteral("Duration"))},
        EncodeSettingText(ReminderDateText(QDate(2026, 2, 14))));
    // The queued Yes is the answer the double gives to the reminder question, which leads to the
    // download page being opened.
    m_seams->messages.answers.enqueue(platform::Yes);
    shell::CheckUpdateReminder(*m_app);
    QCOMPARE(m_seams->messages.shown.size(), 1);
    QCOMPARE(m_seams->urls.opened, QStringList{m_app->addresses().download});
    QVERIFY(m_app->addresses().download.endsWith(QLatin1String("/download-augurdex.html")));
}

void TestShellWindows::probeSetsOnlineState_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("state");
    QTest::newRow("online") << true << 1;
    QTest::newRow("offline") << false << 0;
}

void TestShellWindows::probeSetsOnlineState() {
    QFETCH(bool, connected);
    QFETCH(int, state);
    // A new shell starts offline until a probe runs.
    QCOMPARE(int(m_app->state().isOnline()), 0);
    m_seams->connection.connected = connected;
    shell::ProbeConnection(*m_app);
    QCOMPARE(int(m_app->state().isOnline()), state);
    // Exactly one connection check, whichever result it gives.
    QCOMPARE(m_seams->connection.calls, 1);
}

void TestShellWindows::toolbarPictures_data() {
    QTest::addColumn<QString>("key");
    // One row per toolbar key the program uses.
    for (const char *key : {"Back", "Forward", "Stop", "Refresh", "Home", "Search"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

void TestShellWindows::toolbarPictures() {
    QFETCH(QString, key);
    QVERIFY(!toolbarIcon(key).isNull());
    const QIcon bundled = bundledToolbarIcon(key);
    // The bundled picture must render at full 24 × 24 size, not as an empty icon.
    QCOMPARE(bundled.pixmap(QSize(24, 24)).size(), QSize(24, 24));
    QVERIFY(!bundled.pixmap(QSize(24, 24)).toImage().isNull());
    // Keys are compared exactly: the lower-case form finds nothing.
    QVERIFY(toolbarIcon(key.toLower()).isNull()); // keys are compared exactly
    // An unknown key gives a null icon instead of some fallback picture.
    QVERIFY(toolbarIcon(QStringLiteral("Print")).isNull());
    QCOMPARE(programIcon().pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

void TestShellWindows::preferencesPresetsFillTheAddress() {
    Preferences current;
    // With the default template, the preset list opens on the preset that matches it.
    current.searchTemplate = DefaultSearchTemplate();
    PreferencesWindow window(*m_app->platform().messages, current);
    QCOMPARE(window.txtSearchTemplate()->accessibleName(), QStringLiteral("Search engine address"));
    QCOMPARE(window.cboSearchPreset()->currentText(), QStringLiteral("Google"));
    const auto &presets = SearchEnginePresets();
    for (int i = 0; i < presets.size(); ++i) {
        window.cboSearchPreset()->setCurrentIndex(i);
        // setCurrentIndex alone does not emit activated, which Qt reserves for user choices, so
        // the test emits it to run the window's handler for each preset in turn.
        emit window.cboSearchPreset()->activated(i);
        QCOMPARE(window.txtSearchTemplate()->text(), presets.at(i).addressTemplate);
    }
    // Typing an address of one's own shows it as no preset.
    window.txtSearchTemplate()->clear();
    QTest::keyClicks(window.txtSearchTemplate(), QStringLiteral("https://search.test/?s=%s"));
    // After the presets, one more item stands for an address of one's own; with three presets, its
    // index would be 3.
    QCOMPARE(window.cboSearchPreset()->currentIndex(), int(presets.size()));
    // accept() is called directly; a usable typed address is kept as the window's result.
    window.accept();
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(window.preferences().searchTemplate, QStringLiteral("https://search.test/?s=%s"));
}

void TestShellWindows::preferencesRefuseAnUnusableAddress_data() {
    QTest::addColumn<QString>("typed");
    // Three forms the window refuses: a scheme other than http(s), no %s placeholder, and nothing
    // at all.
    QTest::newRow("not http") << "ftp://search.test/?q=%s";
    QTest::newRow("no %s") << "https://search.test/?q=";
    QTest::newRow("empty") << "";
}

void TestShellWindows::preferencesRefuseAnUnusableAddress() {
    QFETCH(QString, typed);
    Preferences current;
    current.searchTemplate = QStringLiteral("https://duckduckgo.com/?q=%s");
    PreferencesWindow window(*m_app->platform().messages, current);
    window.show();
    window.txtSearchTemplate()->setText(typed);
    // OK with an unusable address leaves the window open and the previous template in place.
    window.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    QVERIFY(window.isVisible());
    QCOMPARE(window.preferences().searchTemplate, current.searchTemplate);
    // One critical message names the address as unusable; the text is printed if the check fails.
    QCOMPARE(m_seams->messages.shown.size(), 1);
    QCOMPARE(m_seams->messages.shown.at(0).style, platform::Critical);
    QVERIFY2(m_seams->messages.shown.at(0).text.startsWith(
                 QStringLiteral("This search engine address cannot be used: ")),
             qPrintable(m_seams->messages.shown.at(0).text));
    // Cancel afterwards rejects the window, and the old template still stands.
    window.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    QCOMPARE(window.result(), int(QDialog::Rejected));
    QCOMPARE(window.preferences().searchTemplate, current.searchTemplate);
}

// File, Preferences: the choice applies at once, is saved, and is there at the next start.
void TestShellWindows::preferencesSurviveARestart() {
    const QString chosen = QStringLiteral("https://en.wikipedia.org/w/index.php?search=%s");
    // trigger() opens the window modally and blocks, so this zero-delay timer fills in the address
    // and presses OK from inside that modal loop.
    QTimer::singleShot(0, this, [&] {
        auto *window = qobject_cast<PreferencesWindow *>(QApplication::activeModalWidget());
        QVERIFY(window);
        window->txtSearchTemplate()->setText(chosen);
        window->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    m_app->mainWindow()->findChild<QAction *>(QStringLiteral("mnuPreferences"))->trigger();
    // Once the menu action returns, the shell already uses the new template.
    QCOMPARE(m_app->addresses().searchTemplate, chosen);
    // The web search address keeps only the scheme and host of the template, ending in a slash.
    QCOMPARE(m_app->addresses().webSearchAddress(), QStringLiteral("https://en.wikipedia.org/"));

    // The shell is rebuilt over the same double and folder, so the template must come back from
    // what the first shell stored.
    m_app.reset();
    m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
    QCOMPARE(m_app->addresses().searchTemplate, chosen);
}

// The option names the engine the web search goes to, from the moment Preferences change it.
void TestShellWindows::preferencesRenameTheWebSearchOption() {
    QRadioButton *option = m_app->mainWindow()->findChild<QRadioButton *>(QStringLiteral("optGoogle"));
    QVERIFY(option);
    QCOMPARE(option->text(), QStringLiteral("Google Search"));
    QTimer::singleShot(0, this, [&] {
        auto *window = qobject_cast<PreferencesWindow *>(QApplication::activeModalWidget());
        QVERIFY(window);
        window->txtSearchTemplate()->setText(QStringLiteral("https://duckduckgo.com/?q=%s"));
        window->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    m_app->mainWindow()->findChild<QAction *>(QStringLiteral("mnuPreferences"))->trigger();
    // The same option widget now names the engine of the template just chosen.
    QCOMPARE(option->text(), QStringLiteral("DuckDuckGo Search"));
}

// Both say "Search"; a screen reader must tell the dictionaries' from the web's.
void TestShellWindows::searchButtonsAreToldApart() {
    MainWindow *window = m_app->mainWindow();
    auto *dictionaries = window->findChild<QPushButton *>(QStringLiteral("cmdSearch"));
    auto *web = window->findChild<QWidget *>(QStringLiteral("TB_button_Search"));
    QVERIFY(dictionaries && web);
    QCOMPARE(dictionaries->text(), QStringLiteral("&Search"));
    // Screen readers rely on the accessible names, so both must be set and differ, since the
    // visible texts are alike.
    QVERIFY(!dictionaries->accessibleName().isEmpty());
    QVERIFY(!web->accessibleName().isEmpty());
    QVERIFY(dictionaries->accessibleName() != web->accessibleName());
}

void TestShellWindows::preferencesEntryScriptsBox_data() {
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("typed"); // the search engine address typed before OK or Cancel
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("kept"); // what the window's preferences say afterwards
    const QString usable = QStringLiteral("https://duckduckgo.com/?q=%s");
    // Kept is true only when the box ends up ticked and OK succeeds; Cancel, or an OK refused for
    // its address, keeps the starting value.
    QTest::newRow("off, ticked, OK") << false << usable << "cmdOK" << true;
    QTest::newRow("on, cleared, OK") << true << usable << "cmdOK" << false;
    QTest::newRow("off, ticked, Cancel") << false << usable << "cmdCancel" << false;
    // The refused address keeps the window open and every setting as it was.
    QTest::newRow("off, ticked, OK refused") << false << "ftp://search.test/?q=%s"
                                             << "cmdOK" << false;
}

void TestShellWindows::preferencesEntryScriptsBox() {
    QFETCH(bool, current);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(bool, kept);
    Preferences preferences;
    preferences.searchTemplate = DefaultSearchTemplate();
    preferences.entryScripts = current;
    PreferencesWindow window(*m_app->platform().messages, preferences);
    window.show();
    // The window hands out its check box through an accessor; the object name, text and accessible
    // name are checked as well.
    QCheckBox *box = window.chkEntryScripts();
    QCOMPARE(box->objectName(), QStringLiteral("chkEntryScripts"));
    QCOMPARE(box->text(), QStringLiteral("Run scripts on entry pages"));
    QCOMPARE(box->accessibleName(), box->text());
    QCOMPARE(box->isChecked(), current);
    // One click flips the box from its starting state; what the window keeps depends on the button
    // and the typed address.
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), !current);
    window.txtSearchTemplate()->setText(typed);
    window.findChild<QPushButton *>(button)->click();
    // The window's preferences reflect the box only after an accepted OK.
    QCOMPARE(window.preferences().entryScripts, kept);
}

// The entry view starts with page scripts off; the box turns them on in the open view at once, and
// in the views of the next start.
void TestShellWindows::entryScriptsApplyToTheEntryView() {
    m_app->showEntryView();
    // The entry view's web view is the recording double, which shows whether page scripts are
    // allowed.
    auto *wb = qobject_cast<doubles::RecordingWebView *>(m_app->existingEntryView()->WB());
    QVERIFY(wb);
    QVERIFY(!wb->pageScriptsEnabled);

    QTimer::singleShot(0, this, [&] {
        auto *window = qobject_cast<PreferencesWindow *>(QApplication::activeModalWidget());
        QVERIFY(window);
        window->chkEntryScripts()->setChecked(true);
        window->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    // trigger() blocks until the timer above ticks the box and presses OK.
    m_app->mainWindow()->findChild<QAction *>(QStringLiteral("mnuPreferences"))->trigger();
    // The open entry view follows the choice at once, with no restart.
    QVERIFY(wb->pageScriptsEnabled);
    // The browser window's pages run their scripts whatever the box says.
    m_app->openBrowserWindow(QStringLiteral("tarot"));
    // The browser window allows scripts whatever the preference says.
    QVERIFY(qobject_cast<doubles::RecordingWebView *>(m_app->existingBrowserWindow()->brwWebBrowser())
                ->pageScriptsEnabled);

    m_app.reset();
    m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
    m_app->showEntryView();
    // The new shell made a new entry view, so the double is fetched again; the one held before
    // went with the old shell.
    wb = qobject_cast<doubles::RecordingWebView *>(m_app->existingEntryView()->WB());
    // The saved choice reaches the views of the next start.
    QVERIFY(wb->pageScriptsEnabled);

    // Turned off again: the open view follows.
    QTimer::singleShot(0, this, [&] {
        auto *window = qobject_cast<PreferencesWindow *>(QApplication::activeModalWidget());
        QVERIFY(window);
        // The window opens showing the saved choice ticked.
        QVERIFY(window->chkEntryScripts()->isChecked());
        window->chkEntryScripts()->setChecked(false);
        window->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    m_app->mainWindow()->findChild<QAction *>(QStringLiteral("mnuPreferences"))->trigger();
    // Unticking reaches the view that is already open.
    QVERIFY(!wb->pageScriptsEnabled);
}

// Every window shows exactly its caption: nothing appended by the system or by Qt.
void TestShellWindows::captions() {
    MainWindow *main = m_app->mainWindow();
    // The captions are checked while offline, and with each kind of window open at once.
    m_app->state().setOnlineState(OnlineState::Offline);
    m_app->showEntryView();
    m_app->openBrowserWindow(QString());
    AboutWindow about(*m_app->platform().urls, m_app->addresses(), m_app->programDir());
    about.show();
    // The preferences brace-initialise with only the default search template.
    PreferencesWindow preferences(*m_app->platform().messages, Preferences{DefaultSearchTemplate()});
    preferences.show();
    ExitWindow *exit = openExitWindow();
    QVERIFY(exit);
    const QList<QPair<QWidget *, QString>> windows = {
        {main, "Augurdex v1.30"},
        {m_app->existingEntryView(), "Augurdex v1.30"},
        {m_app->existingBrowserWindow(), "Augurdex v1.30"},
        {&about, "Augurdex v1.30"},
        {&preferences, "Preferences"},
        {exit, "Augurdex"},
    };
    // The Qt title and, for top-level widgets, the native window's title must both equal the
    // caption exactly.
    for (const auto &[window, caption] : windows) {
        QCOMPARE(window->windowTitle(), caption);
        // Only widgets that are windows have a native handle to compare, so the second check is
        // guarded.
        if (window->isWindow())
            QCOMPARE(window->windowHandle()->title(), caption);
    }
}

// "List matches as you type" in File, Preferences: off at first; OK turns the main window's
// listing on at once and saves it for the next start; Cancel changes nothing.
void TestShellWindows::matchesAsYouTypeFromPreferences_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("on");
    QTest::newRow("OK") << "cmdOK" << true;
    QTest::newRow("Cancel") << "cmdCancel" << false;
}

void TestShellWindows::matchesAsYouTypeFromPreferences() {
    QFETCH(QString, button);
    QFETCH(bool, on);
    MainWindow *main = m_app->mainWindow();
    // A new shell does not list matches as you type.
    QVERIFY(!main->listsMatchesAsYouType());
    QTimer::singleShot(0, this, [&] {
        auto *window = qobject_cast<PreferencesWindow *>(QApplication::activeModalWidget());
        QVERIFY(window);
        QCheckBox *box = window->findChild<QCheckBox *>(QStringLiteral("chkMatchesAsYouType"));
        QVERIFY(box);
        QCOMPARE(box->accessibleName(), QStringLiteral("List matches as you type"));
        // The box opens unticked; one click ticks it before the row's button closes the window.
        QVERIFY(!box->isChecked());
        box->click();
        window->findChild<QPushButton *>(button)->click();
    });
    main->findChild<QAction *>(QStringLiteral("mnuPreferences"))->trigger();
    // After OK the main window lists matches at once; after Cancel it stays off.
    QCOMPARE(main->listsMatchesAsYouType(), on);

    // Rebuilt over the same double and folder, the new shell shows only what OK saved.
    m_app.reset();
    m_app = std::make_unique<shell::AppShell>(m_seams->platform(), m_dir->path());
    QCOMPARE(m_app->mainWindow()->listsMatchesAsYouType(), on);
}

// QTEST_MAIN creates the application and runs each private slot in declaration order, with init()
// and cleanup() around each test function.
QTEST_MAIN(TestShellWindows)
#include "tst_shellwindows.moc"
