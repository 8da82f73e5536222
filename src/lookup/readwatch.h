// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the thread that reads the dictionaries for the main window is reading, and the way to stop
// that read from another thread. The lookup code that opens a file tells the watch of its own
// thread, when it has one, which file it opens and, while the rows are read, the engine's handle
// of it. The window names the file when a read takes long; closing the window stops the read: the
// engine is interrupted, the Jet reader processes that the reading thread started are killed, and
// every file opened after that fails at once.

#include <QString>

#include <atomic>
#include <mutex>

struct sqlite3;

namespace lookup {

class ReadWatch {
public:
    ReadWatch() = default;
    ReadWatch(const ReadWatch &) = delete;
    ReadWatch &operator=(const ReadWatch &) = delete;

    // The watch of the calling thread, or null for a thread that reads without one.
    static ReadWatch *current();
    // Makes `watch` the calling thread's watch (null: none). The processes this thread starts are
    // then the ones that requestStop kills.
    static void setCurrent(ReadWatch *watch);

    // The file being opened or read now; empty between files. Any thread.
    QString file() const;

    // Asks the read to stop, for good: the file being read fails as soon as the engine or the
    // reader process lets go of it, and so does every file opened afterwards. Any thread; asking
    // again also reaches a statement or reader process that started in the meantime.
    void requestStop();
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

    // The reading of one file by the calling thread, told to its watch (if any) for its lifetime.
    // Scopes may nest; the inner one's file and handle are the outer one's again when it ends.
    class Reading {
    public:
        // Throws store::StoreError for `path` when a stop was asked for.
        explicit Reading(const QString &path);
        ~Reading();
        Reading(const Reading &) = delete;
        Reading &operator=(const Reading &) = delete;

        // The engine's handle of the open file, while this scope lasts (null for a Jet file); to be
        // called just before its rows are read. Throws store::StoreError when a stop was asked for.
        void setHandle(sqlite3 *db);

    private:
        ReadWatch *m_watch = nullptr;
        QString m_outerFile;
        sqlite3 *m_outerDb = nullptr;
    };

private:
    void killReaderProcesses() const;

    mutable std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    QString m_file;
    sqlite3 *m_db = nullptr;
    long m_thread = 0; // the system's id of the reading thread
};

} // namespace lookup
