// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/folderlock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {

// How often a waiting merge tries the lock again.
constexpr int kRetryMilliseconds = 25;

// The C library's text for an errno value, decoded from the local 8-bit encoding.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Two stat results name one file when both the device and the inode match; this compares the open
// descriptor with whatever the lock's name points at now.
bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

FolderLock::~FolderLock() {
    release();
}

// The source is left with -1, so its destructor releases nothing.
FolderLock::FolderLock(FolderLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path)) {}

FolderLock &FolderLock::operator=(FolderLock &&other) noexcept {
    if (this != &other) {
        // Any lock this object holds is let go before it takes over the other's.
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void FolderLock::release() {
    if (m_fd < 0)
        return;
    // Removed while still held, so that no merge can take a lock on it afterwards and believe it
    // holds the folder: one that opened it meanwhile finds the name gone, or given to another file,
    // and tries again.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat held {};
    struct stat named {};
    // The name is unlinked only while it still points at the held file, so a lock file that
    // another merge has since made is never removed; lstat looks at the name itself rather than
    // any link target.
    if (::fstat(m_fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(held, named))
        ::unlink(name.constData());
    ::close(m_fd);
    m_fd = -1;
}

FolderLock::Outcome FolderLock::acquire(const QString &programDir, std::chrono::milliseconds wait,
                                        const std::function<void()> &whileWaiting) {
    Outcome outcome;
    const QString path = programDir + QLatin1Char('/') + QLatin1String(kLockFileName);
    const QByteArray name = QFile::encodeName(path);
    // Marks the outcome Unusable with a message naming the folder and the reason, and hands the
    // outcome back by move.
    auto unusable = [&](const QString &reason) {
        outcome.failure = Failure::Unusable;
        outcome.error = QStringLiteral("%1: the program folder cannot be locked for the merge: %2")
                            .arg(programDir, reason);
        return std::move(outcome);
    };
    // With a wait of zero the deadline has already passed, so a busy lock gets exactly one try.
    const QDeadlineTimer deadline(wait);
    for (;;) {
        // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from
        // hanging on a special file, which the S_ISREG test then turns away. O_CLOEXEC keeps child
        // processes from inheriting the descriptor.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP)
                return unusable(QStringLiteral("%1 is a symbolic link").arg(QLatin1String(kLockFileName)));
            return unusable(QStringLiteral("%1 cannot be opened (%2)")
                                .arg(QLatin1String(kLockFileName), systemError(error)));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return unusable(QStringLiteral("%1 is not a plain file").arg(QLatin1String(kLockFileName)));
        }
        bool reopen = false;
        while (!reopen) {
            // The lock is tried without blocking, so the waiting happens in this loop, with its
            // sleeps, deadline checks and whileWaiting calls.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat named {};
                // The holder before may have unlinked the file after this open. The lock only
                // counts if the name still points at the very file that was locked.
                if (::lstat(name.constData(), &named) == 0 && sameFile(opened, named)) {
                    outcome.lock.m_fd = fd;
                    outcome.lock.m_path = path;
                    return outcome;
                }
                // The merge before let it go and removed it: the lock is on a file nobody else
                // will look at.
                reopen = true;
                continue;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK) {
                ::close(fd);
                return unusable(QStringLiteral("locking %1 failed (%2)")
                                    .arg(QLatin1String(kLockFileName), systemError(error)));
            }
            // The deadline is checked only after a failed try, so at least one attempt is always
            // made.
            if (deadline.hasExpired()) {
                ::close(fd);
                outcome.failure = Failure::Busy;
                outcome.error = QStringLiteral("%1: another merge into this program folder is still running; "
                                               "nothing was merged, try again when it has finished")
                                    .arg(programDir);
                return outcome;
            }
            if (whileWaiting)
                whileWaiting();
            // Sleeps at most kRetryMilliseconds and never past the deadline: with 300 ms left it
            // sleeps 25 ms, with 10 ms left it sleeps 10 ms.
            QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 1, kRetryMilliseconds)));
        }
        ::close(fd);
    }
}

} // namespace update
