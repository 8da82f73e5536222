// SPDX-License-Identifier: GPL-3.0-or-later
// File, Update as the user meets it: the Open dialog, the merge on real files, the progress window,
// the message and the keyword box's focus. Dialog and message box are test doubles.
#include "doubles.h"
#include "fixtures.h"

#include "merge/folderlock.h"
#include "store/store.h"
#include "update/progresswindow.h"
#include "update/updatecommand.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>

using doubles::TestPlatform;
using fixtures::Row;

namespace {

// The full success message, its two lines joined by a carriage return and not a newline; tests
// compare message texts with it exactly, and the report tests split texts on the same character,
// QChar(13).
const QString kSuccess =
    QStringLiteral("Augurdex Successfully Updated\rPlease Restart the Dictionary Software");
// Interval in milliseconds that init sets on the test platform clock's timerMilliseconds before
// each test.
constexpr int kFastTick = 1;

} // namespace

// Each slot runs update::RunUpdateCommand against a program folder that init builds afresh in a
// temporary directory. File names are queued on the platform's files double beforehand, and
// messages are read back from messages.shown afterwards. The slots then check the returned result,
// the order of progress window and message in the journal, the dictionary files on disk, and which
// widget ends up with keyboard focus.
class TestUpdateCommand final : public QObject {
    Q_OBJECT

private slots:
    // Runs before every slot, so no slot sees files, queued names, journal entries or counts left
    // by another.
    void init();
    // Resets the members in reverse of the order init created them, with the temporary folder
    // last.
    void cleanup();

    // No file name is queued, so the Open dialog gives nothing back.
    void cancelChangesNothing();
    void nothingToUpdate();
    void successShowsProgressThenMessage();
    void sameUpdateTwice();
    void refusedRowsAreTold();
    void refusedNamesCannotAddLines();
    void manyRefusalsShowTheFirstFew();
    // The template is removed, so a row for a dictionary that does not exist yet cannot be merged.
    void nothingMergedSkipsTheProgressWindow();
    void unreadableFileIsNamed();
    void missingCatalogueIsNoSuccess();
    // Holds the folder lock from the test itself while the command runs, then releases it and runs
    // again.
    void anotherMergeHoldsTheFolder();

private:
    // Returns an empty optional when the command is cancelled at the Open dialog
    // (cancelChangesNothing checks this), otherwise the merge result. Each distinct modal progress
    // window seen during the call adds one to m_progressShown and writes a "frmPB" journal entry.
    std::optional<update::MergeResult> run();
    // Always writes to the same file, dir()/update.upd, so a second call replaces the first;
    // anotherMergeHoldsTheFolder queues that path again by name.
    QString writeUpdate(const QVector<Row> &rows);
    QString dir() const { return m_dir->path(); }
    // The folder init fills with catalogue, template and dictionary, and the folder every run
    // merges into.
    QString programDir() const { return dir() + QStringLiteral("/program"); }
    // The journal entries for the message box, in order.
    QStringList messages() const { return m_platform->journal.filter(QRegularExpression("^message:")); }

    // Recreated by init for each slot, so paths differ from slot to slot; cleanup removes it last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestPlatform> m_platform;
    // Parent of the keyword box and the other button; resetting it in cleanup deletes both, so the
    // raw pointers below are valid only between init and cleanup.
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_keywordBox = nullptr;
    QPushButton *m_other = nullptr;
    // Number of distinct modal windows named frmPB that run has seen; init sets it to zero, and it
    // adds up across several run calls in one slot.
    int m_progressShown = 0;
};

void TestUpdateCommand::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The program folder must exist before the fixtures write into it.
    QVERIFY(QDir(dir()).mkpath(QStringLiteral("program")));
    // The catalogue lists only Tarot, so the Numerology, Crystals and escape rows name
    // dictionaries that are not there yet.
    fixtures::writeCatalogue(dir() + QStringLiteral("/program"), {QStringLiteral("Tarot")});
    fixtures::writeTemplate(dir() + QStringLiteral("/program"));
    // The one existing row; refusedRowsAreTold expects a row repeating it to count as already in
    // the dictionaries.
    fixtures::writeDictionary(dir() + QStringLiteral("/program"), QStringLiteral("Tarot"),
                              {QStringLiteral("The Fool")});
    m_platform = std::make_unique<TestPlatform>();
    m_platform->clock.timerMilliseconds = kFastTick;

    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_keywordBox = new QLineEdit(m_window.get());
    m_keywordBox->setObjectName(QStringLiteral("txtKey"));
    m_other = new QPushButton(QStringLiteral("Other"), m_window.get());
    layout->addWidget(m_keywordBox);
    layout->addWidget(m_other);
    // The window must be active before focus can be given, or hasFocus stays false.
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Focus starts on the other button, so a slot can see that the command moved it to the keyword
    // box, or, after a cancel, left it alone.
    m_other->setFocus();
    // Focus arrives through events, so this waits rather than checking once.
    QTRY_VERIFY(m_other->hasFocus());
    m_progressShown = 0;
}

void TestUpdateCommand::cleanup() {
    // The window goes first, while the platform and folder it was used with still exist.
    m_window.reset();
    m_platform.reset();
    m_dir.reset();
}

QString TestUpdateCommand::writeUpdate(const QVector<Row> &rows) {
    // The .upd extension set here is what these tests use as an update file, unlike notes.txt in
    // unreadableFileIsNamed.
    const QString file = dir() + QStringLiteral("/update.upd");
    fixtures::writeRows(file, rows);
    return file;
}

// Runs the command and notes in the journal each time the progress window is up, modally.
std::optional<update::MergeResult> TestUpdateCommand::run() {
    // A QPointer becomes null once the window it points to is deleted, so a second progress window
    // is counted even if it is allocated at the same address as the first.
    QPointer<QWidget> seen;
    QTimer watch;
    // A zero interval fires on each pass of the event loop; while RunUpdateCommand blocks, it
    // fires only inside the event loops the command itself runs, such as a modal window's.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != seen && modal->objectName() == QLatin1String("frmPB")) {
            seen = modal;
            ++m_progressShown;
            // Written to the same journal the platform doubles append "message:" entries to, so
            // the order of progress window and message can be compared.
            m_platform->journal << QStringLiteral("frmPB");
        }
    });
    watch.start();
    const auto result =
        update::RunUpdateCommand(m_platform->platform(), programDir(), m_window.get(), m_keywordBox);
    // Stopped before returning, so the lambda, which captures the local seen by reference, never
    // runs afterwards.
    watch.stop();
    return result;
}

void TestUpdateCommand::cancelChangesNothing() {
    // Read before the run, to prove afterwards that the Tarot dictionary is unchanged.
    const auto rowsBefore = fixtures::readRows(store::DictionaryPath(programDir(), QStringLiteral("Tarot")));
    QVERIFY(!run().has_value());
    // Exactly one call: the dialog was asked once and gave nothing back.
    QCOMPARE(m_platform->files.calls, 1);
    QVERIFY(m_platform->messages.shown.isEmpty());
    QCOMPARE(m_progressShown, 0);
    QVERIFY(m_other->hasFocus());
    QCOMPARE(fixtures::readRows(store::DictionaryPath(programDir(), QStringLiteral("Tarot"))), rowsBefore);
}

void TestUpdateCommand::nothingToUpdate() {
    // An update file with no rows gives NothingToUpdate and an Information message, and no
    // progress window.
    m_platform->files.fileNames.enqueue(writeUpdate({}));
    QCOMPARE(run()->status, update::MergeStatus::NothingToUpdate);
    QCOMPARE(m_platform->messages.shown.size(), 1);
    QCOMPARE(m_platform->messages.shown.at(0).text, QStringLiteral("There is nothing to Update"));
    QCOMPARE(m_platform->messages.shown.at(0).style, platform::Information);
    QCOMPARE(m_progressShown, 0);
    // focusWidget is set as soon as setFocus is called; real focus can take events to arrive,
    // hence the QTRY that follows.
    QCOMPARE(m_window->focusWidget(), m_keywordBox);
    QTRY_VERIFY(m_keywordBox->hasFocus());
}

void TestUpdateCommand::successShowsProgressThenMessage() {
    // One row names the catalogued dictionary in capitals, the other a dictionary the catalogue
    // does not list; both rows must count as added.
    m_platform->files.fileNames.enqueue(writeUpdate(
        {Row{QStringLiteral("TAROT"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
         Row{QStringLiteral("numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")}}));
    const auto result = run();
    QCOMPARE(result->added, 2);
    // Only progress and message entries are kept, so the comparison proves the progress window was
    // up before the success message and that each appeared once.
    QCOMPARE(m_platform->journal.filter(QRegularExpression("^(frmPB|message:)")),
             (QStringList{QStringLiteral("frmPB"), QStringLiteral("message:") + kSuccess}));
    QCOMPARE(m_platform->messages.shown.at(0).style, platform::Information);
    // The progress window is gone once the message shows.
    QVERIFY(!m_window->findChild<update::ProgressWindow *>());
    QCOMPARE(m_window->focusWidget(), m_keywordBox);
    QTRY_VERIFY(m_keywordBox->hasFocus());
}

void TestUpdateCommand::sameUpdateTwice() {
    const QString file = writeUpdate(
        {Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")}});
    // The same file queued twice, so the second run merges rows the first run already added.
    m_platform->files.fileNames << file << file;
    QCOMPARE(run()->added, 1);
    const auto second = run();
    // A row already present is counted as a duplicate and not added again.
    QCOMPARE(second->added, 0);
    QCOMPARE(second->duplicates, 1);
    // The second run still shows the progress window and the success message.
    QCOMPARE(m_progressShown, 2);
    QCOMPARE(messages(),
             (QStringList{QStringLiteral("message:") + kSuccess, QStringLiteral("message:") + kSuccess}));
}

void TestUpdateCommand::refusedRowsAreTold() {
    // Row 1 is added, row 2 names a dictionary outside the folder, row 3 repeats the existing The
    // Fool row, and row 4 has no key; so the totals are one added, one duplicate, two refused.
    m_platform->files.fileNames.enqueue(writeUpdate(
        {Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")},
         Row{QStringLiteral("../escape"), QStringLiteral("Bad"), QStringLiteral("https://bad.test/")},
         Row{QStringLiteral("Tarot"), QStringLiteral("The Fool"),
             QStringLiteral("https://example.test/tarot/The Fool")},
         Row{QStringLiteral("Tarot"), std::nullopt, QStringLiteral("https://t.test/none")}}));
    const auto result = run();
    // Refused counts rows 2 and 4; the duplicate row 3 is counted apart.
    QCOMPARE(result->refused(), 2);
    QCOMPARE(m_progressShown, 1);
    QCOMPARE(m_platform->messages.shown.size(), 1);
    const auto &shown = m_platform->messages.shown.at(0);
    // Any refusal makes the message Critical even though a row was merged.
    QCOMPARE(shown.style, platform::Critical);
    // The report separates its lines with carriage returns alone, which the check on a newline
    // below relies on.
    const QStringList lines = shown.text.split(QChar(13));
    QVERIFY2(!shown.text.contains(QLatin1String("Successfully")), qPrintable(shown.text));
    QVERIFY2(lines.contains(QStringLiteral("Rows added: 1")), qPrintable(shown.text));
    QVERIFY2(lines.contains(QStringLiteral("Rows already in the dictionaries: 1")), qPrintable(shown.text));
    QVERIFY2(lines.contains(QStringLiteral("Rows refused: 2")), qPrintable(shown.text));
    // Rows are numbered from 1 in the order of the update file, with the dictionary name in
    // brackets and a reason after the colon.
    QVERIFY2(lines.filter(QRegularExpression("^Row 2 \\(\\.\\./escape\\): .+")).size() == 1,
             qPrintable(shown.text));
    // The reason for the row with no key has to mention Key.
    QVERIFY2(lines.filter(QRegularExpression("^Row 4 \\(Tarot\\): .*Key")).size() == 1,
             qPrintable(shown.text));
    // At least one row was merged, so the report still ends with the restart line.
    QCOMPARE(lines.constLast(), QStringLiteral("Please Restart the Dictionary Software"));
    QVERIFY(!shown.text.contains(QLatin1Char('\n')));
    QCOMPARE(m_window->focusWidget(), m_keywordBox);
    QTRY_VERIFY(m_keywordBox->hasFocus());
}

// A name made of carriage returns and a success line stays one line of the report.
void TestUpdateCommand::refusedNamesCannotAddLines() {
    // Its carriage returns would split the report into a forged success line and restart line if
    // written out as they are.
    const QString crafted =
        QStringLiteral("x\rAugurdex Successfully Updated\rPlease Restart the Dictionary Software");
    m_platform->files.fileNames.enqueue(
        writeUpdate({Row{crafted, QStringLiteral("Bad"), QStringLiteral("https://bad.test/")}}));
    const auto result = run();
    QCOMPARE(result->refused(), 1);
    QCOMPARE(m_platform->messages.shown.size(), 1);
    const QStringList lines = m_platform->messages.shown.at(0).text.split(QChar(13));
    QVERIFY2(!lines.contains(QStringLiteral("Augurdex Successfully Updated")), qPrintable(lines.join('|')));
    QVERIFY2(!lines.contains(QStringLiteral("Please Restart the Dictionary Software")),
             qPrintable(lines.join('|')));
    // The expected line writes each carriage return as a backslash followed by r, so splitting on
    // QChar(13) cannot produce the success or restart line on its own, and the reason names the
    // control character.
    QVERIFY2(lines.contains(
                 QStringLiteral("Row 1 (x\\rAugurdex Successfully Updated\\rPlease Restart the Dictionary "
                                "Software): the dictionary name contains a control character")),
             qPrintable(lines.join('|')));
}

void TestUpdateCommand::manyRefusalsShowTheFirstFew() {
    // One good row first, so the refused rows begin at row 2.
    QVector<Row> rows{
        Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")}};
    // Twelve rows with an empty link, each of which is refused.
    for (int i = 0; i < 12; ++i)
        rows.append(Row{QStringLiteral("Tarot"), QStringLiteral("Key %1").arg(i), QString()});
    m_platform->files.fileNames.enqueue(writeUpdate(rows));
    run();
    const QStringList lines = m_platform->messages.shown.at(0).text.split(QChar(13));
    // Only five refused rows are listed: 12 refused minus 5 listed leaves the 7 the summary line
    // reports.
    QCOMPARE(lines.filter(QRegularExpression("^Row \\d+ \\(Tarot\\): ")).size(), 5);
    // The first listed refusal is row 2, right after the merged row 1.
    QVERIFY(lines.filter(QRegularExpression("^Row \\d+ ")).constFirst().startsWith(QLatin1String("Row 2 ")));
    QVERIFY2(lines.contains(QStringLiteral("... and 7 more.")), qPrintable(lines.join('|')));
}

void TestUpdateCommand::nothingMergedSkipsTheProgressWindow() {
    QFile::remove(store::TemplatePath(programDir()));
    m_platform->files.fileNames.enqueue(writeUpdate(
        {Row{QStringLiteral("Numerology"), QStringLiteral("One"), QStringLiteral("https://n.test/1")}}));
    // The one row is refused because the template needed for a new dictionary is gone.
    QCOMPARE(run()->refused(), 1);
    // Nothing was merged, so no progress window opens at all.
    QCOMPARE(m_progressShown, 0);
    const auto &shown = m_platform->messages.shown.at(0);
    QCOMPARE(shown.style, platform::Critical);
    // The message opens by saying the program was not updated, names clone.dll, and has no restart
    // line.
    QVERIFY2(shown.text.startsWith(QLatin1String("Augurdex was not updated")), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(QLatin1String("clone.dll")), qPrintable(shown.text));
    QVERIFY2(!shown.text.contains(QLatin1String("Please Restart")), qPrintable(shown.text));
    QCOMPARE(m_window->focusWidget(), m_keywordBox);
    QTRY_VERIFY(m_keywordBox->hasFocus());
}

void TestUpdateCommand::unreadableFileIsNamed() {
    // A text file holding only a comma-separated header line, picked as the update.
    const QString file = dir() + QStringLiteral("/notes.txt");
    QFile text(file);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("names,Key,Link\n");
    text.close();
    m_platform->files.fileNames.enqueue(file);
    // It yields UnreadableUpdateFile and not NothingToUpdate, which an empty update file gives.
    QCOMPARE(run()->status, update::MergeStatus::UnreadableUpdateFile);
    QCOMPARE(m_progressShown, 0);
    QCOMPARE(m_platform->messages.shown.size(), 1);
    const auto &shown = m_platform->messages.shown.at(0);
    QCOMPARE(shown.style, platform::Critical);
    // The message opens with the file's base name in quotes and also carries its full path.
    QVERIFY2(shown.text.startsWith(QLatin1String("\"notes.txt\" cannot be read as an update file.")),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains(file), qPrintable(shown.text));
    QVERIFY(shown.text != QLatin1String("There is nothing to Update"));
    QCOMPARE(m_window->focusWidget(), m_keywordBox);
    QTRY_VERIFY(m_keywordBox->hasFocus());
}

void TestUpdateCommand::missingCatalogueIsNoSuccess() {
    // With the catalogue removed, the row still goes into the existing Tarot dictionary file.
    QFile::remove(store::CataloguePath(programDir()));
    m_platform->files.fileNames.enqueue(writeUpdate(
        {Row{QStringLiteral("Tarot"), QStringLiteral("The Star"), QStringLiteral("https://t.test/star")}}));
    const auto result = run();
    QCOMPARE(result->added, 1);
    QCOMPARE(result->refused(), 0);
    QCOMPARE(m_progressShown, 1);
    const QString text = m_platform->messages.shown.at(0).text;
    // The row was merged, yet the message is not the success text and says the catalogue cannot be
    // opened.
    QVERIFY2(text != kSuccess, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("The dictionary catalogue cannot be opened")), qPrintable(text));
}

// While another merge (augurdex-dict, another window) holds the folder, the window keeps
// handling its events, then tells the user that nothing was merged.
void TestUpdateCommand::anotherMergeHoldsTheFolder() {
    // Crystals is not catalogued, so a merge would create a new dictionary file, which the check
    // below must not find.
    m_platform->files.fileNames.enqueue(writeUpdate(
        {Row{QStringLiteral("Crystals"), QStringLiteral("Jade"), QStringLiteral("https://c.test/jade")}}));
    const QString tarot = store::DictionaryPath(programDir(), QStringLiteral("Tarot"));
    const auto tarotBefore = fixtures::readRows(tarot);
    // A zero timeout takes the lock only if it is free at once; the test itself holds it for the
    // first run.
    update::FolderLock::Outcome held =
        update::FolderLock::acquire(programDir(), std::chrono::milliseconds(0));
    // If the lock was not taken, the error it reports is printed.
    QVERIFY2(held.lock.isHeld(), qPrintable(held.error));
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    // Counts passes of the event loop while RunUpdateCommand waits, showing the wait does not
    // block the window.
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start();
    // The last argument is how long the command waits for the lock; 200 ms lets the test finish
    // quickly while the lock stays held.
    const auto result = update::RunUpdateCommand(m_platform->platform(), programDir(), m_window.get(),
                                                 m_keywordBox, std::chrono::milliseconds(200));
    ticker.stop();
    QCOMPARE(result->status, update::MergeStatus::FolderBusy);
    QVERIFY(ticks > 0); // the event loop ran during the wait
    QCOMPARE(m_progressShown, 0);
    QCOMPARE(m_platform->messages.shown.size(), 1);
    const auto &shown = m_platform->messages.shown.at(0);
    QCOMPARE(shown.style, platform::Critical);
    QVERIFY2(shown.text.startsWith(QLatin1String("Another update is being merged")), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(QLatin1String("Nothing was changed")), qPrintable(shown.text));
    // Neither the new Crystals dictionary nor a change to Tarot was written while the folder was
    // busy.
    QVERIFY(!QFileInfo::exists(store::DictionaryPath(programDir(), QStringLiteral("Crystals"))));
    QCOMPARE(fixtures::readRows(tarot), tarotBefore);
    QCOMPARE(m_window->focusWidget(), m_keywordBox);

    // Once released, the same update.upd, still on disk, merges normally.
    held.lock.release();
    m_platform->files.fileNames.enqueue(dir() + QStringLiteral("/update.upd"));
    QCOMPARE(run()->added, 1);
    // Index 1, because the FolderBusy message is still the first entry of shown.
    QCOMPARE(m_platform->messages.shown.at(1).text, kSuccess);
}

QTEST_MAIN(TestUpdateCommand)
#include "tst_updatecommand.moc"
