// SPDX-License-Identifier: GPL-3.0-or-later
// The History and Favourites window on a real history file: filtering as the user types, showing
// an entry again from the keyboard, and favourites to and from CSV files.

#include "dialogs/historywindow.h"
#include "doubles.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using history::HistoryFile;

namespace {

// Each call gives a UTC time on one fixed day at 10:minute, so entries recorded with rising
// minutes get distinct, increasing times; minute must stay within 0 to 59 for QTime to be valid.
QDateTime At(int minute) {
    return QDateTime(QDate(2026, 12, 13), QTime(10, minute), Qt::UTC);
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filterAsYouTypeThenEnter_data();
    void filterAsYouTypeThenEnter();
    void favouritesExportAndImport();
    void badImportNamesTheLine();
    void clearAsksFirst();

private:
    // Looks a widget up by object name under the main window only; qFatal ends the whole run
    // instead of failing one check, so callers can use the returned pointer without a null test.
    template <typename T> T *child(const char *name) {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no %s in the window", name);
        return found;
    }

    // A fresh directory, file and window are made for every test function and every data row, so
    // no state carries from one to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryFile> m_file;
    // Declared before m_window, so even without cleanup() the window, which keeps references to
    // these doubles and the file, is destroyed first.
    doubles::RecordingMessageBoxes m_messages;
    doubles::ScriptedFileDialogs m_files;
    std::unique_ptr<dialogs::HistoryWindow> m_window;
};

// The five terms get minutes 0 to 4, so Ophiuchus is the newest and heads the list.
void TestHistoryWindow::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = std::make_unique<HistoryFile>(m_dir->filePath("history.sqlite"));
    int minute = 0;
    for (const char *term : {"Aries", "The Fool", "Hagalaz", "Eight of Cups", "Ophiuchus"})
        QVERIFY(m_file->record({term, "dictionary", QStringLiteral("https://x/") + term, At(minute++)}));
    // Clears queued answers, shown messages and file names left by an earlier test, which would
    // otherwise be consumed here.
    m_messages = {};
    m_files.fileNames.clear();
    m_window = std::make_unique<dialogs::HistoryWindow>(*m_file, m_messages, m_files);
}

// The window goes first because it refers to the file, and the file goes before the directory that
// holds it on disk.
void TestHistoryWindow::cleanup() {
    m_window.reset();
    m_file.reset();
    m_dir.reset();
}

// Each row gives the text typed, whether Down is pressed to move into the list before Enter, and
// the term the window should ask to show; an empty term means no request at all.
void TestHistoryWindow::filterAsYouTypeThenEnter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("downFirst");
    QTest::addColumn<QString>("shown");

    QTest::newRow("nothing typed: the newest") << "" << false << "Ophiuchus";
    QTest::newRow("part of a word, any case") << "fOO" << false << "The Fool";
    // Focus moves into the list on the first Down and a second Down moves one row, so the second
    // row of the filtered list is the one shown.
    QTest::newRow("Down into the list, then Enter") << "a" << true << "Eight of Cups";
    QTest::newRow("nothing matches: nothing shown") << "zzz" << false << "";
}

void TestHistoryWindow::filterAsYouTypeThenEnter() {
    QFETCH(QString, typed);
    QFETCH(bool, downFirst);
    QFETCH(QString, shown);

    m_window->showHistory();
    // Focus can only be checked once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *filter = child<QLineEdit>("txtHistoryFilter");
    // The filter holds the focus when history is shown, so typing goes there with no click first.
    QCOMPARE(QApplication::focusWidget(), filter);
    // The spy is created before any key is sent, so every emission from this row is counted.
    QSignalSpy display(m_window.get(), &dialogs::HistoryWindow::displayRequested);
    QTest::keyClicks(filter, typed);
    if (downFirst) {
        QTest::keyClick(filter, Qt::Key_Down);
        auto *list = child<QTreeView>("lstHistory");
        QCOMPARE(QApplication::focusWidget(), list);
        // "a" leaves Ophiuchus out; the second of the matches is the one after the first.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    } else {
        // Enter in the filter, without moving into the list, shows the first filtered row, which
        // is the newest when nothing is typed.
        QTest::keyClick(filter, Qt::Key_Return);
    }
    // With no match there is no row to show, so Enter must emit nothing.
    if (shown.isEmpty()) {
        QCOMPARE(display.count(), 0);
        return;
    }
    QCOMPARE(display.count(), 1);
    // Argument 0 is compared with the term and argument 2 with the link built in init(); argument
    // 1 is not checked here.
    QCOMPARE(display.first().at(0).toString(), shown);
    QCOMPARE(display.first().at(2).toString(), QStringLiteral("https://x/") + shown);
}

void TestHistoryWindow::favouritesExportAndImport() {
    // The notes hold a comma, quotes and a line break, and one link is non-ASCII, so the export
    // has to quote fields.
    QVERIFY(m_file->addFavourite({"The Fool", "tarot", "https://x/fool", "zero, \"the start\"", At(1)}));
    QVERIFY(m_file->addFavourite({"Hagalaz", "runes", "https://x/ᚺ", "hail\nstone", At(2)}));
    m_window->showFavourites();
    // Showing favourites switches the tab widget to its second page.
    QCOMPARE(child<QTabWidget>("tabHistory")->currentIndex(), 1);

    const QString exported = m_dir->filePath("out/favourites.csv");
    // The scripted dialog only returns a name, so the folder must already exist for the export to
    // write into it.
    QDir().mkpath(m_dir->filePath("out"));
    // Each button that opens a file dialog takes the next queued name.
    m_files.fileNames.enqueue(exported);
    child<QPushButton>("cmdExportFavourites")->click();
    // A successful export shows no message at all.
    QVERIFY(m_messages.shown.isEmpty());
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readLine(), QByteArray("term,dictionary,link,note,added\r\n"));

    // Into another history: both arrive; a second import finds them there already.
    HistoryFile other(m_dir->filePath("other.sqlite"));
    // This window shares the same doubles, so its messages append to m_messages.shown and its file
    // dialogs take from the same queue; the first import consumes one name and the second takes
    // the other.
    dialogs::HistoryWindow second(other, m_messages, m_files);
    m_files.fileNames.enqueue(exported);
    m_files.fileNames.enqueue(exported);
    // The child() helper only searches m_window, hence the direct lookup in the second window.
    auto *import = second.findChild<QPushButton *>(QStringLiteral("cmdImportFavourites"));
    import->click();
    import->click();
    QCOMPARE(other.favourites().size(), 2);
    // Hagalaz was added after The Fool, and favourites come newest first, so it is at index 0 with
    // its line break kept.
    QCOMPARE(other.favourites().at(0).note, QStringLiteral("hail\nstone"));
    // One message per import; the second reports both rows as present.
    QCOMPARE(m_messages.shown.size(), 2);
    QVERIFY2(m_messages.shown.at(1).text.contains(QLatin1String("2 already there")),
             qPrintable(m_messages.shown.at(1).text));
    // The favourites list is refreshed after an import.
    QCOMPARE(second.findChild<QTreeView *>(QStringLiteral("lstFavourites"))->model()->rowCount(), 2);
}

void TestHistoryWindow::badImportNamesTheLine() {
    const QString bad = m_dir->filePath("bad.csv");
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("term,dictionary,link\r\nAries,astrology,https://x/a\r\nTaurus,astrology\r\n");
    file.close();
    m_files.fileNames.enqueue(bad);
    m_window->showFavourites();
    child<QPushButton>("cmdImportFavourites")->click();
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().style, platform::Critical);
    QVERIFY2(m_messages.shown.first().text.contains(QLatin1String("Line 3")),
             qPrintable(m_messages.shown.first().text));
    QVERIFY(m_file->favourites().isEmpty());
}

void TestHistoryWindow::clearAsksFirst() {
    m_window->showHistory();
    auto *clear = child<QPushButton>("cmdClearHistory");
    // Each confirmation takes the next queued answer, so No must leave all five entries in place
    // before Yes clears them.
    m_messages.answers.enqueue(platform::No);
    clear->click();
    QCOMPARE(m_file->entries().size(), 5);
    m_messages.answers.enqueue(platform::Yes);
    clear->click();
    QVERIFY(m_file->entries().isEmpty());
    // The view's model is emptied too, not only the file.
    QCOMPARE(child<QTreeView>("lstHistory")->model()->rowCount(), 0);
}

// QTEST_MAIN supplies the application object that widgets and keyboard focus need.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
