// SPDX-License-Identifier: GPL-3.0-or-later
// The command runner without a window: jobs in order on one worker thread, jobs given while a
// handler waits, a job given by a result being applied, stopping, and a read that will not stop.
// The read watch: a stop fails every later file at once.
#include "fixtures.h"

#include "lookup/commandrunner.h"
#include "lookup/lookup.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

using lookup::CommandRunner;

namespace {

// A job that notes its turn, its read (and the thread that ran it) and its applying.
CommandRunner::Job noting(QStringList &journal, const QString &name, QThread **readOn = nullptr,
                          std::function<void()> duringApply = {}) {
    return [&journal, name, readOn, duringApply] {
        journal << "turn " + name;
        return CommandRunner::Work{[readOn](lookup::KeyCache &) {
                                       if (readOn)
                                           *readOn = QThread::currentThread();
                                   },
                                   [&journal, name, duringApply] {
                                       journal << "apply " + name;
                                       if (duringApply)
                                           duringApply();
                                       journal << "applied " + name;
                                   }};
    };
}

// A job whose read waits until `release` is set; the read ignores any stop.
CommandRunner::Job held(QStringList &journal, const QString &name, std::atomic<bool> &release,
                        std::atomic<bool> &reading) {
    return [&journal, name, &release, &reading] {
        journal << "turn " + name;
        return CommandRunner::Work{[&release, &reading](lookup::KeyCache &) {
                                       reading = true;
                                       while (!release)
                                           QThread::msleep(5);
                                   },
                                   [&journal, name] { journal << "apply " + name; }};
    };
}

} // namespace

class TestCommandRunner final : public QObject {
    Q_OBJECT

private slots:
    void jobsRunInOrderOnOneWorkerThread();
    void jobsGivenDuringAWaitQueueBehindIt();
    void aJobGivenByApplyingRunsBeforeTheRestOfIt();
    void aJobWithoutReadingRunsInItsTurn();
    void stopDropsQueuedJobsAndLaterResults();
    void aReadThatWillNotStopIsNotWaitedForForever();
    void stoppedWatchFailsEveryLaterFile();
    void waitEndsWhenTheApplicationQuits();
};

void TestCommandRunner::jobsRunInOrderOnOneWorkerThread() {
    CommandRunner runner;
    QStringList journal;
    QVector<QThread *> threads(20, nullptr);
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        runner.post(noting(journal, QString::number(i), &threads[i]));
        expected << "turn " + QString::number(i) << "apply " + QString::number(i)
                 << "applied " + QString::number(i);
    }
    QVERIFY(runner.waitUntilIdle());
    QVERIFY(runner.isIdle());
    QCOMPARE(journal, expected);
    QVERIFY(threads.first() && threads.first() != QThread::currentThread());
    QCOMPARE(threads.count(threads.first()), threads.size());
}

// The handler that waits sees the jobs given meanwhile through; they only queue.
void TestCommandRunner::jobsGivenDuringAWaitQueueBehindIt() {
    CommandRunner runner;
    QStringList journal;
    std::atomic<bool> release{false};
    std::atomic<bool> reading{false};
    QTimer::singleShot(0, &runner, [&] {
        QVERIFY(runner.isOnStack());
        QVERIFY(runner.run(noting(journal, "B")));
        QVERIFY(runner.run(noting(journal, "C")));
        journal << "given B and C";
        QTimer::singleShot(50, &runner, [&] { release = true; });
    });
    QSignalSpy busy(&runner, &CommandRunner::busyChanged);
    QVERIFY(runner.run(held(journal, "A", release, reading)));
    QCOMPARE(journal, (QStringList{"turn A", "given B and C", "apply A", "turn B", "apply B", "applied B",
                                   "turn C", "apply C", "applied C"}));
    QVERIFY(runner.isIdle());
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
}

// As a direct call would: the keyword box changed by a result runs its own command before the
// rest of the result is applied, and ahead of the jobs already queued.
void TestCommandRunner::aJobGivenByApplyingRunsBeforeTheRestOfIt() {
    CommandRunner runner;
    QStringList journal;
    runner.post(noting(journal, "A", nullptr, [&] { QVERIFY(runner.run(noting(journal, "inner"))); }));
    runner.post(noting(journal, "B"));
    QVERIFY(runner.waitUntilIdle());
    QCOMPARE(journal, (QStringList{"turn A", "apply A", "turn inner", "apply inner", "applied inner",
                                   "applied A", "turn B", "apply B", "applied B"}));
}

void TestCommandRunner::aJobWithoutReadingRunsInItsTurn() {
    CommandRunner runner;
    QStringList journal;
    runner.post(noting(journal, "A"));
    QVERIFY(runner.run([&] {
        journal << "turn update";
        return CommandRunner::Work{{}, [&] {
                                       journal << "update";
                                       // What it gives rise to queues behind it.
                                       QVERIFY(runner.run(noting(journal, "after")));
                                       journal << "updated";
                                   }};
    }));
    QCOMPARE(journal, (QStringList{"turn A", "apply A", "applied A", "turn update", "update", "updated",
                                   "turn after", "apply after", "applied after"}));
}

void TestCommandRunner::stopDropsQueuedJobsAndLaterResults() {
    QStringList journal;
    std::atomic<bool> release{false};
    std::atomic<bool> reading{false};
    {
        CommandRunner runner;
        runner.post(held(journal, "A", release, reading));
        runner.post(noting(journal, "B"));
        QTRY_VERIFY(reading);
        runner.stop();
        QVERIFY(runner.isStopped());
        release = true;
        QTest::qWait(50);
        QVERIFY(!runner.waitUntilIdle());
        QVERIFY(!runner.run(noting(journal, "C")));
    }
    QCOMPARE(journal, QStringList{"turn A"});
}

// A read the watch cannot stop (here one that ignores it): destruction gives up after a while
// rather than waiting forever, or ending the program with a thread still running.
void TestCommandRunner::aReadThatWillNotStopIsNotWaitedForForever() {
    QStringList journal;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto reading = std::make_shared<std::atomic<bool>>(false);
    {
        CommandRunner runner;
        runner.post([release, reading] {
            return CommandRunner::Work{[release, reading](lookup::KeyCache &) {
                                           *reading = true;
                                           while (!*release)
                                               QThread::msleep(5);
                                       },
                                       [] { QFAIL("a result after the runner was gone"); }};
        });
        QTRY_VERIFY(*reading);
    }
    *release = true;
    QTest::qWait(100);
}

void TestCommandRunner::stoppedWatchFailsEveryLaterFile() {
    QTemporaryDir dir;
    fixtures::writeCatalogue(dir.path(), {QString("Tarot")});
    fixtures::writeDictionary(dir.path(), "Tarot", {"The Fool", "Star"});
    lookup::ReadWatch watch;
    lookup::ReadWatch::setCurrent(&watch);
    lookup::KeyList keys;
    lookup::AppendKeys(dir.path(), "Tarot", keys);
    QCOMPARE(keys.toStringList(), (QStringList{"The Fool", "Star"}));
    QCOMPARE(watch.file(), QString());
    QCOMPARE(lookup::ReadCatalogue(dir.path()).names, QStringList{"Tarot"});

    watch.requestStop();
    try {
        lookup::AppendKeys(dir.path(), "Tarot", keys);
        QFAIL("a file was read after the stop");
    } catch (const store::StoreError &error) {
        QCOMPARE(error.file(), store::DictionaryPath(dir.path(), "Tarot"));
        QCOMPARE(error.reason(), QString("the read was stopped"));
    }
    const lookup::Catalogue catalogue = lookup::ReadCatalogue(dir.path());
    QVERIFY(catalogue.names.isEmpty());
    lookup::ReadWatch::setCurrent(nullptr);
    QCOMPARE(keys.size(), 2);
}

// The application's loop ends every wait running inside it; the queue is left as it is.
void TestCommandRunner::waitEndsWhenTheApplicationQuits() {
    CommandRunner runner;
    QStringList journal;
    std::atomic<bool> release{false};
    std::atomic<bool> reading{false};
    std::optional<bool> waited;
    QTimer::singleShot(0, &runner, [&] {
        QTimer::singleShot(0, &runner, [] { QCoreApplication::quit(); });
        waited = runner.run(held(journal, "A", release, reading));
    });
    QCoreApplication::exec();
    QCOMPARE(waited, std::optional<bool>(false));
    QCOMPARE(journal, QStringList{"turn A"});
    release = true;
}

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
