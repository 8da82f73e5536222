// SPDX-License-Identifier: GPL-3.0-or-later
#include "readwatch.h"

#include "store/store.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace lookup {

namespace {

thread_local ReadWatch *t_watch = nullptr;

// The processes started by one thread of this process, as the system lists them.
QVector<pid_t> childrenOf(long thread) {
    QFile file(QStringLiteral("/proc/self/task/%1/children").arg(thread));
    QVector<pid_t> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &word : file.readAll().split(' ')) {
        bool ok = false;
        const long pid = word.trimmed().toLong(&ok);
        if (ok && pid > 0)
            pids << pid_t(pid);
    }
    return pids;
}

} // namespace

ReadWatch *ReadWatch::current() {
    return t_watch;
}

void ReadWatch::setCurrent(ReadWatch *watch) {
    t_watch = watch;
    if (watch) {
        const std::lock_guard<std::mutex> lock(watch->m_mutex);
        watch->m_thread = long(syscall(SYS_gettid));
    }
}

QString ReadWatch::file() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_file;
}

void ReadWatch::requestStop() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop.store(true, std::memory_order_release);
    // A published handle stays open until its scope ends, which takes this lock.
    if (m_db)
        sqlite3_interrupt(m_db);
    if (!m_file.isEmpty())
        killReaderProcesses();
}

// The reading thread starts no process but the Jet reader. A child is signalled through a handle
// on the process itself, taken while it is still listed as this thread's child, so that a number
// the system gave to another process in the meantime is never signalled.
void ReadWatch::killReaderProcesses() const {
    if (m_thread == 0)
        return;
    for (const pid_t pid : childrenOf(m_thread)) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
        const int handle = int(syscall(SYS_pidfd_open, pid, 0));
        if (handle >= 0) {
            if (childrenOf(m_thread).contains(pid))
                syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
            close(handle);
            continue;
        }
#endif
        kill(pid, SIGKILL);
    }
}

ReadWatch::Reading::Reading(const QString &path)
    : m_watch(ReadWatch::current()) {
    if (!m_watch)
        return;
    const std::lock_guard<std::mutex> lock(m_watch->m_mutex);
    if (m_watch->stopRequested())
        throw store::StoreError(path, QCoreApplication::translate("lookup", "the read was stopped"));
    m_outerFile = m_watch->m_file;
    m_outerDb = m_watch->m_db;
    m_watch->m_file = path;
    m_watch->m_db = nullptr;
}

ReadWatch::Reading::~Reading() {
    if (!m_watch)
        return;
    const std::lock_guard<std::mutex> lock(m_watch->m_mutex);
    m_watch->m_file = m_outerFile;
    m_watch->m_db = m_outerDb;
}

void ReadWatch::Reading::setHandle(sqlite3 *db) {
    if (!m_watch)
        return;
    const std::lock_guard<std::mutex> lock(m_watch->m_mutex);
    // The engine's interrupt reaches only statements already running: a read about to start
    // after a stop does not start.
    if (m_watch->stopRequested())
        throw store::StoreError(m_watch->m_file,
                                QCoreApplication::translate("lookup", "the read was stopped"));
    m_watch->m_db = db;
}

} // namespace lookup
