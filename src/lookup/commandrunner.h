// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the main window's reading of the dictionaries, at start and for every lookup command, on
// one long-lived worker thread, so that no file can hold the window: one job at a time, in the
// order given. The worker owns the key cache and is the only thread that reads through it.
//
// A job has two halves. When its turn comes (every job before it has been applied) its first
// half is called on the runner's thread and reads what it needs of the window, as it then is;
// the work it returns runs on the worker, and what that found is applied on the runner's thread
// again before the next job's turn. A handler that must not return before its command was applied
// runs the event loop meanwhile (run, waitUntilIdle), once the command has taken longer than a
// glance, so the window repaints, takes more commands (queued behind) and can be closed; stop()
// then ends the read in progress.

#include "lookup/keycache.h"
#include "lookup/readwatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

class QEventLoop;
class QThread;

namespace lookup {

class CommandRunner final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandRunner)
public:
    // `read` runs on the worker with its key cache; then `apply` runs on the runner's thread. A
    // job without `read` reads no file: its `apply` runs in its turn, and the jobs it gives rise
    // to queue behind it.
    struct Work {
        std::function<void(KeyCache &)> read;
        std::function<void()> apply;
    };
    // The first half of a job, called on the runner's thread when the job's turn comes.
    using Job = std::function<Work()>;

    // How long destruction waits for a read that was asked to stop before leaving the thread to
    // end on its own.
    static constexpr int kStopWaitMs = 3000;
    // How long a wait blocks for a result before it runs the event loop: too short for the user to
    // see, long enough for most commands.
    static constexpr int kQuietWaitMs = 100;

    explicit CommandRunner(QObject *parent = nullptr);
    ~CommandRunner() override;

    // Queues the job and returns.
    void post(Job job);
    // Queues the job and returns once it and every job before it have been applied (see
    // waitUntilIdle). A job given while a result is being applied, by that applying itself (the
    // keyword box changed by a command's result), runs at once instead, ahead of the queue, and
    // is applied before this returns, as if it had been called directly. Returns false when the
    // runner was stopped or the application quit meanwhile.
    bool run(Job job);
    // Runs the event loop until no job is queued or running. Returns at once, true, when another
    // wait further up the stack will see the queue through, or when a result is being applied
    // (its jobs follow once it is). Returns false when the runner was stopped or destroyed, or the
    // application quit, during the wait.
    bool waitUntilIdle();
    bool isIdle() const;
    // True while a wait runs the event loop or a result is being applied: the handlers that
    // called them are still on the stack, so the window must outlive them (see settled()).
    bool isOnStack() const { return m_waiting || m_applying > 0; }

    // For the window's status: how long the job on the worker has been running (-1 when none),
    // and the file it is reading (empty between files).
    qint64 busyMilliseconds() const;
    QString fileBeingRead() const;

    // Drops the queued jobs, asks the read in progress to stop and lets the worker end: later
    // results are not applied and later jobs are ignored. For a window that closes.
    void stop();
    bool isStopped() const { return m_stopped; }

    // The worker's key cache. On the runner's thread only while isIdle().
    KeyCache &keyCache();

signals:
    // A job was started after the runner had been idle, or the last one was applied.
    void busyChanged(bool busy);
    // The last wait or applying on the stack returned: isOnStack() is false again.
    void settled();

private:
    struct Shared;

    static void workerLoop(const std::shared_ptr<Shared> &shared);
    void startNext();
    quint64 dispatch(Work work);
    void finished(quint64 id, bool ok);
    // Applies a result; `inlineJobs`: the jobs the applying gives rise to run at once. False when
    // the runner did not survive it.
    bool applyNow(const std::function<void()> &apply, bool inlineJobs);
    // Runs the event loop until `done` holds; false as waitUntilIdle.
    bool spin(const std::function<bool()> &done);
    void wakeWaiters();
    void setBusy(bool busy);

    std::shared_ptr<Shared> m_shared;
    QThread *m_thread = nullptr;
    std::deque<Job> m_queue;
    std::function<void()> m_pendingApply; // the apply of the job on the worker
    quint64 m_nextId = 0;
    quint64 m_runningId = 0;
    quint64 m_appliedId = 0;
    bool m_running = false;
    int m_applying = 0;        // results being applied, on the stack
    bool m_inlineJobs = false; // a job given now comes from the applying itself
    bool m_waiting = false;
    bool m_busy = false;
    bool m_stopped = false;
    QVector<QEventLoop *> m_loops;
    QElapsedTimer m_jobClock;
};

} // namespace lookup
