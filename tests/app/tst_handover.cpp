// SPDX-License-Identifier: GPL-3.0-or-later
// Look-up from anywhere, between two real processes of the built program: a later copy hands its
// term, or its wish to be raised, to the copy that runs, which raises its window and displays the
// term; requests that break the rules are refused; a socket left by a copy that crashed is
// replaced. The copies run offscreen on dictionaries made in a temporary folder, with a home and
// a runtime folder of their own, and say what they do in their debug log, which the test reads.
#include "fixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

const QString Program = QStringLiteral(AUGURDEX_BUILD_PROGRAM);
// Generous: the web engine starts in each copy, on a machine that may be busy.
constexpr int kWaitMs = 120000;

const QString Listening = QStringLiteral("Listening for other copies at");
const QString Raised = QStringLiteral("Raised the main window");
const QString Refused = QStringLiteral("Refused a request from another copy");

// One copy of the program, started by the test and ended by it.
class Copy {
public:
    Copy(const QProcessEnvironment &env, const QStringList &arguments) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(Program, arguments);
    }
    ~Copy() { kill(); }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    QString log() {
        m_log += m_process.readAll();
        return QString::fromUtf8(m_log);
    }
    // Waits until the log holds `line` `times` times.
    bool waitFor(const QString &line, int times = 1) {
        const QDeadlineTimer deadline(kWaitMs);
        while (log().count(line) < times) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return log().count(line) >= times;
            m_process.waitForReadyRead(200);
        }
        return true;
    }
    bool finished(int &status) {
        if (!m_process.waitForFinished(kWaitMs))
            return false;
        log();
        status = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        return true;
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // A crash: the process ends at once, leaving its socket file behind.
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

QByteArray request(char kind, const QByteArray &term) {
    char length[4];
    qToBigEndian(quint32(term.size()), length);
    return QByteArrayLiteral("AGX1") + kind + QByteArray(length, 4) + term;
}

} // namespace

class TestHandOver final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void handsTheTermOver_data();
    void handsTheTermOver();
    void plainSecondStartRaisesAndSays();
    void refusesBadRequests_data();
    void refusesBadRequests();
    void replacesTheSocketOfACrashedCopy();

private:
    QProcessEnvironment environment(const QString &runtime) const;
    QString socketIn(const QString &runtime) const;

    QTemporaryDir m_root;
    QString m_dictionaries;
    QString m_runtime;
    std::unique_ptr<Copy> m_first;
};

QProcessEnvironment TestHandOver::environment(const QString &runtime) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("home/data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("home/config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("home/cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral(
                   "augurdex.shell.debug=true;augurdex.mainwindow.debug=true;augurdex.desktop.debug=true"));
    return env;
}

QString TestHandOver::socketIn(const QString &runtime) const {
    const QStringList sockets = QDir(runtime).entryList({QStringLiteral("*.socket")}, QDir::System);
    return sockets.size() == 1 ? QDir(runtime).filePath(sockets.first()) : QString();
}

void TestHandOver::initTestCase() {
    QVERIFY(m_root.isValid());
    QDir root(m_root.path());
    QVERIFY(root.mkpath(QStringLiteral("home")));
    QVERIFY(root.mkpath(QStringLiteral("dictionaries")));
    m_dictionaries = root.filePath(QStringLiteral("dictionaries"));
    fixtures::writeCatalogue(m_dictionaries, {QStringLiteral("Tarot"), QStringLiteral("Runes")});
    fixtures::writeDictionary(
        m_dictionaries, QStringLiteral("Tarot"),
        {QStringLiteral("Tarot"), QStringLiteral("Ophiuchus"), QStringLiteral("Major Arcana")});
    fixtures::writeDictionary(m_dictionaries, QStringLiteral("Runes"), {QStringLiteral("Hagalaz")});
    fixtures::writeTemplate(m_dictionaries);
    // The runtime folder as the desktop makes it: the user's alone.
    QVERIFY(QDir().mkdir(root.filePath(QStringLiteral("run")),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_runtime = root.filePath(QStringLiteral("run"));

    m_first = std::make_unique<Copy>(environment(m_runtime), QStringList{"--dictionaries", m_dictionaries});
    QVERIFY2(m_first->waitFor(Listening), qPrintable(m_first->log()));
}

void TestHandOver::cleanupTestCase() {
    m_first.reset();
}

void TestHandOver::handsTheTermOver_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines"); // what the running copy then logs, in order

    QTest::newRow("a misspelled term")
        << QStringList{"Ophiucus"} << QStringList{"Looked up Ophiucus", "Suggested for Ophiucus : Ophiuchus"};
    QTest::newRow("--lookup, a key") << QStringList{"--lookup", "TAROT"}
                                     << QStringList{"Looked up TAROT",
                                                    "the entry view shows https://example.test/tarot/Tarot"};
    QTest::newRow("the words of one term")
        << QStringList{"major", "arcana"}
        << QStringList{"Looked up major arcana",
                       "the entry view shows https://example.test/tarot/Major Arcana"};
    QTest::newRow("--selection with nothing selected") << QStringList{"--selection"} << QStringList{};
}

// The later copy ends at once with status 0, without a message (which would wait for a click),
// and the running copy comes to the front and displays the term.
void TestHandOver::handsTheTermOver() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    QVERIFY(m_first->running());
    const int raisedBefore = m_first->log().count(Raised);
    const qsizetype logBefore = m_first->log().size();

    Copy later(environment(m_runtime), QStringList{"--dictionaries", m_dictionaries} + arguments);
    int status = -1;
    QVERIFY2(later.finished(status), "the later copy did not end: it showed a message or a window");
    QVERIFY2(later.log().contains("The running copy took the request"), qPrintable(later.log()));
    QCOMPARE(status, 0);

    QVERIFY2(m_first->waitFor(Raised, raisedBefore + 1), qPrintable(m_first->log()));
    qsizetype at = logBefore;
    for (const QString &line : lines) {
        QVERIFY2(m_first->waitFor(line, m_first->log().left(logBefore).count(line) + 1),
                 qPrintable(m_first->log().mid(logBefore)));
        const qsizetype found = m_first->log().indexOf(line, at);
        QVERIFY2(found >= at, qPrintable(line));
        at = found;
    }
}

// A plain second start raises the running copy and still says "Application is already running":
// it waits for that message to be closed, where a hand-over would have ended it.
void TestHandOver::plainSecondStartRaisesAndSays() {
    const int raisedBefore = m_first->log().count(Raised);
    const int lookedUpBefore = m_first->log().count(QStringLiteral("Looked up"));
    Copy later(environment(m_runtime), {"--dictionaries", m_dictionaries});
    QVERIFY2(m_first->waitFor(Raised, raisedBefore + 1), qPrintable(m_first->log()));
    QVERIFY2(later.waitFor(QStringLiteral("The running copy took the request")), qPrintable(later.log()));
    QVERIFY2(later.running(), qPrintable(later.log()));
    later.kill();
    QCOMPARE(m_first->log().count(QStringLiteral("Looked up")), lookedUpBefore);
}

void TestHandOver::refusesBadRequests_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("longer than 1000 characters") << request('L', QByteArray(1001, 'a'));
    QTest::newRow("invalid UTF-8") << request('L', "Tar\xc3\x28ot");
    QTest::newRow("a control character") << request('L', "Tar\x1bot");
    QTest::newRow("NUL") << request('L', QByteArray("Tar\0ot", 6));
    QTest::newRow("not a request") << QByteArray("GET / HTTP/1.0\r\n\r\n");
}

// Straight to the running copy's socket: each bad request gets "N" and changes nothing, and the
// copy takes a good one afterwards.
void TestHandOver::refusesBadRequests() {
    QFETCH(QByteArray, bytes);
    const QString path = socketIn(m_runtime);
    QVERIFY(!path.isEmpty());
    const int refusedBefore = m_first->log().count(Refused);
    const int lookedUpBefore = m_first->log().count(QStringLiteral("Looked up"));

    QLocalSocket socket;
    socket.connectToServer(path);
    QVERIFY(socket.waitForConnected(kWaitMs));
    socket.write(bytes);
    QVERIFY(socket.waitForBytesWritten(kWaitMs));
    QVERIFY(socket.waitForReadyRead(kWaitMs));
    QCOMPARE(socket.read(1), QByteArray("N"));
    QVERIFY2(m_first->waitFor(Refused, refusedBefore + 1), qPrintable(m_first->log()));

    QLocalSocket good;
    good.connectToServer(path);
    QVERIFY(good.waitForConnected(kWaitMs));
    good.write(request('L', "Hagalaz"));
    QVERIFY(good.waitForReadyRead(kWaitMs));
    QCOMPARE(good.read(1), QByteArray("K"));
    QVERIFY2(m_first->waitFor(QStringLiteral("Looked up"), lookedUpBefore + 1), qPrintable(m_first->log()));
    QCOMPARE(m_first->log().count(QStringLiteral("Looked up")), lookedUpBefore + 1);
}

// A copy killed outright leaves its socket; the next start replaces it and serves the next copy.
void TestHandOver::replacesTheSocketOfACrashedCopy() {
    QDir root(m_root.path());
    QVERIFY(QDir().mkdir(root.filePath(QStringLiteral("run2")),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString runtime = root.filePath(QStringLiteral("run2"));
    {
        Copy crashed(environment(runtime), {"--dictionaries", m_dictionaries});
        QVERIFY2(crashed.waitFor(Listening), qPrintable(crashed.log()));
        crashed.kill();
    }
    QVERIFY(!socketIn(runtime).isEmpty());

    Copy next(environment(runtime), {"--dictionaries", m_dictionaries, "Hagalas"});
    QVERIFY2(next.waitFor(QStringLiteral("Replacing the socket a copy that ended left")),
             qPrintable(next.log()));
    QVERIFY2(next.waitFor(Listening), qPrintable(next.log()));
    // Its own term, once its lists are read.
    QVERIFY2(next.waitFor(QStringLiteral("Suggested for Hagalas : Hagalaz")), qPrintable(next.log()));

    Copy later(environment(runtime), {"--dictionaries", m_dictionaries, "--lookup", "Tarot"});
    int status = -1;
    QVERIFY(later.finished(status));
    QCOMPARE(status, 0);
    QVERIFY2(next.waitFor(QStringLiteral("the entry view shows https://example.test/tarot/Tarot")),
             qPrintable(next.log()));
}

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
