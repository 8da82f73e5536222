// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandrunner.h"

#include "lookup/log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace lookup {

namespace {

// The exit code with which the runner ends its own waits; any other comes from the application
// quitting.
constexpr int kWoken = 1;

} // namespace

// What the worker shares with the runner, kept alive by the worker as long as it runs: a runner
// that could not wait for its worker leaves it with everything it touches.
struct CommandRunner::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::function<void(KeyCache &)> read; // the job handed over, while `pending`
    quint64 id = 0;
    quint64 doneId = 0; // the last job read; its result is posted to the runner
    bool pending = false;
    bool quit = false;
    CommandRunner *receiver = nullptr; // null once the runner is gone
    ReadWatch watch;
    KeyCache cache;
};

CommandRunner::CommandRunner(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>()) {
    m_shared->receiver = this;
    m_thread = QThread::create(&CommandRunner::workerLoop, m_shared);
    m_thread->setObjectName(QStringLiteral("dictionary reader"));
    m_thread->start();
}

CommandRunner::~CommandRunner() {
    // The owner is going away: nothing more is told to it.
    blockSignals(true);
    stop();
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    // Asked again now and then: a statement or a reader process that was starting when the stop
    // came may have missed it.
    const QDeadlineTimer deadline(kStopWaitMs);
    while (!m_thread->wait(QDeadlineTimer(std::min<qint64>(100, deadline.remainingTime())))) {
        if (deadline.hasExpired())
            break;
        m_shared->watch.requestStop();
    }
    if (m_thread->isFinished()) {
        delete m_thread;
        return;
    }
    // A read the system does not let go of (a file on a hung network share): the program does not
    // wait for it. The thread keeps what it shares and ends on its own, or with the process.
    qWarning("A dictionary read did not stop within %d ms; it is left to end on its own.", kStopWaitMs);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void CommandRunner::workerLoop(const std::shared_ptr<Shared> &shared) {
    ReadWatch::setCurrent(&shared->watch);
    for (;;) {
        std::function<void(KeyCache &)> read;
        quint64 id = 0;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->quit || shared->pending; });
            if (shared->quit)
                break;
            read = std::move(shared->read);
            shared->read = nullptr;
            shared->pending = false;
            id = shared->id;
        }
        bool ok = true;
        try {
            read(shared->cache);
        } catch (const std::exception &error) {
            qCDebug(lcLookup) << "A job's work failed; its result is dropped:" << error.what();
            ok = false;
        } catch (...) {
            qCDebug(lcLookup) << "A job's work failed with an unknown error; its result is dropped";
            ok = false;
        }
        read = nullptr;
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (CommandRunner *runner = shared->receiver) {
            QMetaObject::invokeMethod(
                runner, [runner, id, ok] { runner->finished(id, ok); }, Qt::QueuedConnection);
        }
        shared->doneId = id;
        shared->done.notify_all();
    }
    ReadWatch::setCurrent(nullptr);
}

void CommandRunner::post(Job job) {
    if (m_stopped)
        return;
    m_queue.push_back(std::move(job));
    startNext();
}

bool CommandRunner::run(Job job) {
    if (m_stopped)
        return false;
    if (!m_inlineJobs) {
        post(std::move(job));
        return waitUntilIdle();
    }
    // Given by the result being applied: it runs now, as a direct call would have run it, and
    // the rest of that result is applied after it.
    Work work = job();
    if (!work.read) {
        if (work.apply)
            return applyNow(work.apply, false) && !m_stopped;
        return !m_stopped;
    }
    const quint64 id = dispatch(std::move(work));
    return spin([this, id] { return m_appliedId >= id; });
}

bool CommandRunner::waitUntilIdle() {
    if (m_stopped)
        return false;
    if (isOnStack())
        return true;
    return spin([this] { return isIdle(); });
}

bool CommandRunner::isIdle() const {
    return !m_running && m_queue.empty() && m_applying == 0;
}

qint64 CommandRunner::busyMilliseconds() const {
    return m_running ? m_jobClock.elapsed() : -1;
}

QString CommandRunner::fileBeingRead() const {
    return m_shared->watch.file();
}

KeyCache &CommandRunner::keyCache() {
    return m_shared->cache;
}

void CommandRunner::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    m_queue.clear();
    m_pendingApply = nullptr;
    m_running = false;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->quit = true;
        m_shared->read = nullptr;
        m_shared->pending = false;
    }
    m_shared->wake.notify_all();
    m_shared->watch.requestStop();
    setBusy(false);
    wakeWaiters();
}

void CommandRunner::startNext() {
    while (!m_stopped && !m_running && m_applying == 0 && !m_queue.empty()) {
        const Job job = std::move(m_queue.front());
        m_queue.pop_front();
        Work work = job();
        if (m_stopped)
            return;
        if (work.read)
            dispatch(std::move(work));
        else if (work.apply && !applyNow(work.apply, false))
            return;
    }
    if (isIdle()) {
        setBusy(false);
        wakeWaiters();
    }
}

quint64 CommandRunner::dispatch(Work work) {
    const quint64 id = ++m_nextId;
    m_running = true;
    m_runningId = id;
    m_pendingApply = std::move(work.apply);
    m_jobClock.start();
    setBusy(true);
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->read = std::move(work.read);
        m_shared->id = id;
        m_shared->pending = true;
    }
    m_shared->wake.notify_one();
    return id;
}

void CommandRunner::finished(quint64 id, bool ok) {
    if (m_stopped || !m_running || id != m_runningId)
        return;
    m_running = false;
    const std::function<void()> apply = std::exchange(m_pendingApply, nullptr);
    // A job whose reading failed outright (out of memory) leaves the window as it was.
    if (ok && apply && !applyNow(apply, true))
        return;
    m_appliedId = id;
    wakeWaiters();
    startNext();
}

bool CommandRunner::applyNow(const std::function<void()> &apply, bool inlineJobs) {
    const QPointer<CommandRunner> self(this);
    ++m_applying;
    const bool outerInline = std::exchange(m_inlineJobs, inlineJobs);
    apply();
    if (!self)
        return false;
    m_inlineJobs = outerInline;
    --m_applying;
    if (!isOnStack())
        emit settled();
    return self && !m_stopped;
}

bool CommandRunner::spin(const std::function<bool()> &done) {
    const QPointer<CommandRunner> self(this);
    const bool outerWaiting = std::exchange(m_waiting, true);
    // What the window does while this waits is the user's doing, not the applying's.
    const bool outerInline = std::exchange(m_inlineJobs, false);
    bool ok = true;
    QElapsedTimer quiet;
    quiet.start();
    while (!m_stopped && !done()) {
        // Most commands take a few milliseconds: their results are taken without the event loop,
        // which would paint the window once more for nothing.
        const qint64 left = kQuietWaitMs - quiet.elapsed();
        if (m_running && left > 0) {
            const quint64 id = m_runningId;
            std::unique_lock<std::mutex> lock(m_shared->mutex);
            if (m_shared->done.wait_for(lock, std::chrono::milliseconds(left),
                                        [&] { return m_shared->doneId >= id; })) {
                lock.unlock();
                QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
                if (!self)
                    return false;
                continue;
            }
        }
        QEventLoop loop;
        m_loops.append(&loop);
        const int code = loop.exec();
        if (!self)
            return false;
        m_loops.removeOne(&loop);
        if (code != kWoken) {
            // The application is quitting; the queue moves on, if at all, without this wait.
            ok = false;
            break;
        }
    }
    ok = ok && !m_stopped;
    m_waiting = outerWaiting;
    m_inlineJobs = outerInline;
    if (!isOnStack())
        emit settled();
    return ok;
}

void CommandRunner::wakeWaiters() {
    for (QEventLoop *loop : std::as_const(m_loops))
        loop->exit(kWoken);
}

void CommandRunner::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

} // namespace lookup
