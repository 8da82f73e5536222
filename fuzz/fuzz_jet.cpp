// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes what the program does with a Jet file from outside: its header, reading it as a dictionary
// through the reader process, and merging it as an update file into a small program folder, where
// it may also stand in for a listed dictionary, the catalogue or the template. The input is the
// file's bytes, grown to whole pages. A StoreError or a ReadError is an answer. A crash, a sanitizer
// report, any other exception, a hang, or a broken promise checked below is a finding.
//
// The reader process (augurdex-jet-read beside this program, or $AUGURDEX_JET_READER) runs libmdb
// on the file; its crashes and time-outs are answers too. They are counted, and the counts are
// printed when the run ends ("jet reader: ...").
//
// AUGURDEX_FUZZ_LOG=1 prints what each step made of the input and keeps the file as crafted.mdb
// in the current folder.

#include "common.h"
#include "jet/jetformat.h"
#include "jet/reader.h"
#include "merge/merge.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The password the program's own Jet files were written with; store::OpenDictionary passes it too.
constexpr char kSharedPassword[] = "Hb8TqW2mKx5RvN7pLc";
// A first read with a short time limit tells a file that makes the reader loop, so that such a
// file costs seconds, not the program's full limit several times over.
constexpr int kProbeTimeoutMs = 3000;
// A crafted template is copied once per new dictionary; a large one only makes the input slow.
constexpr qint64 kLargestTemplate = 128 * 1024;

struct Workspace {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/augurdex-fuzz-jet-XXXXXX")};
    QString pristine = root.filePath(QStringLiteral("pristine"));
    QString work = root.filePath(QStringLiteral("work"));
    QString program = work + QStringLiteral("/program");
    QString update = work + QStringLiteral("/update.dll");
};

// How the inputs fared with the reader process.
struct Tally {
    qint64 inputs = 0;
    qint64 notJet = 0;           // FileFormat says NotJet or ACE: the store's own path or a refusal
    qint64 refusedBefore = 0;    // the header or its password refused before any reader ran
    qint64 read = 0;             // the reader read the table
    qint64 readerRefused = 0;    // the reader's own reason (no table "data", a damaged page, ...)
    qint64 crashed = 0;          // the reader stopped abnormally (signal, memory or CPU limit)
    qint64 timedOut = 0;         // the reader outlived the probe's time limit
    qint64 inconsistent = 0;     // the reader's stream was broken or cut short
    qint64 failedStatus = 0;     // the reader exited with a status other than its refusal's
    qint64 crashNamed = 0;       // crashes the store then refused, naming the file
    qint64 crashMergeNamed = 0;  // crashes the merge then refused, naming the file
    qint64 crashNotRepeated = 0; // crashes the second read did not repeat
};

std::unique_ptr<Workspace> g_space;
Tally g_tally;
bool g_log = false;

void printTally() {
    const Tally &t = g_tally;
    fprintf(stderr,
            "jet reader: %lld inputs; %lld not Jet, %lld refused before the reader; reader: %lld read, "
            "%lld refused, %lld crashed, %lld timed out, %lld inconsistent, %lld failed; crashes "
            "refused naming the file: %lld by the store, %lld by the merge, not repeated: %lld\n",
            t.inputs, t.notJet, t.refusedBefore, t.read, t.readerRefused, t.crashed, t.timedOut,
            t.inconsistent, t.failedStatus, t.crashNamed, t.crashMergeNamed, t.crashNotRepeated);
}

// The header decoder on the input's own bytes, in-process.
void checkHeader(QByteArrayView bytes) {
    const jet::Format format = jet::FormatOf(bytes);
    QString problem;
    const jet::Header header = jet::ParseHeader(bytes, &problem);
    const bool readable =
        (format == jet::Format::Jet3 || format == jet::Format::Jet4) && bytes.size() >= jet::kHeaderBytes;
    if (readable != (header.format != jet::Format::NotJet))
        fuzz::Finding("the header's format and its decoding disagree:", problem);
    if (!readable) {
        if (problem.isEmpty())
            fuzz::Finding("a header refused without a reason");
        return;
    }
    if (header.format != format || header.pageSize != (format == jet::Format::Jet3 ? 2048 : 4096))
        fuzz::Finding("the header decodes to another format or page size");
    if (header.password.size() > 20 || header.password.contains(QChar(0)))
        fuzz::Finding("a password longer than a header holds:", header.password);
    // Cut anywhere before its end, the header is refused.
    QString cut;
    if (jet::ParseHeader(bytes.first(jet::kHeaderBytes - 1), &cut).format != jet::Format::NotJet ||
        cut.isEmpty())
        fuzz::Finding("a header cut short was decoded");
}

// The input as a file: a Jet file is whole pages, at least three, so that the fuzzer's insertions
// and cuts reach the reader instead of ending at the size check.
QByteArray fileOf(QByteArrayView bytes) {
    QByteArray file = bytes.toByteArray();
    const jet::Format format = jet::FormatOf(bytes);
    if (format != jet::Format::Jet3 && format != jet::Format::Jet4)
        return file;
    const qsizetype page = format == jet::Format::Jet3 ? 2048 : 4096;
    const qsizetype pages = std::max<qsizetype>(3, (file.size() + page - 1) / page);
    file.resize(pages * page, '\0');
    return file;
}

bool reachesReader(const QByteArray &file) {
    const jet::Header header = jet::ParseHeader(file);
    return header.format != jet::Format::NotJet &&
           (header.password.isEmpty() || header.password == QLatin1String(kSharedPassword));
}

enum class Probe { NotRun, Read, Refused, Crashed, TimedOut, Inconsistent, Failed };

// Reads the table as the store will, with a short time limit, and counts the outcome.
Probe probeReader(const QString &path, bool reaches) {
    jet::ReaderLimits limits;
    limits.timeoutMs = kProbeTimeoutMs;
    QString reason;
    try {
        jet::ReadTable(path, QStringLiteral("data"), QString::fromLatin1(kSharedPassword), limits);
    } catch (const jet::ReadError &error) {
        reason = error.reason();
        if (reason.isEmpty())
            fuzz::Finding("a ReadError without a reason");
    }
    if (g_log)
        fprintf(stderr, "reader: %s\n", reason.isEmpty() ? "read" : qPrintable(reason));
    if (!reaches) {
        if (reason.isEmpty())
            fuzz::Finding("a file refused by its header was read");
        ++g_tally.refusedBefore;
        return Probe::NotRun;
    }
    if (reason.isEmpty()) {
        ++g_tally.read;
        return Probe::Read;
    }
    if (reason.contains(QLatin1String("cannot be started")))
        fuzz::Finding("the reader cannot be started:", reason);
    if (reason.contains(QLatin1String("stopped abnormally"))) {
        ++g_tally.crashed;
        return Probe::Crashed;
    }
    if (reason.contains(QLatin1String("took longer than"))) {
        ++g_tally.timedOut;
        return Probe::TimedOut;
    }
    if (reason.contains(QLatin1String("inconsistent")) || reason.contains(QLatin1String("ends before"))) {
        ++g_tally.inconsistent;
        return Probe::Inconsistent;
    }
    if (reason.contains(QLatin1String("exit status"))) {
        ++g_tally.failedStatus;
        return Probe::Failed;
    }
    ++g_tally.readerRefused;
    return Probe::Refused;
}

// A refusal names the file and gives a reason that stays on its line.
void checkRefusal(const store::StoreError &error, const QString &path) {
    if (error.file() != path || !error.message().startsWith(path + QStringLiteral(": ")))
        fuzz::Finding("a refusal names another file:", error.message());
    if (error.reason().isEmpty())
        fuzz::Finding("a refusal without a reason");
    if (store::Printable(error.reason()) != error.reason())
        fuzz::Finding("a refusal with control characters:", store::Printable(error.reason()));
}

// Opens the file as the lookup and the merge do, and reads every value; the Key field alone
// must read as the same cells.
void readAsDictionary(const QString &path, Probe probe) {
    try {
        store::Connection connection = store::OpenDictionary(path, store::Access::Immutable);
        const store::Recordset records = store::OpenRecords(connection);
        fuzz::ReadEverything(records);
        const int key = records.fieldIndex(u"key");
        const store::Recordset keys =
            store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll), {QStringLiteral("KEY")});
        if (keys.RecordCount() != records.RecordCount() || keys.fieldNames().size() != (key >= 0 ? 1 : 0))
            fuzz::Finding("the Key field alone reads as another table");
        for (qsizetype row = 0; key >= 0 && row < records.RecordCount(); ++row) {
            const store::Value all = records.valueAt(row, key);
            const store::Value one = keys.valueAt(row, 0);
            if (all.isNull != one.isNull || all.text != one.text)
                fuzz::Finding("the Key field alone reads another value in row", QString::number(row));
        }
        store::QuickCheck(connection);
        if (g_log)
            fprintf(stderr, "store: %d rows, fields %s\n", records.RecordCount(),
                    qPrintable(records.fieldNames().join(QLatin1Char(','))));
        if (probe == Probe::Crashed)
            ++g_tally.crashNotRepeated;
    } catch (const store::StoreError &error) {
        if (g_log)
            fprintf(stderr, "store: %s\n", qPrintable(error.message()));
        checkRefusal(error, path);
        if (probe == Probe::Crashed) {
            if (error.reason().contains(QLatin1String("abnormally")))
                ++g_tally.crashNamed;
            else
                ++g_tally.crashNotRepeated;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log = qEnvironmentVariableIntValue("AUGURDEX_FUZZ_LOG") != 0;
    const QString reader = jet::ReaderProgram();
    if (!QFileInfo(reader).isExecutable())
        fuzz::Finding("no Jet reader at", reader + QStringLiteral(" (build augurdex-jet-read beside this "
                                                                  "program, or set AUGURDEX_JET_READER)"));
    g_space = std::make_unique<Workspace>();
    if (!g_space->root.isValid())
        fuzz::Finding("no temporary folder:", g_space->root.errorString());
    fuzz::MakeProgramFolder(g_space->pristine);
    // libFuzzer ends with exit(); the temporary folder goes with the workspace.
    std::atexit([] {
        printTally();
        g_space.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Workspace &space = *g_space;
    const QByteArrayView input(data, qsizetype(size));
    ++g_tally.inputs;
    checkHeader(input);

    const QByteArray file = fileOf(input);
    QDir(space.work).removeRecursively();
    QDir().mkpath(space.program);
    {
        QFile out(space.update);
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
            fuzz::Finding("the input cannot be written:", out.errorString());
    }
    if (g_log) {
        QFile::remove(QStringLiteral("crafted.mdb"));
        QFile::copy(space.update, QStringLiteral("crafted.mdb"));
    }
    const jet::Format format = jet::FileFormat(space.update);
    if (format != jet::FormatOf(file))
        fuzz::Finding("the file's format differs from its bytes'");

    const QStringList beside = fuzz::Entries(space.work);
    Probe probe = Probe::NotRun;
    if (format == jet::Format::Jet3 || format == jet::Format::Jet4)
        probe = probeReader(space.update, reachesReader(file));
    else
        ++g_tally.notJet;
    // The store would wait for the same loop several times with its own, longer limit.
    if (probe == Probe::TimedOut)
        return 0;

    readAsDictionary(space.update, probe);
    if (fuzz::Contents(space.update) != file || fuzz::Entries(space.work) != beside)
        fuzz::Finding("reading changed the file or wrote beside it:",
                      fuzz::Entries(space.work).join(QLatin1Char(' ')));

    // The file also stands in for one of the program's files, by a hash of its bytes.
    for (const QString &name : fuzz::kProgramFiles)
        QFile::copy(space.pristine + QLatin1Char('/') + name, space.program + QLatin1Char('/') + name);
    const QString roles[] = {QString(), QStringLiteral("tarot.dll"), QStringLiteral("divination.dll"),
                             QStringLiteral("clone.dll")};
    QString target = roles[qHash(input) % 4];
    if (target == QLatin1String("clone.dll") && file.size() > kLargestTemplate)
        target.clear();
    if (!target.isEmpty()) {
        QFile::remove(space.program + QLatin1Char('/') + target);
        QFile::copy(space.update, space.program + QLatin1Char('/') + target);
    }

    const update::MergeResult result = update::MergeUpdateFile(space.program, space.update);
    if (g_log) {
        fprintf(stderr, "merge (as %s): status %d, rows %lld, added %lld, duplicates %lld, refused %lld %s\n",
                target.isEmpty() ? "update only" : qPrintable(target), int(result.status),
                qlonglong(result.rows), qlonglong(result.added), qlonglong(result.duplicates),
                qlonglong(result.refused()), qPrintable(result.error));
        for (const update::Refusal &refusal : result.refusals)
            fprintf(stderr, "  refused row %lld: %s\n", qlonglong(refusal.row), qPrintable(refusal.reason));
    }
    fuzz::CheckMergeResult(result, space.update);
    if (probe == Probe::Crashed && result.status == update::MergeStatus::UnreadableUpdateFile &&
        result.error.contains(QLatin1String("abnormally")))
        ++g_tally.crashMergeNamed;
    if (result.status == update::MergeStatus::UnreadableUpdateFile &&
        store::Printable(result.error) != result.error)
        fuzz::Finding("the merge's reason has control characters:", store::Printable(result.error));
    if (fuzz::Contents(space.update) != file)
        fuzz::Finding("the merge changed the update file");
    if (fuzz::Entries(space.work) != beside)
        fuzz::Finding("the merge wrote outside the program folder:",
                      fuzz::Entries(space.work).join(QLatin1Char(' ')));
    // A Jet file in the program folder is never written.
    if (format != jet::Format::NotJet && !target.isEmpty() &&
        fuzz::Contents(space.program + QLatin1Char('/') + target) != file)
        fuzz::Finding("the merge wrote into a Jet file:", target);

    // The program's own files still read after the merge: the catalogue and the listed dictionary
    // unless the crafted file stands in for them, and the new dictionaries unless they are copies
    // of a crafted template.
    fuzz::CheckProgramFilesRead(space.program, result, target, target == QLatin1String("clone.dll"));
    return 0;
}
