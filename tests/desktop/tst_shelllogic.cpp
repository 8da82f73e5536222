// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's logic without windows: settings encoding, the update reminder against doubles and
// against the real settings store, the real seams that work without a person (single instance,
// routing table, random numbers, message box answers).

#include "desktop/realplatform.h"
#include "doubles.h"
#include "files.h"
#include "session/reminder.h"
#include "session/settingstext.h"

#include <QApplication>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace session;

using doubles::TestPlatform;

namespace {

using files::contentsOf;
using files::writeAll;

const QString Download = QStringLiteral("file:///program/pages/download-augurdex.html");
const QDate Today(2026, 7, 12);

// Turns a date into the form the reminder keeps in the store: first the reminder's own date text,
// then the settings encoding. This lets the data tables compare directly against stored values.
QString storedDate(const QDate &date) {
    return EncodeSettingText(ReminderDateText(date));
}

// The reminder's key is encoded just like its value. Tests look it up under this encoded name, and
// a lookup under the plain word finds nothing.
QString durationKey() {
    return EncodeSettingText(QStringLiteral("Duration"));
}

// Runs the reminder against the doubles of one TestPlatform. Each test can then read the settings,
// clock, messages and opened links from that same object afterwards.
void runReminder(TestPlatform &t) {
    CheckUpdateReminder(t.settings, t.clock, t.messages, t.urls, Download);
}

// Answers the next message box that opens with the given button.
void answerNextMessageBox(QMessageBox::StandardButton button, QString *title, QString *text,
                          QMessageBox::Icon *icon, QList<QMessageBox::StandardButton> *buttons,
                          Qt::TextInteractionFlags *interaction = nullptr) {
    // A zero-delay timer fires once an event loop runs, which includes the modal box's own loop.
    // So the caller must arm this before the call that shows the box, because that call blocks
    // until the box is closed.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // If the timer fires before a box is the active modal widget, it re-arms itself for the
        // next turn of the loop. It keeps retrying this way until a box appears.
        if (!box) {
            answerNextMessageBox(button, title, text, icon, buttons, interaction);
            return;
        }
        *title = box->windowTitle();
        *text = box->text();
        *icon = box->icon();
        // The interaction pointer defaults to nullptr, so the flags are only recorded when a
        // caller asks for them.
        if (interaction)
            *interaction = box->textInteractionFlags();
        // Records the standard code of every button in the box. messageBoxes later ORs these codes
        // to compare the whole set at once.
        for (QAbstractButton *b : box->buttons())
            buttons->append(box->standardButton(b));
        // Cancel stands for closing the box with Escape, because a yes/no box has no Cancel button
        // to click. messageBoxes expects this to read as No.
        if (button == QMessageBox::Cancel)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(button)->click();
    });
}

// What stands at a path, a link not followed: "file", "link", "folder", "pipe", "other" or "absent".
QString kindAt(const QString &path) {
    // Uses lstat rather than stat, so a symbolic link is reported as "link" and not as whatever it
    // points to. The guard tests rely on this to show that a link was left in place.
    struct stat info;
    // Any lstat failure reads as "absent", not only a missing path.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("absent");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("link");
    if (S_ISREG(info.st_mode))
        return QStringLiteral("file");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("pipe");
    return QStringLiteral("other");
}

// Permission bits of a path, a link not followed.
int modeOf(const QString &path) {
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    // A private folder then compares equal to 0700, and 01777 keeps its sticky bit. The -1
    // returned on failure matches no mode.
    return int(info.st_mode & 07777);
}

// Lists every entry, hidden and system ones included, but not "." and "..". An empty folder
// therefore gives an empty list, and any stray lock file shows up.
QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Sets or clears an environment variable for one test and puts the old value back after it.
class ScopedEnvironment {
public:
    // Records whether the variable was set as well as its value, because unset and set-to-empty
    // must be restored differently. Passing std::nullopt unsets the variable for the test.
    ScopedEnvironment(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Restoring in the destructor puts the variable back even when a failed QCOMPARE returns early
    // from the test.
    ~ScopedEnvironment() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copying is disabled because two copies would each restore the old value when destroyed.
    Q_DISABLE_COPY_MOVE(ScopedEnvironment)

private:
    // Keeps the caller's pointer, not a copy, so the name must outlive the object. All callers
    // here pass string literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestShellLogic final : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with a US English default locale, so locale-dependent date text such as
    // storedDate is the same on any machine. reminderInRealStore changes the locale and relies on
    // the next init to set it back.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // After the last test, the process default locale returns to the system's.
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void settingTextRoundTrip_data();
    void settingTextRoundTrip();
    void settingTextDropsWhatItCannotShift_data();
    void settingTextDropsWhatItCannotShift();

    void reminder_data();
    void reminder();
    void reminderYesOpensPageAfterWritingDate();
    void reminderStillOpensPageWhenDateCannotBeWritten();

    void reminderDateReadsBack_data();
    void reminderDateReadsBack();
    void reminderInRealStore_data();
    void reminderInRealStore();
    void realStoreKeepsEncodedText();

    void instanceGuardInOneProcess();
    void instanceGuardAcrossProcesses();
    void instanceGuardIgnoresStaleLockFile();
    void instanceGuardDoesNotFollowLockPath_data();
    void instanceGuardDoesNotFollowLockPath();
    void instanceGuardRefusesSharedFolder_data();
    void instanceGuardRefusesSharedFolder();
    void instanceGuardDefaultFolder_data();
    void instanceGuardDefaultFolder();

    void defaultRoute_data();
    void defaultRoute();

    void randomStaysBelowOne();
    void messageBoxes_data();
    void messageBoxes();
};

void TestShellLogic::settingTextRoundTrip_data() {
    QTest::addColumn<QString>("text");
    // Every code from 0 to 170 in order. Code 170 is the highest the encoding keeps, as the "170
    // kept, 171 lost" row shows.
    QString all;
    for (int code = 0; code <= 170; ++code)
        all.append(QChar(code));
    QTest::newRow("key name") << QStringLiteral("Duration");
    QTest::newRow("us date") << QStringLiteral("7/12/2026");
    QTest::newRow("german date") << QStringLiteral("12.07.2026");
    QTest::newRow("empty") << QString();
    QTest::newRow("codes 0 to 170") << all;
}

void TestShellLogic::settingTextRoundTrip() {
    QFETCH(QString, text);
    const QString encoded = EncodeSettingText(text);
    // For codes the encoding can shift, one character maps to one character, so the lengths must
    // match.
    QCOMPARE(encoded.size(), text.size());
    QCOMPARE(DecodeSettingText(encoded), text);
}

void TestShellLogic::settingTextDropsWhatItCannotShift_data() {
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("decoded");
    // The shift is 85: 'a' is 97, and 97 + 85 = 182.
    QTest::newRow("a is 182") << QStringLiteral("a") << QString(QChar(182)) << QStringLiteral("a");
    // 170 + 85 = 255 is the last code kept. 171 + 85 would pass 255, so that character is dropped
    // and a one-character encoding remains.
    QTest::newRow("170 kept, 171 lost")
        << QString(QChar(170)) + QChar(171) << QString(QChar(255)) << QString(QChar(170));
    // Letters above 170, such as é and ü, are dropped while the space stays. The expected encoding
    // is built from the text with those letters already removed.
    QTest::newRow("accented letters lost")
        << QStringLiteral("caf\u00e9 \u00fcber") << EncodeSettingText(QStringLiteral("caf ber"))
        << QStringLiteral("caf ber");
    // Characters beyond the single-byte range are dropped in the same way, leaving only the
    // letters around them.
    QTest::newRow("no single-byte code") << QStringLiteral("x\u65e5\u20acy")
                                         << EncodeSettingText(QStringLiteral("xy")) << QStringLiteral("xy");
}

void TestShellLogic::settingTextDropsWhatItCannotShift() {
    QFETCH(QString, plain);
    QFETCH(QString, encoded);
    QFETCH(QString, decoded);
    QCOMPARE(EncodeSettingText(plain), encoded);
    // A round trip loses exactly the dropped characters, so it yields decoded rather than plain.
    // In the extra check below, 'A' is 65 and 'B' is 66, both under 85, so both fall away and only
    // 'z' remains.
    QCOMPARE(DecodeSettingText(EncodeSettingText(plain)), decoded);
    // Decoding drops what would fall below code 0.
    QCOMPARE(DecodeSettingText(QStringLiteral("AB") + QChar(85 + 'z')), QStringLiteral("z"));
}

// Each row gives: whether the key exists, its encoded value, the queued answer, whether a box
// should show, the value expected afterwards, and the pages expected to open.
void TestShellLogic::reminder_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("stored"); // encoded value in the store
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QStringList>("opened");

    // The rows mark the threshold. At 14 days either side of today the reminder stays quiet and
    // keeps the old date. At 15 days either way it asks and writes today's date, whatever the
    // answer.
    const QString today = storedDate(Today);
    // With no value, or an empty one, there is nothing to compare against. So no box shows, and
    // today's date is written to start the count.
    QTest::newRow("absent") << false << QString() << int(platform::No) << false << today << QStringList();
    QTest::newRow("empty") << true << QString() << int(platform::No) << false << today << QStringList();
    QTest::newRow("14 days ago") << true << storedDate(Today.addDays(-14)) << int(platform::Yes) << false
                                 << storedDate(Today.addDays(-14)) << QStringList();
    QTest::newRow("14 days ahead") << true << storedDate(Today.addDays(14)) << int(platform::Yes) << false
                                   << storedDate(Today.addDays(14)) << QStringList();
    QTest::newRow("today") << true << today << int(platform::Yes) << false << today << QStringList();
    QTest::newRow("15 days ago, No") << true << storedDate(Today.addDays(-15)) << int(platform::No) << true
                                     << today << QStringList();
    QTest::newRow("15 days ago, Yes") << true << storedDate(Today.addDays(-15)) << int(platform::Yes) << true
                                      << today << QStringList{Download};
    QTest::newRow("15 days ahead, No")
        << true << storedDate(Today.addDays(15)) << int(platform::No) << true << today << QStringList();
    QTest::newRow("two years ago, Yes") << true << storedDate(Today.addYears(-2)) << int(platform::Yes)
                                        << true << today << QStringList{Download};
    // Text that is not a date, or names a day that cannot exist, is treated like a missing value:
    // no box is shown and the date is reset to today.
    QTest::newRow("unreadable") << true << EncodeSettingText(QStringLiteral("soon")) << int(platform::Yes)
                                << false << today << QStringList();
    QTest::newRow("impossible date") << true << EncodeSettingText(QStringLiteral("2/30/2026"))
                                     << int(platform::Yes) << false << today << QStringList();
}

void TestShellLogic::reminder() {
    QFETCH(bool, present);
    QFETCH(QString, stored);
    QFETCH(int, answer);
    QFETCH(bool, asks);
    QFETCH(QString, storedAfter);
    QFETCH(QStringList, opened);

    TestPlatform t;
    t.clock.date = Today;
    if (present)
        t.settings.values.insert({QStringLiteral("Settings"), durationKey()}, stored);
    // An answer is queued even in rows that expect no box; in those rows it is simply never taken.
    t.messages.answers.enqueue(platform::MessageAnswer(answer));

    runReminder(t);

    if (asks) {
        QCOMPARE(t.messages.shown.size(), 1);
        // Compared character for character, carriage return included; the real message boxes turn
        // "\r" into a line break, as messageBoxes shows.
        QCOMPARE(t.messages.shown[0].text, QStringLiteral("There maybe an update to this software available\r"
                                                          "Do you want to check for an update?"));
        QCOMPARE(t.messages.shown[0].style, platform::YesNoInformation);
    } else {
        QVERIFY(t.messages.shown.isEmpty());
    }
    QCOMPARE(t.settings.value(QStringLiteral("Settings"), durationKey()), storedAfter);
    QCOMPARE(t.settings.values.size(), 1); // only the encoded key, never the plain name
    QCOMPARE(t.urls.opened, opened);
}

void TestShellLogic::reminderYesOpensPageAfterWritingDate() {
    TestPlatform t;
    t.clock.date = Today;
    t.settings.values.insert({QStringLiteral("Settings"), durationKey()}, storedDate(Today.addDays(-30)));
    t.messages.answers.enqueue(platform::Yes);
    runReminder(t);
    // The journal proves the order of events: the box, then the date written, then the page
    // opened. The new date is therefore stored before the page is handed over.
    QCOMPARE(t.journal, (QStringList{
                            QStringLiteral("message:") + UpdateReminderText(),
                            QStringLiteral("setting:Settings/%1=%2").arg(durationKey(), storedDate(Today)),
                            QStringLiteral("open:") + Download,
                        }));

    // The next start, a day later, stays quiet.
    t.clock.date = Today.addDays(1);
    // One day after the date just written is well within 14 days, so the count of shown boxes
    // stays at one.
    runReminder(t);
    QCOMPARE(t.messages.shown.size(), 1);
}

void TestShellLogic::reminderStillOpensPageWhenDateCannotBeWritten() {
    TestPlatform t;
    t.clock.date = Today;
    t.settings.values.insert({QStringLiteral("Settings"), durationKey()}, storedDate(Today.addDays(-30)));
    // Writes to the settings double fail here, so the date cannot be saved after the Yes.
    t.settings.failWrites = true;
    t.messages.answers.enqueue(platform::Yes);
    runReminder(t);
    // The user asked for the page; a store that refuses the date does not take it away.
    QCOMPARE(t.urls.opened, QStringList{Download});
}

// Crosses six locales with four dates for 24 rows. The locales differ in date order, separators
// and digits. The years span two centuries, so a two-digit year would read back wrong.
void TestShellLogic::reminderDateReadsBack_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("date");
    const QList<QLocale> locales{
        QLocale(QLocale::English, QLocale::UnitedStates),  QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::Japanese, QLocale::Japan),
        QLocale(QLocale::Persian, QLocale::Iran),          QLocale(QLocale::Arabic, QLocale::Egypt)};
    const QList<QDate> dates{QDate(1999, 12, 31), QDate(2026, 7, 12), QDate(2049, 1, 2), QDate(2071, 11, 30)};
    for (const QLocale &locale : locales)
        for (const QDate &date : dates)
            QTest::addRow("%s %s", qPrintable(locale.name()), qPrintable(date.toString(Qt::ISODate)))
                << locale << date;
}

void TestShellLogic::reminderDateReadsBack() {
    QFETCH(QLocale, locale);
    QFETCH(QDate, date);
    const QString text = ReminderDateText(date, locale);
    // The full year must appear, either in ASCII digits or in the locale's own digits with any
    // group separator removed. A two-digit year fails this check.
    QVERIFY2(text.contains(QString::number(date.year())) ||
                 text.contains(locale.toString(date.year()).remove(locale.groupSeparator())),
             qPrintable(text));
    // It survives the settings encoding and reads back as the same date, never another century.
    QCOMPARE(DecodeSettingText(EncodeSettingText(text)), text);
    // Reading with the same locale must return the exact date that was written.
    QCOMPARE(ReadReminderDate(text, locale), date);
}

void TestShellLogic::reminderInRealStore_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expectedText");
    // en_US writes month/day/year and de_DE writes day.month.year, both with a four-digit year.
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("7/12/2026");
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("12.07.2026");
}

void TestShellLogic::reminderInRealStore() {
    QFETCH(QLocale, locale);
    QFETCH(QString, expectedText);
    // Changes the default locale for this test only; the next init restores US English.
    QLocale::setDefault(locale);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    doubles::FixedClock clock(Today);
    doubles::RecordingMessageBoxes messages;
    doubles::RecordingUrlOpener urls;
    {
        // This store goes out of scope at the end of the block, so the second store below is a new
        // object reading the file the first one left.
        desktop::QtSettingsStore store(folder.path());
        // With no stored date, the reminder only writes today's date and shows nothing.
        CheckUpdateReminder(store, clock, messages, urls, Download);
    }
    QVERIFY(messages.shown.isEmpty());

    // The file holds the encoded key and the encoded short date with its full year.
    desktop::QtSettingsStore store(folder.path());
    QVERIFY(QFile::exists(store.iniPath()));
    QCOMPARE(DecodeSettingText(store.value(QStringLiteral("Settings"), durationKey())), expectedText);

    // Fourteen days later is still inside the quiet span, so no box appears.
    clock.date = Today.addDays(14);
    CheckUpdateReminder(store, clock, messages, urls, Download);
    QVERIFY(messages.shown.isEmpty());

    // At fifteen days it asks. The queued Yes opens the page, and the stored date becomes the day
    // of that answer.
    clock.date = Today.addDays(15);
    messages.answers.enqueue(platform::Yes);
    CheckUpdateReminder(store, clock, messages, urls, Download);
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(urls.opened, QStringList{Download});
    QCOMPARE(ReadReminderDate(DecodeSettingText(store.value(QStringLiteral("Settings"), durationKey()))),
             Today.addDays(15));
}

void TestShellLogic::realStoreKeepsEncodedText() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString every;
    // Every code from 85 to 255, the range the encoding produces from codes 0 to 170.
    for (int code = 85; code <= 255; ++code)
        every.append(QChar(code));
    const QString key = EncodeSettingText(QStringLiteral("Duration"));
    {
        desktop::QtSettingsStore store(folder.path());
        QCOMPARE(store.value(QStringLiteral("Settings"), key), QString());
        // The write must succeed on a folder with no settings file yet.
        QVERIFY(store.setValue(QStringLiteral("Settings"), key, every));
    }
    desktop::QtSettingsStore again(folder.path());
    QCOMPARE(again.value(QStringLiteral("Settings"), key), every);
    // Only the encoded key was written, so the plain key name reads as empty.
    QCOMPARE(again.value(QStringLiteral("Settings"), QStringLiteral("Duration")), QString());
    // The folder variant puts its file directly inside the given folder.
    QCOMPARE(QFileInfo(again.iniPath()).dir(), QDir(folder.path()));
}

void TestShellLogic::instanceGuardInOneProcess() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A unique_ptr lets the first guard be destroyed mid-test, to show that releasing it frees the
    // lock.
    auto first = std::make_unique<desktop::LockFileInstanceGuard>(folder.path());
    QVERIFY(!first->anotherInstanceRunning());
    QVERIFY(!first->anotherInstanceRunning()); // asking again does not find itself

    // A second guard on the same folder in the same process sees the first guard's lock.
    desktop::LockFileInstanceGuard second(folder.path());
    QVERIFY(second.anotherInstanceRunning());

    // Destroying the first guard releases its lock, so the third guard finds no other instance.
    first.reset();
    desktop::LockFileInstanceGuard third(folder.path());
    QVERIFY(!third.anotherInstanceRunning());
}

namespace {
// Starts a copy of this program that claims the guard in `folder` and then waits to be killed.
bool startHolder(QProcess &child, const QString &folder) {
    // Runs this same test binary; main recognises --hold-instance and acts as the holder.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--hold-instance"), folder});
    child.start();
    if (!child.waitForStarted(60000))
        return false;
    QByteArray said;
    // Reads output until a whole line arrives, or until a minute passes with no output. A child
    // that exits without writing also ends the loop.
    while (!said.contains('\n') && child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    // Only "held" means the child took the guard; "busy" or no output counts as failure.
    return said.startsWith("held");
}
} // namespace

void TestShellLogic::instanceGuardAcrossProcesses() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess child;
    QVERIFY(startHolder(child, folder.path()));

    desktop::LockFileInstanceGuard mine(folder.path());
    QVERIFY(mine.anotherInstanceRunning());

    // The first copy crashes: its lock must not lock the user out.
    child.kill();
    // Waits until the killed child is gone before a new guard checks the lock.
    QVERIFY(child.waitForFinished(60000));
    desktop::LockFileInstanceGuard afterCrash(folder.path());
    QVERIFY(!afterCrash.anotherInstanceRunning());

    // And now the other way round: a copy started while this one holds the guard is refused.
    QProcess late;
    // The late copy finds the lock held by this process's afterCrash guard. It prints "busy" and
    // returns at once rather than sleeping.
    late.setProgram(QCoreApplication::applicationFilePath());
    late.setArguments({QStringLiteral("--hold-instance"), folder.path()});
    late.start();
    QVERIFY(late.waitForFinished(60000));
    QCOMPARE(late.readAllStandardOutput().trimmed(), QByteArray("busy"));
}

void TestShellLogic::instanceGuardIgnoresStaleLockFile() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Uses the same file name the guard uses, so the stale file sits exactly where the guard will
    // look.
    const QString path = QDir(folder.path()).filePath(desktop::LockFileInstanceGuard::lockFileName());
    // What a crashed copy leaves behind: the file with its process number, and no lock on it.
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // The test shows that the guard takes no notice of this content, only of whether the file is
    // locked.
    stale.write("999999999\nnot-running\n");
    stale.close();

    desktop::LockFileInstanceGuard guard(folder.path());
    QCOMPARE(guard.lockPath(), path);
    QVERIFY(!guard.anotherInstanceRunning());
    // The guard replaces the stale text with its own process number and a newline.
    QCOMPARE(contentsOf(path), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

void TestShellLogic::instanceGuardDoesNotFollowLockPath_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file outside") << "link";
    QTest::newRow("link to nothing outside") << "dangling link";
    QTest::newRow("hard link to a file outside") << "hard link";
    QTest::newRow("folder") << "folder";
    QTest::newRow("pipe") << "pipe";
}

// Each row puts something other than a plain file at the lock path before any guard runs.
void TestShellLogic::instanceGuardDoesNotFollowLockPath() {
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QTemporaryDir outside;
    QVERIFY(folder.isValid() && outside.isValid());
    const QString lock = QDir(folder.path()).filePath(desktop::LockFileInstanceGuard::lockFileName());
    const QString target = outside.filePath(QStringLiteral("precious"));
    const QString absent = outside.filePath(QStringLiteral("absent"));
    QVERIFY(writeAll(target, "precious\n"));
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(target, lock));
    } else if (kind == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(absent, lock));
    } else if (kind == QLatin1String("hard link")) {
        // A hard link looks like a regular file but shares its contents with the file outside.
        // Some file systems refuse hard links, so this row is skipped there.
        if (::link(QFile::encodeName(target).constData(), QFile::encodeName(lock).constData()) != 0)
            QSKIP("the temporary folder takes no hard links");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(lock));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    }
    // Remembered so the test can show afterwards that the guard left whatever stood at the path
    // unchanged.
    const QString before = kindAt(lock);

    desktop::LockFileInstanceGuard first(folder.path());
    QVERIFY(!first.anotherInstanceRunning());
    // Nothing could be locked, so a second copy runs as well rather than being kept out.
    desktop::LockFileInstanceGuard second(folder.path());
    QVERIFY(!second.anotherInstanceRunning());

    // The link, folder or pipe is still there. The outside file keeps its bytes, the dangling
    // link's target is never created, and nothing new appears outside.
    QCOMPARE(kindAt(lock), before);
    QCOMPARE(contentsOf(target), QByteArray("precious\n"));
    QCOMPARE(kindAt(absent), QStringLiteral("absent"));
    QCOMPARE(entriesOf(outside.path()), QStringList{QStringLiteral("precious")});
}

void TestShellLogic::instanceGuardRefusesSharedFolder_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("mode");
    // The rows cover folders that others can write to (including the sticky, world-writable kind),
    // a link to an otherwise private folder, and a private folder owned by another user.
    QTest::newRow("group can write") << "folder" << 0770;
    QTest::newRow("others can write") << "folder" << 0703;
    QTest::newRow("everyone can write, sticky") << "folder" << 01777;
    QTest::newRow("link to a private folder") << "link" << 0700;
    QTest::newRow("another user's") << "another user's" << 0700;
}

void TestShellLogic::instanceGuardRefusesSharedFolder() {
    QFETCH(QString, setup);
    QFETCH(int, mode);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(QStringLiteral("locks"));
    const QString privateFolder = base.filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkdir(privateFolder));
    // The private folder is set to 0700, so in the link row the only thing wrong is the link
    // itself.
    QCOMPARE(::chmod(QFile::encodeName(privateFolder).constData(), 0700), 0);
    if (setup == QLatin1String("link")) {
        QVERIFY(QFile::link(privateFolder, folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        // chmod is applied after mkdir so the umask cannot trim the bits the row asks for.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        if (setup == QLatin1String("another user's")) {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user takes root");
            // Handing the folder to another user's ids needs root; for any other user the row is
            // skipped earlier.
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
    }

    // Neither guard takes a lock in a refused folder, so both report no other instance.
    desktop::LockFileInstanceGuard first(folder);
    QVERIFY(!first.anotherInstanceRunning());
    desktop::LockFileInstanceGuard second(folder);
    QVERIFY(!second.anotherInstanceRunning());
    // Nothing is written in the refused folder, and nothing is written through the link into the
    // private folder.
    QCOMPARE(entriesOf(folder), QStringList());
    QCOMPARE(entriesOf(privateFolder), QStringList());
    QCOMPARE(kindAt(folder),
             setup == QLatin1String("link") ? QStringLiteral("link") : QStringLiteral("folder"));
}

void TestShellLogic::instanceGuardDefaultFolder_data() {
    QTest::addColumn<QString>("runtime");   // unset, private, readable, link, relative
    QTest::addColumn<QString>("temporary"); // what stands at <temp>/augurdex-<uid> beforehand
    QTest::addColumn<bool>("inRuntime");
    QTest::addColumn<bool>("locks");
    // In each row, inRuntime says whether XDG_RUNTIME_DIR wins over the fallback. locks says
    // whether a second guard is kept out.
    QTest::newRow("runtime folder") << "private"
                                    << "absent" << true << true;
    QTest::newRow("no runtime folder") << "unset"
                                       << "absent" << false << true;
    QTest::newRow("runtime folder others can read") << "readable"
                                                    << "absent" << false << true;
    QTest::newRow("runtime folder a link") << "link"
                                           << "absent" << false << true;
    QTest::newRow("runtime folder relative") << "relative"
                                             << "absent" << false << true;
    QTest::newRow("own temporary folder from before") << "unset"
                                                      << "private" << false << true;
    QTest::newRow("temporary folder everyone can write") << "unset"
                                                         << "world-writable" << false << false;
    QTest::newRow("temporary folder a link") << "unset"
                                             << "link" << false << false;
    QTest::newRow("temporary folder a file") << "unset"
                                             << "file" << false << false;
}

void TestShellLogic::instanceGuardDefaultFolder() {
    QFETCH(QString, runtime);
    QFETCH(QString, temporary);
    QFETCH(bool, inRuntime);
    QFETCH(bool, locks);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString runtimeFolder = base.filePath(QStringLiteral("run"));
    const QString linkedFolder = base.filePath(QStringLiteral("elsewhere"));
    const QString tempFolder = base.filePath(QStringLiteral("tmp"));
    // All three folders start private, so each row changes only the one thing it names.
    for (const QString &dir : {runtimeFolder, linkedFolder, tempFolder}) {
        QVERIFY(QDir().mkdir(dir));
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
    }
    // The fallback path the guard is expected to choose: under TMPDIR, named with the effective
    // user id.
    const QString fallback = tempFolder + QStringLiteral("/augurdex-") + QString::number(::geteuid());

    // By default XDG_RUNTIME_DIR points at the private run folder. Rows then unset it, open it to
    // 0755, point it at a link, or give a relative value.
    std::optional<QByteArray> runtimeValue = QFile::encodeName(runtimeFolder);
    if (runtime == QLatin1String("unset")) {
        runtimeValue.reset();
    } else if (runtime == QLatin1String("readable")) {
        QCOMPARE(::chmod(QFile::encodeName(runtimeFolder).constData(), 0755), 0);
    } else if (runtime == QLatin1String("link")) {
        runtimeValue = QFile::encodeName(base.filePath(QStringLiteral("run-link")));
        QVERIFY(QFile::link(runtimeFolder, QString::fromLocal8Bit(*runtimeValue)));
    } else if (runtime == QLatin1String("relative")) {
        runtimeValue = QByteArrayLiteral("run");
    }
    // Puts what the row names at the fallback path beforehand: a private folder from before, a
    // world-writable folder, a link, or a file belonging to someone else.
    if (temporary == QLatin1String("private")) {
        QVERIFY(QDir().mkdir(fallback));
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0700), 0);
    } else if (temporary == QLatin1String("world-writable")) {
        QVERIFY(QDir().mkdir(fallback));
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 01777), 0);
    } else if (temporary == QLatin1String("link")) {
        QVERIFY(QFile::link(linkedFolder, fallback));
    } else if (temporary == QLatin1String("file")) {
        QVERIFY(writeAll(fallback, "someone else's\n"));
    }
    const QString before = kindAt(fallback);
    // Set after all setup and before any guard is made. Both variables are restored in reverse
    // order when the test returns, even on failure.
    const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(tempFolder));
    const ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtimeValue);

    const QString expected = inRuntime ? runtimeFolder : fallback;
    // Guards built without a folder rely on defaultFolder, so its answer must match the lock path
    // below.
    QCOMPARE(desktop::LockFileInstanceGuard::defaultFolder(), expected);
    desktop::LockFileInstanceGuard first;
    QCOMPARE(first.lockPath(), expected + QLatin1Char('/') + desktop::LockFileInstanceGuard::lockFileName());
    QVERIFY(!first.anotherInstanceRunning());
    desktop::LockFileInstanceGuard second;
    // Only a folder the guard could use keeps the second copy out; in the refused rows both copies
    // run.
    QCOMPARE(second.anotherInstanceRunning(), locks);

    if (locks) {
        QCOMPARE(kindAt(expected), QStringLiteral("folder"));
        // Whether the guard made the folder or found it, the folder ends up private to the owner.
        QCOMPARE(modeOf(expected), 0700);
        QCOMPARE(kindAt(first.lockPath()), QStringLiteral("file"));
    } else {
        // Whatever stood there stays as it was, and holds no lock file.
        QCOMPARE(kindAt(fallback), before);
        // The linked folder stays empty, showing the guard did not write through a link at the
        // fallback path.
        QCOMPARE(entriesOf(linkedFolder), QStringList());
        if (before == QLatin1String("folder"))
            QCOMPARE(entriesOf(fallback), QStringList());
        else if (before == QLatin1String("file"))
            QCOMPARE(contentsOf(fallback), QByteArray("someone else's\n"));
    }
    // The user's own runtime folder is used only when it qualifies.
    if (!inRuntime)
        QCOMPARE(entriesOf(runtimeFolder), QStringList());
}

void TestShellLogic::defaultRoute_data() {
    QTest::addColumn<QString>("ipv4");
    QTest::addColumn<QString>("ipv6");
    QTest::addColumn<QStringList>("interfaces");
    QTest::addColumn<bool>("found");

    // The tables are laid out like the kernel's IPv4 and IPv6 route tables; this is the
    // tab-separated IPv4 header.
    const QString head = QStringLiteral(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");
    // v4Default holds a row with an all-zero destination and mask, plus a local-network row.
    // v4Local has only the local-network row.
    const QString v4Default =
        head + QStringLiteral("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                              "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    const QString v4Local =
        head + QStringLiteral("eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    // This is the same default row as in v4Default except for its flags field, and the rows expect
    // it not to count.
    const QString v4Down =
        head + QStringLiteral("eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n");
    // IPv6 rows write each address as 32 hex digits, separated by spaces.
    const QString zeros(32, QLatin1Char('0'));
    // An all-zero destination with prefix 00 on lo, which the rows expect not to count as a way
    // out.
    const QString v6Reject = zeros + QStringLiteral(" 00 ") + zeros + QStringLiteral(" 00 ") + zeros +
                             QStringLiteral(" ffffffff 00000001 00000000 00200200       lo\n");
    // A link-local route, then an all-zero default row with a gateway address, both on wlan0.
    const QString v6Default =
        QStringLiteral("fe800000000000000000000000000000 40 ") + zeros + QStringLiteral(" 00 ") + zeros +
        QStringLiteral(" 00000100 00000001 00000000 00000001    wlan0\n") + zeros + QStringLiteral(" 00 ") +
        zeros + QStringLiteral(" 00 ") + QStringLiteral("fe80000000000000021122fffe334455") +
        QStringLiteral(" 00000400 00000001 00000000 00450003    wlan0\n");

    QTest::newRow("ipv4 default") << v4Default << QString() << QStringList{QStringLiteral("eth0")} << true;
    // The default route is on eth0 but only wlan0 is listed, so it does not count.
    QTest::newRow("default on an unusable interface")
        << v4Default << QString() << QStringList{QStringLiteral("wlan0")} << false;
    QTest::newRow("local network only")
        << v4Local << QString() << QStringList{QStringLiteral("eth0")} << false;
    QTest::newRow("route down") << v4Down << QString() << QStringList{QStringLiteral("eth0")} << false;
    QTest::newRow("ipv6 reject route")
        << v4Local << v6Reject << QStringList{QStringLiteral("eth0"), QStringLiteral("lo")} << false;
    QTest::newRow("ipv6 default") << v4Local << v6Default << QStringList{QStringLiteral("wlan0")} << true;
    // Empty tables yield no route.
    QTest::newRow("nothing") << QString() << QString() << QStringList{QStringLiteral("eth0")} << false;
}

void TestShellLogic::defaultRoute() {
    QFETCH(QString, ipv4);
    QFETCH(QString, ipv6);
    QFETCH(QStringList, interfaces);
    QFETCH(bool, found);
    // interfaces lists the names the caller treats as usable; a default route counts only on one
    // of them.
    QCOMPARE(desktop::connection::hasDefaultRoute(ipv4, ipv6, interfaces), found);
}

void TestShellLogic::randomStaysBelowOne() {
    desktop::MersenneRandom random;
    // Seeded from the clock, so values differ between runs. The bounds below do not depend on the
    // seed: the chance that 100000 draws all stay at or above 0.01 is 0.99 to the power 100000,
    // which is vanishingly small.
    random.seedFromClock();
    double low = 1, high = 0;
    for (int n = 0; n < 100000; ++n) {
        const double r = random.next();
        // Each draw must lie in the half-open range from 0 to 1; 1 itself is excluded.
        QVERIFY(r >= 0.0 && r < 1.0);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    QVERIFY(low < 0.01 && high > 0.99);
}

void TestShellLogic::messageBoxes_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");

    // The button set a yes/no box must show, as ORed flags.
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("68 Yes") << int(platform::YesNoInformation) << int(QMessageBox::Yes) << int(platform::Yes)
                            << int(QMessageBox::Information) << yesNo;
    QTest::newRow("68 No") << int(platform::YesNoInformation) << int(QMessageBox::No) << int(platform::No)
                           << int(QMessageBox::Information) << yesNo;
    // Escape on a yes/no box must read as No, not as a third answer.
    QTest::newRow("68 Esc") << int(platform::YesNoInformation) << int(QMessageBox::Cancel)
                            << int(platform::No) << int(QMessageBox::Information) << yesNo;
    QTest::newRow("64") << int(platform::Information) << int(QMessageBox::Ok) << int(platform::Ok)
                        << int(QMessageBox::Information) << int(QMessageBox::Ok);
    QTest::newRow("16") << int(platform::Critical) << int(QMessageBox::Ok) << int(platform::Ok)
                        << int(QMessageBox::Critical) << int(QMessageBox::Ok);
}

void TestShellLogic::messageBoxes() {
    QFETCH(int, style);
    QFETCH(int, press);
    QFETCH(int, answer);
    QFETCH(int, icon);
    QFETCH(int, buttons);

    QString title, text;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> shownButtons;
    // Default-constructed with no flags, so the selectable-text check fails if the box never
    // filled it in.
    Qt::TextInteractionFlags interaction;
    // Armed before show, because show blocks until the box is answered.
    answerNextMessageBox(QMessageBox::StandardButton(press), &title, &text, &shownIcon, &shownButtons,
                         &interaction);
    desktop::RealMessageBoxes boxes;
    const auto result =
        boxes.show(nullptr, QStringLiteral("First line\rSecond <b>line</b>"), platform::MessageStyle(style));
    QCOMPARE(int(result), answer);
    QCOMPARE(title, QStringLiteral("Augurdex"));
    QCOMPARE(text, QStringLiteral("First line\nSecond <b>line</b>"));
    QCOMPARE(int(shownIcon), icon);
    // A name or an address in a message can be copied.
    QVERIFY(interaction.testFlag(Qt::TextSelectableByMouse));
    // ORing the recorded buttons ignores their order, while any extra button changes the result.
    int shown = 0;
    for (auto b : shownButtons)
        shown |= b;
    QCOMPARE(shown, buttons);
}

int main(int argc, char *argv[]) {
    // Only this exact form, the flag plus a folder, runs as the holder; any other command line
    // runs the tests.
    if (argc == 3 && qstrcmp(argv[1], "--hold-instance") == 0) {
        // The helper copy of instanceGuardAcrossProcesses.
        QCoreApplication app(argc, argv);
        desktop::LockFileInstanceGuard guard(QString::fromLocal8Bit(argv[2]));
        const bool busy = guard.anotherInstanceRunning();
        std::fputs(busy ? "busy\n" : "held\n", stdout);
        // The output goes to a pipe, so it is flushed at once; startHolder blocks until this line
        // arrives.
        std::fflush(stdout);
        if (!busy)
            QThread::sleep(300);
        return 0;
    }
    // A full QApplication is needed because messageBoxes opens real message boxes.
    QApplication app(argc, argv);
    TestShellLogic test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shelllogic.moc"
