// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the built program: what ends the run before any window, with which status
// and which first line, in an environment the test sets from scratch.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The path of the built program, given at build time by the AUGURDEX_BUILD_PROGRAM macro.
const QString Program = QStringLiteral(AUGURDEX_BUILD_PROGRAM);

// The first line of standard error for every start that would need a window but finds no display.
const QString NoDisplay =
    QStringLiteral("augurdex: no display found; start it from a desktop session, or under xvfb-run");
// The first line of standard error when the program stops because it runs as root.
const QString AsRoot = QStringLiteral(
    "augurdex: not started as root: the web engine's sandbox cannot run as root; start it as your own "
    "user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the sandbox");

// Effective user id 0 counts as root; elsewhere it is always false, so the rows marked as
// root-only are skipped there.
bool runningAsRoot() {
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// Only the text before the first newline; empty output gives an empty string, which matches the
// rows that expect nothing on standard error.
QString firstLine(const QByteArray &bytes) {
    return QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0);
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void endsBeforeTheWindow_data();
    void endsBeforeTheWindow();
};

void TestCommandLine::endsBeforeTheWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE, over one with no display at all
    QTest::addColumn<bool>("onlyAsRoot");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // how standard output starts
    QTest::addColumn<QString>("err"); // the first line of standard error

    // An offscreen platform and the sandbox switched off: with these, neither a missing display
    // nor running as root can end the run, so only the command line error can.
    const QStringList offscreen{"QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_DISABLE_SANDBOX=1"};
    // Shared by both dash forms, so a single-dash word must be read as an option, not as a term.
    const QString unknown = QStringLiteral("augurdex: Unknown option 'bogus'.");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << offscreen << false << 2 << "" << unknown;
    QTest::newRow("unknown single-dash word")
        << QStringList{"-bogus"} << offscreen << false << 2 << "" << unknown;
    QTest::newRow("unknown option beside --version")
        << QStringList{"--version", "--bogus"} << offscreen << false << 2 << "" << unknown;
    // With no display at all the status is still 2: the command line is checked before the
    // display.
    QTest::newRow("unknown option without a display")
        << QStringList{"--bogus"} << QStringList() << false << 2 << "" << unknown;
    QTest::newRow("a term and --selection")
        << QStringList{"tarot", "--selection"} << offscreen << false << 2 << ""
        << "augurdex: one term at a time: TERM, --lookup TERM or --selection.";
    QTest::newRow("--lookup twice") << QStringList{"--lookup", "tarot", "--lookup", "runes"} << offscreen
                                    << false << 2 << ""
                                    << "augurdex: one term at a time: TERM, --lookup TERM or --selection.";
    QTest::newRow("--lookup without its term") << QStringList{"--lookup"} << offscreen << false << 2 << ""
                                               << "augurdex: Missing value after '--lookup'.";
    // A term of blanks and a tab counts as empty; the environment has no display, so this check
    // also comes before the display check.
    QTest::newRow("an empty term") << QStringList{" \t"} << QStringList() << false << 2 << ""
                                   << "augurdex: the term to look up is empty.";
    // One character over the limit: 1001 times "a".
    QTest::newRow("a term of 1001 characters")
        << QStringList{QString(1001, QLatin1Char('a'))} << QStringList() << false << 2 << ""
        << "augurdex: the term is longer than 1000 characters.";
    // A term is a start like any other: it needs a display.
    QTest::newRow("a term without a display")
        << QStringList{"tarot"} << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"} << false << 1 << ""
        << NoDisplay;
    QTest::newRow("--selection without a display")
        << QStringList{"--selection"} << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"} << false << 1 << ""
        << NoDisplay;
    // A Qt option that is missing its value gets the same error as the program's own options,
    // status 2.
    QTest::newRow("Qt's option without its value")
        << QStringList{"-platform"} << offscreen << false << 2 << ""
        << "augurdex: Missing value after '-platform'.";

    // Status 0 with no display: these end before the display check, and "out" holds only the start
    // of what they print.
    QTest::newRow("--version without a display")
        << QStringList{"--version"} << QStringList() << false << 0 << "Augurdex "
        << "";
    QTest::newRow("--help without a display")
        << QStringList{"--help"} << QStringList() << false << 0 << "Usage: augurdex "
        << "";
    QTest::newRow("--list-dictionaries without a display")
        << QStringList{"--list-dictionaries"} << QStringList() << false << 0 << "Dictionary folder: "
        << "";
    // Qt's options, with their values and in the -name=value form too, are taken and skipped
    // without an error.
    QTest::newRow("Qt's own options")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "-stylesheet=none.qss",
                       "-reverse",  "--version"}
        << QStringList() << false << 0 << "Augurdex "
        << "";
    // Everything after --webEngineArgs belongs to the web engine: neither "--bogus" nor "tarot"
    // leads to an error here.
    QTest::newRow("the web engine's arguments")
        << QStringList{"--version", "--webEngineArgs", "--bogus", "tarot"} << QStringList() << false << 0
        << "Augurdex "
        << "";

    // Status 1 for each start that needs a window but has no display to open it on.
    QTest::newRow("no display") << QStringList() << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"} << false << 1
                                << "" << NoDisplay;
    QTest::newRow("empty DISPLAY") << QStringList()
                                   << QStringList{"DISPLAY=", "QTWEBENGINE_DISABLE_SANDBOX=1"} << false << 1
                                   << "" << NoDisplay;
    // The platform given on the command line wins over QT_QPA_PLATFORM, and xcb needs an X display
    // that is not there.
    QTest::newRow("-platform xcb over an offscreen QT_QPA_PLATFORM")
        << QStringList{"-platform", "xcb"} << offscreen << false << 1 << "" << NoDisplay;
    // Only DISPLAY is set, and a Wayland platform does not count it as a display.
    QTest::newRow("wayland chosen, only an X display")
        << QStringList()
        << QStringList{"QT_QPA_PLATFORM=wayland", "DISPLAY=:99", "QTWEBENGINE_DISABLE_SANDBOX=1"} << false
        << 1 << "" << NoDisplay;

    // Not as root these would open the window: only the root check ends them.
    QTest::newRow("root") << QStringList() << QStringList{"QT_QPA_PLATFORM=offscreen"} << true << 1 << ""
                          << AsRoot;
    // Offscreen given as a command line option rather than in the environment still ends in the
    // root check.
    QTest::newRow("root, offscreen on the command line")
        << QStringList{"-platform", "offscreen"} << QStringList() << true << 1 << "" << AsRoot;
    // QTWEBENGINE_CHROMIUM_FLAGS is set, but only with a switch other than the sandbox one, so the
    // root check still applies.
    QTest::newRow("root, sandbox flag for another switch")
        << QStringList()
        << QStringList{"QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"} << true << 1
        << "" << AsRoot;
}

void TestCommandLine::endsBeforeTheWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, onlyAsRoot);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // A row marked as root-only would open the window when not run as root, so it is skipped
    // instead.
    if (onlyAsRoot && !runningAsRoot())
        QSKIP("the web engine refuses root only; these tests do not run as root");

    // A fresh home and XDG folders, so that the run reads no settings or data of the user running
    // the test.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables choose a display, a platform or the sandbox; they are removed so that each
    // row starts from none and adds only what it lists.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QTWEBENGINE_DISABLE_SANDBOX",
                             "QTWEBENGINE_CHROMIUM_FLAGS", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // Each "NAME=VALUE" is split at its first "=", and section(1) keeps the rest whole, so
    // "DISPLAY=" sets an empty value and a value that contains "=" is kept as it is.
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(Program, arguments);
    // Sixty seconds to end: a run still going then has reached its window. It is killed and waited
    // for before the test fails, so no process is left behind.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("the program did not end: it went on to its window");
    }

    // A crash fails here, before the exit code is compared.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(firstLine(errors), err);
    QCOMPARE(process.exitCode(), status);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // An empty "out" requires no standard output at all; otherwise the output only has to start
    // with it, and the whole output is printed when it does not.
    QVERIFY2(out.isEmpty() ? output.isEmpty() : output.startsWith(out), qPrintable(output));
    // A wrong command line also shows how a right one looks.
    if (status == 2)
        QVERIFY2(errors.contains("\nUsage: augurdex "), errors.constData());
}

// The test itself makes no widget, so it runs without a display; only the program it starts checks
// for one.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
