// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One merge at a time per program folder. A merge holds an exclusive lock (flock) on the lock file
// kLockFileName inside the folder from before it reads the catalogue until after its last write.
// The kernel releases the lock when the process ends, however it ends, so a merge that was killed
// leaves at most the file behind, never the lock. Readers take no lock.

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace update {

// Hidden, and no ".dll": no listing takes it for a dictionary.
inline constexpr char kLockFileName[] = ".augurdex-merge.lock";

// How long a merge waits for another one in the same folder, unless told otherwise.
inline constexpr std::chrono::milliseconds kLockWait{10000};

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock &&other) noexcept;
    FolderLock &operator=(FolderLock &&other) noexcept;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool isHeld() const { return m_fd >= 0; }
    // Removes the lock file and lets the lock go; the destructor does the same.
    void release();

    // Why a lock could not be had.
    enum class Failure {
        Busy,     // another merge held it for the whole wait
        Unusable, // the lock file cannot be made or opened (a read-only folder, a link, ...)
    };
    struct Outcome;

    // Takes the lock of `programDir`, waiting up to `wait` while another merge holds it;
    // `whileWaiting`, when given, is called every few tens of milliseconds of the wait (the first
    // time before any waiting), so that a caller can tell the user or keep its window painted.
    static Outcome acquire(const QString &programDir, std::chrono::milliseconds wait,
                           const std::function<void()> &whileWaiting = {});

private:
    int m_fd = -1;
    QString m_path;
};

struct FolderLock::Outcome {
    FolderLock lock;                // held on success
    std::optional<Failure> failure; // set when not held
    QString error;                  // the reason, naming the folder, when not held
};

} // namespace update
