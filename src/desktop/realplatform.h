// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real desktop behind each seam of platform.h (all but the web view factory, which lives with
// the web engine view).

#include "desktop/instancechannel.h"
#include "platform/platform.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <random>

class QLockFile;
class QSettings;

namespace desktop {

// QMessageBox titled "Augurdex".
class RealMessageBoxes final : public platform::MessageBoxes {
public:
    platform::MessageAnswer show(QWidget *parent, const QString &text, platform::MessageStyle style) override;
};

// QSettings addressed by the executable's base name (as organisation and application), group
// "Settings" or the section given. With a folder, the settings live in an INI file
// "<base name>.ini" there instead of the user's own store: tests use a temporary folder.
//
// The settings file is the user's, but anything may have been put in its place. One that is
// larger than kMaxFileBytes, is not a regular file, cannot be read or does not parse is never
// used and never overwritten: it is renamed to "<file name>.bak" beside it (replacing an earlier
// ".bak", which was reported when it was made), the settings start again from their defaults, and
// the user is told once through `messages`. When it cannot be renamed either, nothing is read
// from or written to it while this store lives.
class QtSettingsStore final : public platform::SettingsStore {
public:
    static constexpr qint64 kMaxFileBytes = qint64(1) << 20;

    explicit QtSettingsStore(const QString &folder = QString(), platform::MessageBoxes *messages = nullptr);
    QString value(const QString &section, const QString &key) override;
    bool setValue(const QString &section, const QString &key, const QString &value) override;

    // The executable's base name, read afresh on each call ("augurdex" without an application).
    static QString applicationName();
    // The INI file used when a folder was given, else "".
    QString iniPath() const;
    // The file the settings live in: iniPath(), or the user's own settings file
    // ($XDG_CONFIG_HOME/<base name>/<base name>.conf).
    QString filePath() const;

private:
    std::unique_ptr<QSettings> open();
    // Why the settings file cannot be used, or "" when it can (or is absent).
    QString problemWithFile(const QString &path) const;
    void setAside(const QString &path, const QString &problem);
    void tell(const QString &text);

    QString m_folder;
    platform::MessageBoxes *m_messages = nullptr;
    bool m_told = false;
    bool m_blocked = false;
};

// A lock file per user and per executable, held for the guard's lifetime. A lock left by a copy
// that crashed does not count: on Unix the system lock dies with its process, elsewhere the lock
// file of a process that is gone is taken over.
//
// On Unix the lock lives only in a folder nobody else can write: a real folder (not a link) owned
// by the user, without group or other write permission. The lock file is opened without following
// a link and used only when it is a regular file of the user's with one name. When the folder or
// the file fails those checks the guard holds no lock and lets this copy run: a second copy is a
// nuisance, while a lock someone else can plant would keep the user out of the program.
class LockFileInstanceGuard final : public platform::InstanceGuard {
public:
    // `folder` overrides where the lock file lives (tests); by default defaultFolder().
    explicit LockFileInstanceGuard(const QString &folder = QString());
    ~LockFileInstanceGuard() override;
    bool anotherInstanceRunning() override;

    QString lockPath() const { return m_path; }
    // The lock file's name for this user and executable.
    static QString lockFileName();
    // On Unix the user's runtime folder ($XDG_RUNTIME_DIR) when it is a real folder of the user's
    // with mode 0700, otherwise "augurdex-<uid>" in the temporary folder, made with mode 0700 when
    // the lock is first taken.
    static QString defaultFolder();

private:
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    int m_fd = -1;
    bool m_checked = false;
    bool m_otherRunning = false;
};

// Asks the system's network information backend when one is present and knows the state;
// otherwise looks for a usable interface and a default route.
class NetworkConnectionProbe final : public platform::ConnectionProbe {
public:
    bool isConnected() override;
};

// The fallback's two parts, kept apart so that they can be checked on fixed tables.
namespace connection {
// Names of interfaces that are up, running, not loopback and have an address.
QStringList usableInterfaces();
// True when /proc/net/route (`ipv4Table`) or /proc/net/ipv6_route (`ipv6Table`) holds a default
// route that is up, not a reject route, and goes through one of `interfaces`.
bool hasDefaultRoute(const QString &ipv4Table, const QString &ipv6Table, const QStringList &interfaces);
} // namespace connection

class DesktopUrlOpener final : public platform::UrlOpener {
public:
    bool open(const QUrl &address) override;
};

class SystemClock final : public platform::Clock {
public:
    QDate today() override;
    int timerInterval(int nominalMilliseconds) override { return nominalMilliseconds; }
};

class MersenneRandom final : public platform::Random {
public:
    void seedFromClock() override;
    double next() override;

private:
    std::mt19937_64 m_engine{5489u};
};

class QtFileDialogs final : public platform::FileDialogs {
public:
    QString openFileName(QWidget *parent) override;
    QString chooseFileToOpen(QWidget *parent, const QString &caption, const QString &filter) override;
    QString chooseFileToSave(QWidget *parent, const QString &caption, const QString &suggestedName,
                             const QString &filter) override;
};

// Owns one real object per seam. `platform()` leaves webViews to the caller, who sets it from the
// web engine's factory.
class RealPlatform final {
public:
    // `settingsFolder` and `lockFolder` override where settings and the instance lock live.
    explicit RealPlatform(const QString &settingsFolder = QString(), const QString &lockFolder = QString());
    RealPlatform(const RealPlatform &) = delete;
    RealPlatform &operator=(const RealPlatform &) = delete;

    platform::Platform platform();

    RealMessageBoxes messages;
    QtSettingsStore settings;
    LockFileInstanceGuard instance;
    LocalInstanceChannel channel;
    NetworkConnectionProbe connection;
    DesktopUrlOpener urls;
    SystemClock clock;
    MersenneRandom random;
    QtFileDialogs files;
};

} // namespace desktop
