// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes what the program does with a dictionary file from outside: reading it as an update file
// and as a dictionary, and merging it into a small program folder, where it may also stand in for a
// listed dictionary, the catalogue or the template. A StoreError is an answer. A crash, a sanitizer
// report, any other exception, a hang, or a broken promise checked below is a finding.
//
// AUGURDEX_FUZZ_LOG=1 prints each input's recipe and what the engine made of every step, and
// keeps the crafted file as crafted.upd in the current folder.

#include "common.h"
#include "merge/merge.h"
#include "recipe.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Workspace {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/augurdex-fuzz-XXXXXX")};
    QString pristine = root.filePath(QStringLiteral("pristine"));
    QString work = root.filePath(QStringLiteral("work"));
    QString program = work + QStringLiteral("/program");
    QString update = work + QStringLiteral("/update.upd");
};

std::unique_ptr<Workspace> g_space;
bool g_log = false;

constexpr qint64 kLargestProgramFile = 64 * 1024;

void readAsUpdate(const QString &file) {
    try {
        store::Connection connection = store::OpenDictionary(file, store::Access::Immutable);
        {
            store::Recordset records = store::OpenRecords(connection);
            fuzz::ReadEverything(records);
            const int key = records.fieldIndex(u"key");
            for (records.MoveFirst(); key >= 0 && !records.atEnd(); records.MoveNext())
                records.value(key).toString();
        }
        fuzz::ReadEverything(
            store::OpenRecords(connection, QString::fromLatin1(store::kSelectAll), {QStringLiteral("KEY")}));
        store::QuickCheck(connection);
    } catch (const store::StoreError &) {
    }
}

void scanAsDictionary(const QString &file) {
    try {
        store::ScanFile(file, [](const store::Recordset &records) {
            for (int field = 0; field < records.fieldNames().size(); ++field)
                records.value(field).toString();
            return true;
        });
    } catch (const store::StoreError &) {
    }
}

QString roleTarget(fuzz::Role role) {
    switch (role) {
    case fuzz::Role::UpdateOnly:
        break;
    case fuzz::Role::Dictionary:
        return QStringLiteral("tarot.dll");
    case fuzz::Role::Catalogue:
        return QStringLiteral("divination.dll");
    case fuzz::Role::Template:
        return QStringLiteral("clone.dll");
    }
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log = qEnvironmentVariableIntValue("AUGURDEX_FUZZ_LOG") != 0;
    g_space = std::make_unique<Workspace>();
    if (!g_space->root.isValid())
        fuzz::Finding("no temporary folder:", g_space->root.errorString());
    fuzz::MakeProgramFolder(g_space->pristine);
    // libFuzzer ends with exit(); the temporary folder goes with the workspace.
    std::atexit([] { g_space.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Workspace &space = *g_space;
    const fuzz::Recipe recipe = fuzz::DecodeRecipe(data, size);
    QDir(space.work).removeRecursively();
    QDir().mkpath(space.program);
    fuzz::WriteRecipe(recipe, space.update, g_log);
    if (g_log) {
        QFile::remove(QStringLiteral("crafted.upd"));
        QFile::copy(space.update, QStringLiteral("crafted.upd"));
    }

    const QByteArray crafted = fuzz::Contents(space.update);
    const QStringList beside = fuzz::Entries(space.work);
    readAsUpdate(space.update);
    if (fuzz::Contents(space.update) != crafted || fuzz::Entries(space.work) != beside)
        fuzz::Finding("the immutable reader changed the file or wrote beside it:",
                      fuzz::Entries(space.work).join(QLatin1Char(' ')));
    scanAsDictionary(space.update);
    if (fuzz::Contents(space.update) != crafted || fuzz::Entries(space.work) != beside)
        fuzz::Finding("the read-only reader changed the file or wrote beside it:",
                      fuzz::Entries(space.work).join(QLatin1Char(' ')));

    for (const QString &name : fuzz::kProgramFiles)
        QFile::copy(space.pristine + QLatin1Char('/') + name, space.program + QLatin1Char('/') + name);
    // Every new dictionary is a copy of the template: a large crafted one would only make the
    // input slow.
    const fuzz::Role role = crafted.size() <= kLargestProgramFile ? recipe.role : fuzz::Role::UpdateOnly;
    const QString target = roleTarget(role);
    if (!target.isEmpty()) {
        QFile::remove(space.program + QLatin1Char('/') + target);
        QFile::copy(space.update, space.program + QLatin1Char('/') + target);
    }

    const update::MergeResult result = update::MergeUpdateFile(space.program, space.update);
    if (g_log) {
        fprintf(stderr, "merge: status %d, rows %lld, added %lld, duplicates %lld, refused %lld %s\n",
                int(result.status), qlonglong(result.rows), qlonglong(result.added),
                qlonglong(result.duplicates), qlonglong(result.refused()), qPrintable(result.error));
        for (const update::Refusal &refusal : result.refusals)
            fprintf(stderr, "  refused row %lld: %s\n", qlonglong(refusal.row), qPrintable(refusal.reason));
    }
    fuzz::CheckMergeResult(result, space.update);
    if (fuzz::Contents(space.update) != crafted)
        fuzz::Finding("the merge changed the update file");
    if (fuzz::Entries(space.work) != beside)
        fuzz::Finding("the merge wrote outside the program folder:",
                      fuzz::Entries(space.work).join(QLatin1Char(' ')));

    // The program's own files still read after the merge: the catalogue, the listed dictionary and
    // the first new dictionaries, unless the template they were copied from is the crafted file.
    fuzz::CheckProgramFilesRead(space.program, result, target, role == fuzz::Role::Template);
    return 0;
}
