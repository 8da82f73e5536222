// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the update merge: 100,000 update rows (a tenth of them Links the dictionaries already
// hold) over the 20 dictionaries of 50,000 rows of the benchmark folder plus two new dictionaries.
// Target: at most 5 s per merge (median). Every repetition merges into a fresh copy of the folder;
// only the merge is timed.

#include "benchdata.h"
#include "merge/merge.h"
#include "store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using benchdata::kDictionaries;
using benchdata::kRows;
constexpr int kUpdateRows = 100000;
const QStringList kNewDictionaries{QStringLiteral("Numerology"), QStringLiteral("Feng Shui")};

QString dataDir() {
    const QByteArray fromEnvironment = qgetenv("AUGURDEX_BENCH_DATA");
    return fromEnvironment.isEmpty() ? QStringLiteral(AUGURDEX_BENCH_DEFAULT_DATA)
                                     : QString::fromLocal8Bit(fromEnvironment);
}

// Names in every letter case, as update files carry them.
QString anyCase(QRandomGenerator &random, const QString &name) {
    switch (random.bounded(3)) {
    case 0:
        return name.toLower();
    case 1:
        return name.toUpper();
    default:
        return name;
    }
}

// The update file: rows for the listed dictionaries and the two new ones in random order; every
// tenth row carries a Link its dictionary already has (for a new dictionary: one of an earlier row).
void writeUpdateFile(const QString &path, const QString &programDir) {
    const QStringList listed = benchdata::dictionaryNames(kDictionaries);
    QVector<QStringList> existingLinks;
    for (const QString &name : listed) {
        QStringList links;
        store::ScanDictionary(programDir, name, [&](const store::Recordset &r) {
            links << r.field(u"Link");
            return true;
        });
        existingLinks << links;
    }
    QRandomGenerator random(20261213);
    QVector<QStringList> newLinks(kNewDictionaries.size());
    QFile::remove(path);
    store::Connection connection = store::CreateDictionary(path, {"names", "Key", "Link"});
    store::Recordset records = store::OpenRecords(connection);
    connection.beginTransaction();
    for (int row = 0; row < kUpdateRows; ++row) {
        const int target = int(random.bounded(listed.size() + kNewDictionaries.size()));
        const bool isNew = target >= listed.size();
        const QString name = isNew ? kNewDictionaries.at(target - listed.size()) : listed.at(target);
        QString link;
        if (row % 10 == 9) {
            const QStringList &pool = isNew ? newLinks.at(target - listed.size()) : existingLinks.at(target);
            link = pool.isEmpty() ? QString() : pool.at(random.bounded(int(pool.size())));
        }
        if (link.isEmpty()) {
            link = QStringLiteral("https://update.example.org/wiki/Entry_%1_of_the_update_(%2)")
                       .arg(row)
                       .arg(name);
            if (isNew)
                newLinks[target - listed.size()] << link;
        }
        records.AddNew();
        records.setField(u"names", anyCase(random, name));
        records.setField(u"Key", QStringLiteral("Update key %1").arg(row));
        records.setField(u"Link", link);
        records.Update();
    }
    connection.commit();
}

void copyFolder(const QString &from, const QString &to) {
    for (const QString &file : QDir(from).entryList({QStringLiteral("*.dll")}, QDir::Files))
        QFile::copy(from + QLatin1Char('/') + file, to + QLatin1Char('/') + file);
}

void BM_MergeUpdateFile(benchmark::State &state) {
    const QString source = dataDir();
    benchdata::makeProgramFolder(source, kDictionaries, kRows);
    QTemporaryDir work;
    const QString updatePath = work.filePath(QStringLiteral("update.upd"));
    writeUpdateFile(updatePath, source);

    update::MergeResult result;
    for (auto _ : state) {
        QTemporaryDir program(work.filePath(QStringLiteral("program-XXXXXX")));
        copyFolder(source, program.path());
        QElapsedTimer timer;
        timer.start();
        result = update::MergeUpdateFile(program.path(), updatePath);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (result.status != update::MergeStatus::Merged || result.refused() != 0 ||
            result.dictionariesCreated.size() != kNewDictionaries.size()) {
            state.SkipWithError("the merge did not merge every row");
            break;
        }
    }
    state.counters["added"] = double(result.added);
    state.counters["duplicates"] = double(result.duplicates);
    state.counters["rows"] = double(result.rows);
}
BENCHMARK(BM_MergeUpdateFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
