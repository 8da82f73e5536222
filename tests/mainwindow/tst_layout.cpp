// SPDX-License-Identifier: GPL-3.0-or-later
// Every window at its default size, as the user sees it: no two visible controls or strips drawn
// over each other, nothing cut at its parent's edge, and no text wider than its control. The test
// runs at the scale QT_SCALE_FACTOR sets; the build runs it at 1, 1.5 and 2.
#include "doubles.h"
#include "fixtures.h"

#include "dialogs/aboutwindow.h"
#include "dialogs/exitwindow.h"
#include "dialogs/preferenceswindow.h"
#include "mainwindow/mainwindow.h"
#include "session/preferences.h"
#include "session/searchengine.h"
#include "shell/appshell.h"
#include "update/progresswindow.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// Decides which widgets are checked for bounds and text, and also stops the walk in shownParts:
// anything whose ancestor is one of these kinds, such as the inner parts of a combo box or an item
// view, is left to its control.
bool isControl(const QWidget *w) {
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QProgressBar *>(w);
}

// The strips and panes that hold controls: they may not overlap each other either.
bool isStrip(const QWidget *w) {
    // Matched by exact object name only, so a container with any other name is neither checked as
    // a strip nor compared with its neighbours.
    static const QStringList names = {"TB",        "picTop",     "picLeft",  "picBottom", "MDIArea",
                                      "tbToolBar", "picAddress", "Picture1", "Picture2"};
    return names.contains(w->objectName());
}

// Falls back to the class name when the object has no name, and adds the first 30 characters of a
// label's text so a failure message can tell one unnamed label from another.
QString nameOf(const QWidget *w) {
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return name + " \"" + label->text().left(30) + "\"";
    return name;
}

// Rich text, declared or guessed by mightBeRichText, goes through a QTextDocument so tags and
// entities are not counted as drawn width. In plain text with a buddy, every '&' is dropped
// because it marks a mnemonic rather than a drawn character.
QString plainText(const QLabel *label) {
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
        QTextDocument doc;
        doc.setHtml(label->text());
        return doc.toPlainText();
    }
    QString text = label->text();
    if (label->buddy())
        text.remove(QLatin1Char('&'));
    return text;
}

// Why `w`'s text does not fit it, or an empty text.
QString textProblem(const QWidget *w) {
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return {};
        // The usable room is the contents rectangle shrunk by the label's margin on every side.
        // For example, a 100x20 contents rectangle with margin 2 leaves 96x16.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        const QFontMetrics metrics(label->font());
        // A wrapping label cannot be too wide, so only its height is checked: the height it asks
        // for at its current width must not exceed the height it has.
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                return QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(label->height());
            return {};
        }
        // Each line is measured on its own and the widest must fit. The height check allows 1 px
        // of slack: three 16 px lines need 48, which passes in a 47 px room and fails in a 46 px
        // one.
        const QStringList lines = plainText(label).split(QLatin1Char('\n'));
        int width = 0;
        for (const QString &line : lines)
            width = qMax(width, metrics.horizontalAdvance(line));
        if (width > room.width())
            return QStringLiteral("text is %1 px wide, the label %2").arg(width).arg(room.width());
        if (metrics.height() * lines.size() > room.height() + 1)
            return QStringLiteral("text is %1 px high, the label %2")
                .arg(metrics.height() * lines.size())
                .arg(room.height());
        return {};
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        const auto *tool = qobject_cast<const QToolButton *>(w);
        // Buttons without text and icon-only tool buttons have no text to cut, so they are
        // skipped.
        if (button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
            return {};
        int needed = 0;
        if (qobject_cast<const QPushButton *>(w)) {
            // The text and a little room on both sides; the style's wish for a wider button is not
            // a cut.
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            // A push button needs only its text's advance plus 8 px. For example, 60 px of text
            // needs 68 px, so a style's larger minimum width does not fail the test.
            needed = QFontMetrics(button->font()).horizontalAdvance(text) + 8;
        } else {
            // Other buttons, such as check boxes, radio buttons and tool buttons with text, use
            // the size hint, which includes the indicator drawn beside the text.
            needed = button->sizeHint().width();
        }
        if (needed > button->width())
            return QStringLiteral("needs %1 px, has %2").arg(needed).arg(button->width());
    }
    return {};
}

// The window's visible controls and strips, each with its rectangle in window coordinates. Child
// windows inside the client area are checked on their own.
QList<QWidget *> shownParts(QWidget *window) {
    QList<QWidget *> parts;
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // isVisibleTo(window) also rules out widgets whose ancestor below the window is hidden.
        // Zero-sized widgets are skipped because they cannot overlap or show text.
        if (!w->isVisibleTo(window) || w->size().isEmpty())
            continue;
        bool insideChildWindow = false;
        // Every ancestor up to the window is tested. A widget is dropped if any of them is an MDI
        // area, a menu bar or a control, since child windows get their own check call and a
        // control's internals belong to that control.
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            if (qobject_cast<QMdiArea *>(p) || qobject_cast<QMenuBar *>(p) || isControl(p))
                insideChildWindow = true;
        }
        // The menu bar itself is skipped along with everything in it.
        if (insideChildWindow || qobject_cast<QMenuBar *>(w))
            continue;
        if (isControl(w) || isStrip(w))
            parts << w;
    }
    return parts;
}

QRect rectIn(const QWidget *w, const QWidget *window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

QStringList layoutProblems(QWidget *window) {
    QStringList problems;
    const QList<QWidget *> parts = shownParts(window);
    for (QWidget *w : parts) {
        // Cut at its parent's edge.
        const QRect own = rectIn(w, window);
        const QWidget *parent = w->parentWidget();
        // A part placed directly on the window is measured against the window's own rectangle,
        // which has the same origin that rectIn uses.
        const QRect room = parent == window ? window->rect() : rectIn(parent, window);
        if (!room.contains(own))
            problems << QStringLiteral("%1 is cut by %2").arg(nameOf(w), nameOf(parent));
        if (const QString text = textProblem(w); !text.isEmpty())
            problems << QStringLiteral("%1: %2").arg(nameOf(w), text);
    }
    // Each unordered pair is compared once, so n parts give n(n-1)/2 tests. Nested pairs are
    // skipped because a strip always contains its own controls.
    for (int i = 0; i < parts.size(); ++i) {
        for (int j = i + 1; j < parts.size(); ++j) {
            QWidget *a = parts.at(i);
            QWidget *b = parts.at(j);
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // QRect::intersects is false for rectangles that only meet at an edge. Strips laid
            // side by side, for example one ending at x = 99 and the next starting at 100, do not
            // count as overlapping.
            if (rectIn(a, window).intersects(rectIn(b, window)))
                problems << QStringLiteral("%1 and %2 overlap").arg(nameOf(a), nameOf(b));
        }
    }
    return problems;
}

// The buttons of a child window's title bar, in the window's coordinates, as its style draws them.
QList<QPair<QString, QRect>> titleBarButtons(const QMdiSubWindow *window) {
    // The option is filled from the window's flags, state, title and icon, which is what decides
    // which buttons the style draws. A button the style does not draw comes back as an empty
    // rectangle, which the test reports as missing. The option's rectangle spans the window's
    // width at its top, so the results are in the window's coordinates.
    QStyleOptionTitleBar option;
    option.initFrom(window);
    option.titleBarFlags = window->windowFlags();
    option.titleBarState = int(window->windowState());
    option.subControls = QStyle::SC_All;
    option.text = window->windowTitle();
    option.icon = window->windowIcon();
    const int height = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, window);
    option.rect = QRect(0, 0, window->width(), height);
    QList<QPair<QString, QRect>> buttons;
    for (const auto &[name, control] :
         {std::pair{QStringLiteral("close"), QStyle::SC_TitleBarCloseButton},
          std::pair{QStringLiteral("maximise"), QStyle::SC_TitleBarMaxButton},
          std::pair{QStringLiteral("minimise"), QStyle::SC_TitleBarMinButton}}) {
        buttons << qMakePair(name,
                             window->style()->subControlRect(QStyle::CC_TitleBar, &option, control, window));
    }
    return buttons;
}

} // namespace

// QTest calls init before and cleanup after every test function and every data row, so each check
// gets a fresh catalogue, platform double and shell.
class TestLayout final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mainWindow();
    void entryView();
    void browserWindow();
    void aboutWindow();
    void exitWindow();
    void progressWindow();
    void preferencesWindow();
    void childWindowsFillThePagesArea_data();
    void childWindowsFillThePagesArea();

private:
    // Measures the given window, or a child such as the entry view, after its top-level window has
    // been exposed.
    void check(QWidget *window);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<doubles::TestPlatform> m_platform;
    std::unique_ptr<shell::AppShell> m_app;
};

// The catalogue holds one dictionary with two keys, which is enough to fill the windows that list
// entries.
void TestLayout::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    fixtures::writeCatalogue(m_dir->path(), {QString("Tarot")});
    fixtures::writeDictionary(m_dir->path(), "Tarot", {"The Fool", "The Magician"});
    m_platform = std::make_unique<doubles::TestPlatform>();
    m_app = std::make_unique<shell::AppShell>(m_platform->platform(), m_dir->path());
}

// Releases in the reverse order of creation, so the shell goes before the platform double and the
// directory it was built from.
void TestLayout::cleanup() {
    m_app.reset();
    m_platform.reset();
    m_dir.reset();
}

// Waits on window->window() because the argument may be a child window. The processEvents call
// lets pending layout requests settle before anything is measured.
void TestLayout::check(QWidget *window) {
    QVERIFY(QTest::qWaitForWindowExposed(window->window()));
    QCoreApplication::processEvents();
    const QStringList problems = layoutProblems(window);
    // The device pixel ratio goes into the message so a failure shows which of the scales it
    // happened at.
    QVERIFY2(problems.isEmpty(),
             qPrintable(QStringLiteral("at scale %1:\n  ").arg(window->devicePixelRatioF()) +
                        problems.join(QStringLiteral("\n  "))));
}

void TestLayout::mainWindow() {
    m_app->showEntryView();
    check(m_app->mainWindow());
}

void TestLayout::entryView() {
    // Offline, the notice stands where the page would.
    m_app->showEntryView();
    check(m_app->existingEntryView());
}

void TestLayout::browserWindow() {
    m_app->openBrowserWindow(QStringLiteral("tarot"));
    // The main window is shown explicitly so that the top-level window check waits on is exposed.
    m_app->mainWindow()->show();
    check(m_app->existingBrowserWindow());
}

void TestLayout::aboutWindow() {
    dialogs::AboutWindow about(*m_platform->platform().urls, m_app->addresses(), m_app->programDir());
    about.show();
    check(&about);
}

void TestLayout::exitWindow() {
    // Each pass queues two random values in the order the dialog takes them, then builds a new
    // dialog. This checks the layout for four appeal values, all with colour 0.0.
    for (double r : {0.0, 0.3, 0.6, 0.9}) {
        m_platform->random.values.enqueue(r);   // the appeal
        m_platform->random.values.enqueue(0.0); // the colour
        dialogs::ExitWindow exit(m_platform->platform().random, *m_platform->platform().urls,
                                 m_app->addresses(), *m_app);
        exit.show();
        check(&exit);
    }
}

void TestLayout::progressWindow() {
    doubles::FixedClock clock;
    // The fixed clock reports 3,600,000 ms, an hour, as the timer value the progress window reads.
    clock.timerMilliseconds = 3600 * 1000;
    update::ProgressWindow progress(clock);
    progress.show();
    check(&progress);
}

void TestLayout::preferencesWindow() {
    dialogs::PreferencesWindow preferences(*m_platform->platform().messages,
                                           session::Preferences{session::DefaultSearchTemplate()});
    preferences.show();
    check(&preferences);
}

void TestLayout::childWindowsFillThePagesArea_data() {
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QSize>("resizedTo");

    // Two children, two online states and three sizes give 12 rows. An empty QSize is invalid, and
    // such a row keeps the main window's default size.
    for (const QString &child : {QStringLiteral("entry view"), QStringLiteral("browser window")}) {
        for (const bool online : {true, false}) {
            const QString state = online ? QStringLiteral("online") : QStringLiteral("offline");
            QTest::addRow("%s, %s, default size", qPrintable(child), qPrintable(state))
                << child << online << QSize();
            QTest::addRow("%s, %s, grown", qPrintable(child), qPrintable(state))
                << child << online << QSize(1100, 800);
            QTest::addRow("%s, %s, shrunk", qPrintable(child), qPrintable(state))
                << child << online << QSize(760, 560);
        }
    }
}

// The child window covers the pages area exactly, at any size of the main window and any scale:
// nothing of it lies outside, every button of its title bar shows, and its page (or the notice in
// its place) fills its inside.
void TestLayout::childWindowsFillThePagesArea() {
    QFETCH(QString, child);
    QFETCH(bool, online);
    QFETCH(QSize, resizedTo);

    // The online state is set before the child is shown, so the child opens in that state.
    m_app->state().setOnlineState(online ? session::OnlineState::Online : session::OnlineState::Offline);
    mainwindow::MainWindow *main = m_app->mainWindow();
    QMdiSubWindow *window = nullptr;
    QWidget *page = nullptr;
    if (child == QLatin1String("entry view")) {
        m_app->showEntryView();
        webview::EntryView *view = m_app->existingEntryView();
        window = view;
        page = view->WB();
    } else {
        m_app->showEntryView();
        m_app->openBrowserWindow(QStringLiteral("tarot"));
        webview::BrowserWindow *browser = m_app->existingBrowserWindow();
        window = browser;
        page = browser->brwWebBrowser();
    }
    QVERIFY(QTest::qWaitForWindowExposed(main));
    if (resizedTo.isValid()) {
        main->resize(resizedTo);
        // QTRY_COMPARE retries because the window system may apply the resize only after further
        // events.
        QTRY_COMPARE(main->size(), resizedTo);
    }
    QCoreApplication::processEvents();

    const QString scale = QStringLiteral("at scale %1, main window %2x%3")
                              .arg(main->devicePixelRatioF())
                              .arg(main->width())
                              .arg(main->height());
    QWidget *pages = main->clientArea()->viewport();
    QVERIFY2(pages->width() > 0 && pages->height() > 0, qPrintable(scale));
    QVERIFY2(window->isVisible(), qPrintable(scale));
    // The child's geometry is in viewport coordinates, so equality with the viewport's rect means
    // the child sits at 0,0 with exactly the viewport's size.
    QVERIFY2(window->geometry() == pages->rect(),
             qPrintable(QStringLiteral("%1: the %2 lies at %3,%4 %5x%6 in a pages area of %7x%8")
                            .arg(scale, child)
                            .arg(window->x())
                            .arg(window->y())
                            .arg(window->width())
                            .arg(window->height())
                            .arg(pages->width())
                            .arg(pages->height())));

    for (const auto &[name, rect] : titleBarButtons(window)) {
        QVERIFY2(!rect.isEmpty(), qPrintable(QStringLiteral("%1: no %2 button").arg(scale, name)));
        // Title bar rectangles are in the child's coordinates and are mapped into the viewport to
        // test whether any button is cut.
        const QRect shown(window->mapTo(pages, rect.topLeft()), rect.size());
        QVERIFY2(pages->rect().contains(shown),
                 qPrintable(QStringLiteral("%1: the %2 button is cut by the pages area").arg(scale, name)));
    }

    // The page, or the notice over where it would be, reaches the frame's inner edges.
    QWidget *body = window->widget();
    // The body fills the frame's contents rectangle, and the page matches the body's width and
    // bottom edge. The page is visible only when online; offline, the notice stands over where the
    // page would be.
    QCOMPARE(body->geometry(), window->contentsRect());
    QCOMPARE(page->width(), body->width());
    QCOMPARE(page->geometry().bottom(), body->rect().bottom());
    QVERIFY(pages->rect().contains(QRect(page->mapTo(pages, QPoint(0, 0)), page->size())));
    QCOMPARE(page->isVisible(), online);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
