// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader.h"

#include "budget.h"
#include "jetformat.h"
#include "rowstream.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace jet {

namespace {

constexpr char kReaderName[] = "augurdex-jet-read";

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// A build with AddressSanitizer reserves terabytes of address space for its shadow memory at
// start, which no limit on the address space leaves room for; its reader runs with the time and
// file limits alone. Release builds always limit the memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

int timeoutFor(const ReadBudget &budget, const ReaderLimits &limits) {
    return limits.timeoutMs > 0 ? limits.timeoutMs : budget.timeoutMs;
}

QString seconds(int ms) {
    return QString::number(double(ms) / 1000.0, 'g', 3);
}

} // namespace

ReadError::ReadError(const QString &reason)
    : std::runtime_error(reason.toStdString())
    , m_reason(reason) {}

QString ReaderProgram() {
    const QString override = qEnvironmentVariable("AUGURDEX_JET_READER");
    if (!override.isEmpty())
        return override;
    // Beside the program in a build or a portable copy; installed, in the program's own folder
    // under libexec, where no one runs it by hand.
    const QString dir =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    const QString beside = dir + QLatin1Char('/') + QLatin1String(kReaderName);
    const QString installed = dir + QStringLiteral("/../libexec/augurdex/") + QLatin1String(kReaderName);
    if (!QFileInfo(beside).isExecutable() && QFileInfo(installed).isExecutable())
        return QFileInfo(installed).absoluteFilePath();
    return beside;
}

QByteArray Jet3Charset(quint16 headerCodePage) {
    QByteArray chosen = qgetenv("AUGURDEX_JET3_CODEPAGE").trimmed();
    if (chosen.isEmpty())
        chosen = QByteArray::number(headerCodePage == 0 ? 1252 : headerCodePage);
    bool number = false;
    chosen.toUInt(&number);
    return number ? "CP" + chosen : chosen;
}

Table ReadTable(const QString &path, const QString &tableName, const QString &password,
                const ReaderLimits &limits) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("the file cannot be read: %1").arg(file.errorString()));
    const qint64 size = file.size();
    // The limits follow the bytes the file takes on disk; its holes, if any, earn nothing.
    struct stat info;
    const qint64 stored =
        ::fstat(file.handle(), &info) == 0 ? StoredBytes(size, qint64(info.st_blocks)) : size;
    QString problem;
    const Header header = ParseHeader(file.read(kHeaderBytes), &problem);
    file.close();
    if (header.format == Format::NotJet)
        throw ReadError(problem);
    // A Jet database is whole pages: the header, the catalogue's definition and its data at least.
    if (size % header.pageSize != 0 || size < 3 * header.pageSize)
        throw ReadError(QStringLiteral("the Jet database is damaged (truncated)"));
    if (!header.password.isEmpty() && header.password != password)
        throw ReadError(QStringLiteral("the Jet database is protected by another password"));

    const ReadBudget budget = BudgetFor(stored, header.pageSize);
    const int timeoutMs = timeoutFor(budget, limits);
    const rlim_t cpuSeconds = rlim_t(timeoutMs / 1000 + 1);
    const rlim_t memory = rlim_t(limits.memoryBytes);

    QProcess process;
    process.setProgram(ReaderProgram());
    process.setArguments({path, tableName, QString::fromLatin1(Jet3Charset(header.codePage))});
    // Nothing of the user's environment: libmdb reads options from it.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (!kLimitAddressSpace) {
        // A sanitized reader reports as the sanitized program that started it was told to.
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QLatin1String(name), qEnvironmentVariable(name));
        }
    }
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([cpuSeconds, memory] {
        // Runs in the child between fork and exec: system calls only.
        if (kLimitAddressSpace)
            setLimit(RLIMIT_AS, memory, memory);
        setLimit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1);
        setLimit(RLIMIT_FSIZE, 0, 0);
        setLimit(RLIMIT_CORE, 0, 0);
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        // The reader goes when the program goes.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(10000)) {
        throw ReadError(QStringLiteral("the Jet reader %1 cannot be started (%2)")
                            .arg(QFileInfo(process.program()).fileName(), process.errorString()));
    }

    auto stop = [&process] {
        process.kill();
        process.waitForFinished(5000);
    };
    RowStreamParser parser(budget.maxLoad);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            stop();
            throw ReadError(QStringLiteral("reading the Jet database took longer than %1 s, the limit for "
                                           "the %2 KiB it takes on disk, and was stopped (the file may be "
                                           "damaged)")
                                .arg(seconds(timeoutMs))
                                .arg(stored >> 10));
        }
        process.waitForReadyRead(int(std::min<qint64>(left, 500)));
        if (!parser.feed(process.readAllStandardOutput())) {
            stop();
            throw ReadError(QStringLiteral("the Jet reader's output is inconsistent (%1), so nothing of it "
                                           "was used")
                                .arg(parser.error()));
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    // The pipe may still hold the last bytes.
    if (!parser.feed(process.readAllStandardOutput())) {
        throw ReadError(
            QStringLiteral("the Jet reader's output is inconsistent (%1), so nothing of it was used")
                .arg(parser.error()));
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        throw ReadError(
            QStringLiteral("the Jet reader stopped abnormally while reading the file (a damaged or "
                           "crafted file, or it needed more than %1 MiB of memory or %2 s)")
                .arg(limits.memoryBytes >> 20)
                .arg(seconds(timeoutMs)));
    }
    if (parser.refused() && process.exitCode() == 1)
        throw ReadError(parser.refusal());
    if (process.exitCode() != 0)
        throw ReadError(QStringLiteral("the Jet reader failed (exit status %1)").arg(process.exitCode()));
    if (!parser.finished() || parser.refused())
        throw ReadError(QStringLiteral("the Jet reader's output ends before the end of the table"));
    return parser.takeTable();
}

} // namespace jet
