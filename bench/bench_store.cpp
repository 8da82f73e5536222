// SPDX-License-Identifier: GPL-3.0-or-later
// Speed and memory of the dictionary store on a large program folder (20 dictionaries of 50,000
// rows, made once and kept in AUGURDEX_BENCH_DATA or the build folder). Targets: opening a file
// at most 2 ms; the scan of all 20 files at most 0.35 s and within 1.4x of SQLCipher's own read
// (BM_RawRead); a 50,000-row record set at most 3x the UTF-8 bytes of its text.

#include "benchdata.h"
#include "store/store.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using benchdata::kDictionaries;
using benchdata::kRows;

QString dataDir() {
    const QByteArray fromEnvironment = qgetenv("AUGURDEX_BENCH_DATA");
    return fromEnvironment.isEmpty() ? QStringLiteral(AUGURDEX_BENCH_DEFAULT_DATA)
                                     : QString::fromLocal8Bit(fromEnvironment);
}

const QStringList &names() {
    static const QStringList list = benchdata::dictionaryNames(kDictionaries);
    return list;
}

void BM_OpenDictionary(benchmark::State &state) {
    const QString path = store::DictionaryPath(dataDir(), names().first());
    for (auto _ : state) {
        store::Connection connection = store::OpenDictionary(path);
        benchmark::DoNotOptimize(connection.handle());
    }
}
BENCHMARK(BM_OpenDictionary)->Unit(benchmark::kMillisecond);

void BM_OpenRecords(benchmark::State &state) {
    store::Connection connection = store::OpenDictionary(store::DictionaryPath(dataDir(), names().first()));
    for (auto _ : state) {
        store::Recordset records = store::OpenRecords(connection);
        benchmark::DoNotOptimize(records.RecordCount());
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_OpenRecords)->Unit(benchmark::kMillisecond);

// What every search does: open each dictionary and look at the Key of every row.
void BM_ScanAllDictionaries(benchmark::State &state) {
    const QString dir = dataDir();
    qint64 rows = 0;
    for (auto _ : state) {
        qsizetype chars = 0;
        for (const QString &name : names()) {
            store::ScanDictionary(dir, name, [&](const store::Recordset &r) {
                chars += r.value(u"Key").text.size();
                ++rows;
                return true;
            });
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanAllDictionaries)->Unit(benchmark::kMillisecond);

// The same scan loading only the fields a command reads: Key (listing, searching) or Key and
// Link (showing an entry).
void BM_ScanAllDictionariesProjected(benchmark::State &state) {
    const QString dir = dataDir();
    const QStringList fields = state.range(0) == 1 ? QStringList{"Key"} : QStringList{"Key", "Link"};
    for (auto _ : state) {
        qsizetype chars = 0;
        for (const QString &name : names()) {
            store::ScanDictionary(
                dir, name,
                [&](const store::Recordset &r) {
                    chars += r.value(u"Key").text.size();
                    return true;
                },
                fields);
        }
        benchmark::DoNotOptimize(chars);
    }
    state.SetLabel(fields.join(QLatin1Char('+')).toStdString());
}
BENCHMARK(BM_ScanAllDictionariesProjected)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The engine's own read of the same files, keyed and opened the same way: the floor for the
// scan above.
void BM_RawRead(benchmark::State &state) {
    for (auto _ : state) {
        QString error;
        const qint64 bytes = benchdata::rawRead(dataDir(), names(), error);
        if (bytes < 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

// Memory held by a 50,000-row record set against the UTF-8 bytes of its text.
void BM_RecordsetMemory(benchmark::State &state) {
    const QString path = store::DictionaryPath(dataDir(), names().first());
    store::Connection connection = store::OpenDictionary(path);
    qsizetype memory = 0;
    for (auto _ : state) {
        store::Recordset records = store::OpenRecords(connection);
        memory = records.memoryUsed();
    }
    qint64 textBytes = 0;
    store::Recordset records = store::OpenRecords(connection);
    for (int row = 0; row < records.RecordCount(); ++row) {
        for (int c = 0; c < records.fieldNames().size(); ++c)
            textBytes += records.valueAt(row, c).text.toUtf8().size();
    }
    state.counters["memory_bytes"] = double(memory);
    state.counters["text_bytes"] = double(textBytes);
    state.counters["memory_per_text"] = double(memory) / double(textBytes);
}
BENCHMARK(BM_RecordsetMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        benchdata::makeProgramFolder(dataDir(), kDictionaries, kRows);
        // The one key derivation of the process happens here, not inside a measurement.
        store::OpenDictionary(store::CataloguePath(dataDir()));
    } catch (const store::StoreError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
