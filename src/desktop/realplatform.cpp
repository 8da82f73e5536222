// SPDX-License-Identifier: GPL-3.0-or-later
#include "realplatform.h"

#include "desktop/log.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace desktop {

Q_LOGGING_CATEGORY(lcDesktop, "augurdex.desktop")

using namespace ::platform;

// ---- message boxes

platform::MessageAnswer RealMessageBoxes::show(QWidget *parent, const QString &text,
                                               platform::MessageStyle style) {
    QMessageBox box(parent);
    box.setWindowTitle(QCoreApplication::translate("desktop", "Augurdex"));
    box.setTextFormat(Qt::PlainText);
    // A message may name a file or an address the user needs elsewhere: it can be selected and
    // copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(shown);

    if (style == YesNoInformation) {
        box.setIcon(QMessageBox::Information);
        QPushButton *yes = box.addButton(QMessageBox::Yes);
        QPushButton *no = box.addButton(QMessageBox::No);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? Yes : No;
    }
    box.setIcon(style == Critical ? QMessageBox::Critical : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return Ok;
}

// ---- settings

QtSettingsStore::QtSettingsStore(const QString &folder, platform::MessageBoxes *messages)
    : m_folder(folder)
    , m_messages(messages) {}

QString QtSettingsStore::applicationName() {
    QString name;
    if (QCoreApplication::instance())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.isEmpty() ? QStringLiteral("augurdex") : name;
}

QString QtSettingsStore::iniPath() const {
    if (m_folder.isEmpty())
        return QString();
    return QDir(m_folder).filePath(applicationName() + QStringLiteral(".ini"));
}

QString QtSettingsStore::filePath() const {
    if (!m_folder.isEmpty())
        return iniPath();
    // Where QSettings keeps an application's user settings on this desktop.
    const QString app = applicationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + app +
           QLatin1Char('/') + app + QStringLiteral(".conf");
}

QString QtSettingsStore::problemWithFile(const QString &path) const {
    // Looked at without opening it: opening a pipe put in its place would wait for a writer.
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    if (!info.isFile())
        return QCoreApplication::translate("desktop", "it is not a regular file");
    if (info.size() > kMaxFileBytes)
        return QCoreApplication::translate("desktop", "it is larger than %1 KiB").arg(kMaxFileBytes >> 10);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("desktop", "it cannot be read (%1)").arg(file.errorString());
    return QString();
}

void QtSettingsStore::tell(const QString &text) {
    if (m_told || !m_messages)
        return;
    m_told = true;
    m_messages->show(nullptr, text, platform::Critical);
}

void QtSettingsStore::setAside(const QString &path, const QString &problem) {
    const QString kept = path + QStringLiteral(".bak");
    // rename() replaces an earlier copy in one step; QFile::rename would refuse to.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) == 0) {
        tell(QCoreApplication::translate(
                 "desktop", "The settings file \"%1\" could not be used: %2.\rIt was kept as \"%3\", and the "
                            "settings start again from their defaults.")
                 .arg(QDir::toNativeSeparators(path), problem, QDir::toNativeSeparators(kept)));
        return;
    }
    if (errno == ENOENT)
        return; // gone meanwhile: nothing left to keep aside
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    m_blocked = true;
    tell(QCoreApplication::translate(
             "desktop", "The settings file \"%1\" could not be used: %2.\rIt could not be kept as \"%3\" "
                        "either (%4), so it is left as it is: the settings start from their defaults and "
                        "are not saved until Augurdex starts again.")
             .arg(QDir::toNativeSeparators(path), problem, QDir::toNativeSeparators(kept), why));
}

std::unique_ptr<QSettings> QtSettingsStore::open() {
    if (m_blocked)
        return nullptr;
    const QString path = filePath();
    if (const QString problem = problemWithFile(path); !problem.isEmpty()) {
        setAside(path, problem);
        if (m_blocked)
            return nullptr;
    }
    // The user's file alone: the system-wide defaults that the native store also reads are not
    // this store's to move. QSettings may leave part of the parsing, and its complaint, to the
    // first look at the keys. (It keeps what it parsed for the store's own QSettings below.)
    bool parses = true;
    {
        QSettings own(path, QSettings::IniFormat);
        own.allKeys();
        parses = own.status() != QSettings::FormatError;
    }
    // Writing into a file that does not parse would replace what it held with the little this
    // store knows.
    if (!parses) {
        setAside(path, QCoreApplication::translate("desktop", "its contents are not settings"));
        if (m_blocked)
            return nullptr;
    }
    const QString ini = iniPath();
    if (!ini.isEmpty())
        return std::make_unique<QSettings>(ini, QSettings::IniFormat);
    const QString app = applicationName();
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, app, app);
}

QString QtSettingsStore::value(const QString &section, const QString &key) {
    auto settings = open();
    if (!settings)
        return QString();
    settings->beginGroup(section);
    return settings->value(key).toString();
}

bool QtSettingsStore::setValue(const QString &section, const QString &key, const QString &value) {
    auto settings = open();
    if (!settings || !settings->isWritable())
        return false;
    settings->beginGroup(section);
    settings->setValue(key, value);
    settings->endGroup();
    settings->sync();
    return settings->status() == QSettings::NoError;
}

// ---- single instance

QString LockFileInstanceGuard::lockFileName() {
    QString user;
#ifdef Q_OS_UNIX
    user = QString::number(::getuid());
#else
    user = qEnvironmentVariable("USERNAME");
#endif
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    const QByteArray hash =
        QCryptographicHash::hash((user + QLatin1Char('\n') + exe).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QtSettingsStore::applicationName() + QLatin1Char('-') + QString::fromLatin1(hash) +
           QStringLiteral(".lock");
}

#ifdef Q_OS_UNIX
namespace {

// A folder fit to hold the lock: a real folder of this user's that no one else can write to.
bool privateFolder(const struct stat &info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the lock file in `folder` without following a link at either step; -1 when the folder or
// the file is not safe to use.
int openLockFile(const QString &folder, const QString &name) {
    // Made private from the start; one that is there already is checked, whoever made it.
    const QByteArray folderPath = QFile::encodeName(folder);
    if (::mkdir(folderPath.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int dir = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    struct stat info;
    if (::fstat(dir, &info) != 0 || !privateFolder(info)) {
        ::close(dir);
        return -1;
    }
    // Non-blocking, so that a pipe put in the file's place cannot hold the start-up.
    const int fd = ::openat(dir, QFile::encodeName(name).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    ::close(dir);
    if (fd < 0)
        return -1;
    // A hard link would let the pid note below land in some other file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace
#endif

QString LockFileInstanceGuard::defaultFolder() {
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info;
    if (QDir::isAbsolutePath(runtime) && ::lstat(QFile::encodeName(runtime).constData(), &info) == 0 &&
        privateFolder(info) && (info.st_mode & 07777) == 0700)
        return runtime;
    return QDir::tempPath() + QStringLiteral("/augurdex-") + QString::number(::geteuid());
#else
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return dir;
#endif
}

LockFileInstanceGuard::LockFileInstanceGuard(const QString &folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : folder)
    , m_path(QDir(m_folder).filePath(lockFileName())) {}

LockFileInstanceGuard::~LockFileInstanceGuard() {
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock; the file stays for the next copy to reuse
#endif
}

bool LockFileInstanceGuard::anotherInstanceRunning() {
    if (m_checked)
        return m_otherRunning;
    m_checked = true;
#ifdef Q_OS_UNIX
    // An advisory lock on an open file: the system drops it when the holder ends, crashed or not,
    // so a copy that died never locks the user out. Close-on-exec keeps a browser we start from
    // inheriting it.
    m_fd = openLockFile(m_folder, QFileInfo(m_path).fileName());
    if (m_fd < 0)
        return false; // no safe place for the lock; let this copy run
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_otherRunning = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
        return m_otherRunning;
    }
    // The process number is only a note for people; the lock holds whether or not it is written.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    [[maybe_unused]] const bool noted =
        ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) == pid.size() &&
        ::ftruncate(m_fd, pid.size()) == 0;
    return false;
#else
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process is gone is stale, however long the first copy has been running.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return false;
    m_otherRunning = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    return m_otherRunning;
#endif
}

// ---- connection

namespace connection {

QStringList usableInterfaces() {
    QStringList names;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : all) {
        const auto flags = i.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) || i.addressEntries().isEmpty())
            continue;
        names.append(i.name());
    }
    return names;
}

namespace {
constexpr uint RouteUp = 0x0001;
constexpr uint RouteReject = 0x0200;

bool usableRoute(uint flags, const QString &iface, const QStringList &interfaces) {
    return (flags & RouteUp) && !(flags & RouteReject) && interfaces.contains(iface);
}
} // namespace

bool hasDefaultRoute(const QString &ipv4Table, const QString &ipv6Table, const QStringList &interfaces) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex, first line is a heading)
    const QStringList v4 = ipv4Table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype n = 1; n < v4.size(); ++n) {
        const QStringList f = v4[n].simplified().split(QLatin1Char(' '));
        if (f.size() < 8)
            continue;
        bool ok = false;
        const uint flags = f[3].toUInt(&ok, 16);
        if (ok && f[1].toUInt(nullptr, 16) == 0 && f[1].size() == 8 && f[7].toUInt(nullptr, 16) == 0 &&
            usableRoute(flags, f[0], interfaces))
            return true;
    }
    // Destination PrefixLength Source SourcePrefix NextHop Metric RefCnt Use Flags Iface (no heading)
    const QStringList v6 = ipv6Table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : v6) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 10)
            continue;
        bool ok = false;
        const uint flags = f[8].toUInt(&ok, 16);
        if (ok && f[0] == QString(32, QLatin1Char('0')) && f[1] == QLatin1String("00") &&
            usableRoute(flags, f[9], interfaces))
            return true;
    }
    return false;
}

} // namespace connection

bool NetworkConnectionProbe::isConnected() {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (QNetworkInformation *info = QNetworkInformation::instance()) {
            switch (info->reachability()) {
            case QNetworkInformation::Reachability::Online:
            case QNetworkInformation::Reachability::Site:
                return true;
            case QNetworkInformation::Reachability::Disconnected:
            case QNetworkInformation::Reachability::Local:
                return false;
            case QNetworkInformation::Reachability::Unknown:
                break;
            }
        }
    }

    const QStringList interfaces = connection::usableInterfaces();
    if (interfaces.isEmpty())
        return false;
    QFile v4(QStringLiteral("/proc/net/route"));
    QFile v6(QStringLiteral("/proc/net/ipv6_route"));
    const bool haveV4 = v4.open(QIODevice::ReadOnly);
    const bool haveV6 = v6.open(QIODevice::ReadOnly);
    if (!haveV4 && !haveV6)
        return true; // no routing table to read here: a usable interface is the best answer
    return connection::hasDefaultRoute(haveV4 ? QString::fromLatin1(v4.readAll()) : QString(),
                                       haveV6 ? QString::fromLatin1(v6.readAll()) : QString(), interfaces);
}

// ---- browser, clock, random numbers, file dialog

bool DesktopUrlOpener::open(const QUrl &address) {
    return QDesktopServices::openUrl(address);
}

QDate SystemClock::today() {
    return QDate::currentDate();
}

void MersenneRandom::seedFromClock() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    m_engine.seed(std::uint64_t(QDateTime::currentMSecsSinceEpoch()) ^ std::uint64_t(ticks));
}

double MersenneRandom::next() {
    // The top 53 bits give every double in [0, 1) a step of 2^-53; 1 itself never comes out.
    return double(m_engine() >> 11) * (1.0 / 9007199254740992.0);
}

QString QtFileDialogs::openFileName(QWidget *parent) {
    return QFileDialog::getOpenFileName(parent);
}

QString QtFileDialogs::chooseFileToOpen(QWidget *parent, const QString &caption, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString QtFileDialogs::chooseFileToSave(QWidget *parent, const QString &caption, const QString &suggestedName,
                                        const QString &filter) {
    return QFileDialog::getSaveFileName(parent, caption, suggestedName, filter);
}

// ---- all of them

RealPlatform::RealPlatform(const QString &settingsFolder, const QString &lockFolder)
    : settings(settingsFolder, &messages)
    , instance(lockFolder)
    , channel(lockFolder) {}

platform::Platform RealPlatform::platform() {
    Platform p;
    p.messages = &messages;
    p.settings = &settings;
    p.instance = &instance;
    p.channel = &channel;
    p.connection = &connection;
    p.urls = &urls;
    p.clock = &clock;
    p.random = &random;
    p.files = &files;
    return p;
}

} // namespace desktop
