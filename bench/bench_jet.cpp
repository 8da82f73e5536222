// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of reading, merging and converting Jet (Access .mdb) files: the test files in
// tests/data/jet, and a generated Jet 4 dictionary of 50,000 rows (made once into the
// build's bench-data folder by augurdex-gen-jet). Every read runs the reader process.

#include "jet/reader.h"
#include "merge/merge.h"
#include "store/jetconvert.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Row count given to the generator and expected back by every 50,000-row check; an existing
// non-empty bench.dll is reused as it is, so its rows were fixed when it was first made.
constexpr int kRows = 50000;
const QString kFixtures = QStringLiteral(AUGURDEX_JET_FIXTURES);

// Joins a test file name onto the fixtures folder set at build time; nothing checks here that the
// file exists.
QString fixture(const char *name) {
    return kFixtures + QLatin1Char('/') + QLatin1String(name);
}

QString dataDir() {
    return QStringLiteral(AUGURDEX_BENCH_DEFAULT_DATA "/jet");
}

// The 50,000-row Jet dictionary "bench.dll" (and, as an update file, the same rows).
QString largeJetFile() {
    // The lambda runs on the first call only: later calls get the same path, or the same empty
    // string after a failed generation, with no retry.
    static const QString path = [] {
        const QString file = dataDir() + QStringLiteral("/bench.dll");
        // Any non-zero size counts as already generated; a missing file has size 0 and goes to the
        // generator.
        if (QFileInfo(file).size() > 0)
            return file;
        QDir().mkpath(dataDir());
        // Runs the generator as its own process and waits for it, giving it the empty template,
        // the target, the row count and a name. Only exit status 0 keeps the path; a failure to
        // start or a crash gives a negative status from execute and an empty path.
        const int status = QProcess::execute(QStringLiteral(AUGURDEX_GEN_JET),
                                             {fixture("jet4-pw-data-empty-template.mdb"), file,
                                              QString::number(kRows), QStringLiteral("Bench")});
        return status == 0 ? file : QString();
    }();
    return path;
}

// Each benchmark calls this before its loop and returns at once when it fails, so a skipped run
// times nothing.
bool ready(benchmark::State &state) {
    if (!QFileInfo(fixture("jet4-pw-data-dictionary.mdb")).isFile()) {
        state.SkipWithError("the Jet test files (tests/data/jet) are absent");
        return false;
    }
    if (largeJetFile().isEmpty()) {
        state.SkipWithError("the 50,000-row Jet file cannot be made");
        return false;
    }
    return true;
}

// A minimal folder in the program's own format, used as the merge target: a template with names,
// Key and Link fields and a catalogue with names and Database.
void makeOwnFolder(const QString &dir) {
    const QStringList fields{QStringLiteral("names"), QStringLiteral("Key"), QStringLiteral("Link")};
    store::CreateDictionary(store::TemplatePath(dir), fields);
    store::CreateDictionary(store::CataloguePath(dir), {QStringLiteral("names"), QStringLiteral("Database")});
}

// One small file: what the reader process costs per file.
void BM_OpenJetDictionary(benchmark::State &state) {
    if (!ready(state))
        return;
    const QString path = fixture("jet4-pw-data-dictionary.mdb");
    // The open sits inside the loop, so each figure is one full open and count; DoNotOptimize
    // keeps the count from being dropped.
    for (auto _ : state) {
        store::Connection connection = store::OpenDictionary(path);
        const store::Recordset records = store::OpenRecords(connection);
        benchmark::DoNotOptimize(records.RecordCount());
    }
}
BENCHMARK(BM_OpenJetDictionary)->Unit(benchmark::kMillisecond);

// Every test file's table, one after the other.
void BM_ReadAllFixtures(benchmark::State &state) {
    if (!ready(state))
        return;
    const QList<QPair<const char *, const char *>> files{{"jet3-cp1252-testIndexCodesV1997.mdb", "Table1"},
                                                         {"jet3-gbk-charsetGBK.mdb", "table1"},
                                                         {"jet3-pw-overflowTestV1997.mdb", "Table1"},
                                                         {"jet3-rc4-db97-enc.mdb", "Table1"},
                                                         {"jet3-text-overflowTestV1997.mdb", "Table1"},
                                                         {"jet4-pw-data-catalogue.mdb", "data"},
                                                         {"jet4-pw-data-dictionary.mdb", "data"},
                                                         {"jet4-pw-data-empty-template.mdb", "data"},
                                                         {"jet4-rc4-db-enc.mdb", "Table1"},
                                                         {"jet4-text-overflowTestV2000.mdb", "Table1"},
                                                         {"jet4-unicode-testUnicodeCompV2003.mdb", "Table"}};
    qint64 rows = 0;
    // rows adds up over every iteration, and kIsRate divides it by the elapsed time to give rows
    // per second for the whole run.
    for (auto _ : state) {
        for (const auto &file : files)
            rows += jet::ReadTable(fixture(file.first), QLatin1String(file.second),
                                   QStringLiteral("Hb8TqW2mKx5RvN7pLc"))
                        .rows;
    }
    state.counters["files"] = double(files.size());
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAllFixtures)->Unit(benchmark::kMillisecond);

void BM_OpenJet50k(benchmark::State &state) {
    if (!ready(state))
        return;
    for (auto _ : state) {
        store::Connection connection = store::OpenDictionary(largeJetFile());
        const store::Recordset records = store::OpenRecords(connection);
        // Any other count means the generated file or its reading went wrong, and the run is
        // reported as an error.
        if (records.RecordCount() != kRows)
            state.SkipWithError("wrong row count");
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_OpenJet50k)->Unit(benchmark::kMillisecond);

// The same rows in the program's own format, for comparison.
void BM_OpenOwn50k(benchmark::State &state) {
    if (!ready(state))
        return;
    // Copying and conversion run once, before the timed loop. Source and target are the same
    // folder, and the loop opens bench.dll from it.
    QTemporaryDir dir;
    QFile::copy(largeJetFile(), dir.filePath(QStringLiteral("bench.dll")));
    store::ConvertJetFolder(dir.path(), dir.path());
    const QString path = dir.filePath(QStringLiteral("bench.dll"));
    for (auto _ : state) {
        store::Connection connection = store::OpenDictionary(path);
        const store::Recordset records = store::OpenRecords(connection);
        benchmark::DoNotOptimize(records.RecordCount());
    }
}
BENCHMARK(BM_OpenOwn50k)->Unit(benchmark::kMillisecond);

// A Jet update file of 50,000 rows for a new dictionary, into a fresh program folder.
void BM_MergeJetUpdate50k(benchmark::State &state) {
    if (!ready(state))
        return;
    // Removed after the timing.
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    for (auto _ : state) {
        // Making the folder, its template and its catalogue is left out of the figure.
        state.PauseTiming();
        dirs.push_back(std::make_unique<QTemporaryDir>());
        makeOwnFolder(dirs.back()->path());
        state.ResumeTiming();
        // In an empty folder the dictionary is new, so every one of its rows should be counted as
        // added.
        const update::MergeResult result = update::MergeUpdateFile(dirs.back()->path(), largeJetFile());
        if (result.added != kRows)
            state.SkipWithError("not every row was added");
    }
    state.counters["rows"] = kRows;
}
// Fixed at three iterations, because each one writes 50,000 rows and keeps its folder until the
// vector is destroyed.
BENCHMARK(BM_MergeJetUpdate50k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A program folder of the first releases: the Jet catalogue, template and the 50,000-row
// dictionary, converted into another folder (written, read back and compared).
void BM_ConvertJetFolder50k(benchmark::State &state) {
    if (!ready(state))
        return;
    QTemporaryDir source;
    // The Jet files are copied under the names the store gives the catalogue, the template and a
    // dictionary, so the conversion sees a complete program folder.
    QFile::copy(fixture("jet4-pw-data-catalogue.mdb"), store::CataloguePath(source.path()));
    QFile::copy(fixture("jet4-pw-data-empty-template.mdb"), store::TemplatePath(source.path()));
    QFile::copy(largeJetFile(), store::DictionaryPath(source.path(), QStringLiteral("sample")));
    std::vector<std::unique_ptr<QTemporaryDir>> targets;
    for (auto _ : state) {
        state.PauseTiming();
        targets.push_back(std::make_unique<QTemporaryDir>());
        state.ResumeTiming();
        const store::JetConversion result = store::ConvertJetFolder(source.path(), targets.back()->path());
        // The total counts the rows of every converted file, so it is more than the dictionary's
        // kRows.
        if (result.rows != kRows + 4)
            state.SkipWithError("not every row was converted");
    }
    state.counters["rows"] = kRows + 4;
}
BENCHMARK(BM_ConvertJetFolder50k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Google Benchmark's own main reads the benchmark flags and runs each registered benchmark; no Qt
// application object is made.
BENCHMARK_MAIN();
