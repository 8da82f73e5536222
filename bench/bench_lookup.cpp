// SPDX-License-Identifier: GPL-3.0-or-later
// Speed and memory of the main window's lookup commands, driven through the real window
// offscreen with the test doubles: on a large program folder (20 dictionaries of 50,000 rows,
// 1,000,000 keys; made once and kept in AUGURDEX_BENCH_DATA or the build folder) and on the
// sample dictionaries. Each figure runs from the click to the repainted key list or the request
// to navigate. Every command looks at its dictionaries, as the program does: their keys come from
// the main window's key cache, filled at start-up, while the files' stamps are unchanged, and a
// file is opened only when its stamp changed.
//
// Targets at 1,000,000 keys, cache filled: a search over "All" at most 3 ms exact and 6 ms
// wildcard; Display of a key of the last dictionary at most 2 ms; choosing "All" or emptying the
// keyword box at most 10 ms; the first search after one dictionary changed at most that file's
// own read plus 20 ms. RawRead is the engine's own read of the same files, for the ratios (about
// 340 ms on a quiet machine). On the sample dictionaries each command at most 20 ms. Peak memory
// at most 120 MB (printed at the end).
//
// Suggestions at 1,000,000 keys: a list of close keys over "All" at most 20 ms once each
// dictionary's folded copy is made (Suggest/All), the ranking alone beside it (Suggest/rank), and
// the first list of a run, which folds every key (Suggest/All/folding).

#include "benchdata.h"
#include "controls.h"
#include "doubles.h"
#include "fixtures.h"

#include "lookup/commandrunner.h"
#include "lookup/foldedkeys.h"
#include "lookup/keylistmodel.h"
#include "lookup/lookup.h"
#include "lookup/suggestions.h"
#include "lookup/suggestscope.h"
#include "mainwindow/mainwindow.h"
#include "shell/appshell.h"
#include "store/store.h"
#include "webview/browserwindow.h"
#include "webview/entryview.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using mainwindow::MainWindow;

namespace {

// The main window's controls, by their object names.
QComboBox *cboNames(const QWidget *window) {
    return controls::find<QComboBox>(window, QStringLiteral("cboNames"));
}

QTableView *lstKeys(const QWidget *window) {
    return controls::find<QTableView>(window, QStringLiteral("lstKeys"));
}

QRadioButton *optExact(const QWidget *window) {
    return controls::find<QRadioButton>(window, QStringLiteral("optExact"));
}

QRadioButton *optWildCard(const QWidget *window) {
    return controls::find<QRadioButton>(window, QStringLiteral("optWildCard"));
}

QLineEdit *txtKey(const QWidget *window) {
    return controls::find<QLineEdit>(window, QStringLiteral("txtKey"));
}

using benchdata::kDictionaries;
using benchdata::kRows;

QString bigDataDir() {
    const QByteArray fromEnvironment = qgetenv("AUGURDEX_BENCH_DATA");
    return fromEnvironment.isEmpty() ? QStringLiteral(AUGURDEX_BENCH_DEFAULT_DATA)
                                     : QString::fromLocal8Bit(fromEnvironment);
}

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One program folder with its main window open, as after start-up (offline: nothing loads).
struct Session {
    explicit Session(const QString &dir) {
        app = std::make_unique<shell::AppShell>(platform.platform(), dir);
        window = app->mainWindow();
        window->waitForLists();
        app->showEntryView();
        window->show();
        window->resize(900, 700);
        QApplication::processEvents();
    }
    ~Session() { app.reset(); }

    QStringList names() const {
        QStringList list;
        for (int i = 1; i < cboNames(window)->count(); ++i)
            list << cboNames(window)->itemText(i);
        return list;
    }
    void choose(const QString &scope) const {
        cboNames(window)->setCurrentIndex(cboNames(window)->findText(scope));
    }
    void chooseByUser(const QString &scope) const {
        choose(scope);
        emit cboNames(window)->activated(cboNames(window)->currentIndex());
    }
    // The full key list, as after start-up or an emptied keyword box.
    void fullList() const {
        txtKey(window)->setText(QStringLiteral("x"));
        txtKey(window)->clear();
    }
    // Runs the command, then lets the key list lay out and paint what it now holds. Returns the
    // wall time; the main thread's processor time goes to `cpuSeconds`, a steadier figure on a
    // machine that other work keeps busy.
    double timed(const std::function<void()> &command) {
        // The click comes to a window that has finished painting what the set-up changed.
        lstKeys(window)->viewport()->repaint();
        QApplication::processEvents();
        timespec cpuStart{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        QElapsedTimer timer;
        timer.start();
        command();
        commandSeconds = double(timer.nsecsElapsed()) / 1e9;
        lstKeys(window)->viewport()->repaint();
        QApplication::processEvents();
        const double wall = double(timer.nsecsElapsed()) / 1e9;
        timespec cpuEnd{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        cpuSeconds =
            double(cpuEnd.tv_sec - cpuStart.tv_sec) + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
        return wall;
    }
    double cpuSeconds = 0;
    double commandSeconds = 0;

    doubles::TestPlatform platform;
    std::unique_ptr<shell::AppShell> app;
    MainWindow *window = nullptr;
};

// Times one command: wall time as the benchmark's time, processor time as the counter cpu_ms.
void measure(benchmark::State &state, Session &s, const std::function<void()> &command) {
    state.SetIterationTime(s.timed(command));
    state.counters["cpu_ms"] = s.cpuSeconds * 1000;
    state.counters["cmd_ms"] = s.commandSeconds * 1000;
}

std::unique_ptr<Session> g_big;
std::unique_ptr<Session> g_sample;

void setMode(Session &s, const QString &mode) {
    (mode == QLatin1String("wildcard") ? optWildCard(s.window) : optExact(s.window))->setChecked(true);
}

void search(benchmark::State &state, Session &s, const QString &trigger, const QString &scope,
            const QString &mode, const QString &term) {
    qint64 found = 0;
    for (auto _ : state) {
        s.fullList();
        s.choose(scope);
        setMode(s, mode);
        txtKey(s.window)->setText(term);
        measure(state, s, [&] {
            if (trigger == QLatin1String("enter")) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QApplication::sendEvent(txtKey(s.window), &press);
            } else {
                s.window->findChild<QPushButton *>(QStringLiteral("cmdSearch"))->click();
            }
        });
        found = lstKeys(s.window)->model()->rowCount();
    }
    state.counters["keys"] = double(found);
}

void chooseAll(benchmark::State &state, Session &s) {
    for (auto _ : state) {
        s.choose(s.names().first());
        measure(state, s, [&] { s.chooseByUser(QStringLiteral("All")); });
    }
    state.counters["keys"] = double(lstKeys(s.window)->model()->rowCount());
}

void chooseOne(benchmark::State &state, Session &s) {
    for (auto _ : state) {
        s.fullList();
        measure(state, s, [&] { s.chooseByUser(s.names().last()); });
    }
    state.counters["keys"] = double(lstKeys(s.window)->model()->rowCount());
}

void emptyBox(benchmark::State &state, Session &s) {
    for (auto _ : state) {
        txtKey(s.window)->setText(QStringLiteral("x"));
        measure(state, s, [&] { txtKey(s.window)->clear(); });
    }
    state.counters["keys"] = double(lstKeys(s.window)->model()->rowCount());
}

// Display with "All" of the last key of the last dictionary: every dictionary is read.
void displayLast(benchmark::State &state, Session &s) {
    s.choose(QStringLiteral("All"));
    s.fullList();
    QAbstractItemModel *model = lstKeys(s.window)->model();
    const QString key = model->index(model->rowCount() - 1, 0).data(Qt::EditRole).toString();
    setMode(s, QStringLiteral("exact"));
    for (auto _ : state) {
        txtKey(s.window)->setText(key);
        s.app->state().storeKeyword(QString());
        measure(state, s, [&] { s.window->findChild<QPushButton *>(QStringLiteral("cmdDisplay"))->click(); });
    }
    if (s.app->state().pendingAddress().isEmpty() ||
        s.app->state().pendingAddress() == key.trimmed().toLower())
        state.SkipWithError("the key was not found");
}

// The window with a million items: scrolling to the end, selecting, resizing the column.
void viewScroll(benchmark::State &state, Session &s) {
    s.fullList();
    QTableView *list = lstKeys(s.window);
    bool bottom = false;
    for (auto _ : state) {
        bottom = !bottom;
        measure(state, s, [&] { bottom ? list->scrollToBottom() : list->scrollToTop(); });
    }
    state.counters["keys"] = double(lstKeys(s.window)->model()->rowCount());
}

void viewSelect(benchmark::State &state, Session &s) {
    s.fullList();
    QTableView *list = lstKeys(s.window);
    int row = 0;
    for (auto _ : state) {
        row = (row + 333331) % lstKeys(s.window)->model()->rowCount();
        measure(state, s, [&] {
            const QModelIndex index = lstKeys(s.window)->model()->index(row, 0);
            list->setCurrentIndex(index);
            list->scrollTo(index);
        });
    }
}

void viewHeader(benchmark::State &state, Session &s) {
    s.fullList();
    QHeaderView *header = lstKeys(s.window)->horizontalHeader();
    const int width = header->sectionSize(0);
    int step = 0;
    for (auto _ : state)
        measure(state, s, [&] { header->resizeSection(0, width + (++step % 2) * 40); });
}

// The engine's own read of the same files, keyed and opened as the program opens them: every
// cell of every row of each file, as text.
void rawRead(benchmark::State &state, const QString &dir, const QStringList &names) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        const qint64 bytes = benchdata::rawRead(dir, names, error);
        if (bytes < 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(bytes);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["files"] = double(names.size());
}

// What a fresh read does before it looks at a key: open each file in scope and take its stamp.
// What a command does for a file whose keys are kept follows: StampAll.
void openAll(benchmark::State &state, const QString &dir, const QStringList &names) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &name : names)
            benchmark::DoNotOptimize(
                store::Stamp(store::OpenDictionaryLazily(store::DictionaryPath(dir, name))));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["files"] = double(names.size());
}

// What every command does for a file whose keys are kept: take its stamp by path. The floor under
// the figures above.
void stampAll(benchmark::State &state, const QString &dir, const QStringList &names) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &name : names)
            benchmark::DoNotOptimize(store::Stamp(store::DictionaryPath(dir, name)));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["files"] = double(names.size());
}

// What handing a command to the worker thread and its result back costs, with a job that reads
// nothing: the share of every figure above that the worker adds.
void handOff(benchmark::State &state) {
    lookup::CommandRunner runner;
    constexpr int kJobs = 1000;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kJobs; ++i) {
            runner.run([] {
                return lookup::CommandRunner::Work{
                    [](lookup::KeyCache &cache) { benchmark::DoNotOptimize(&cache); }, [] {}};
            });
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 / kJobs);
    }
}

// The first search over "All" after the last dictionary changed: the key of its last row gets a
// letter in front, through the engine alone, and loses it again after the measurement.
void searchAfterChange(benchmark::State &state, Session &s) {
    const QString path = store::DictionaryPath(bigDataDir(), s.names().last());
    const QByteArray last = " where rowid = (select max(rowid) from data)";
    for (auto _ : state) {
        s.fullList();
        s.choose(QStringLiteral("All"));
        setMode(s, QStringLiteral("exact"));
        txtKey(s.window)->setText(QStringLiteral("ta"));
        const QString error = fixtures::runWithKey(path, "update data set Key = 'x' || Key" + last);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const int readBefore = s.window->keyCache().filesRead();
        measure(state, s, [&] { s.window->findChild<QPushButton *>(QStringLiteral("cmdSearch"))->click(); });
        state.counters["files_read"] = s.window->keyCache().filesRead() - readBefore;
        fixtures::runWithKey(path, "update data set Key = substr(Key, 2)" + last);
    }
    state.counters["keys"] = double(lstKeys(s.window)->model()->rowCount());
}

// A key of the list with two neighbours swapped and its case changed: what a hurried user types.
QString misspelled(Session &s) {
    s.fullList();
    QAbstractItemModel *model = lstKeys(s.window)->model();
    QString key = model->index(model->rowCount() / 2 + 17, 0).data(Qt::EditRole).toString().toUpper();
    if (key.size() >= 4)
        std::swap(key[1], key[2]);
    return key;
}

// The suggestions over "All" as the window's worker makes them: every dictionary opened, its keys
// from the key cache, its folded copy from the shelf (a fresh shelf each time with `folding`).
void suggest(benchmark::State &state, Session &s, bool folding) {
    static lookup::KeyCache cache(0);
    static lookup::FoldedKeyShelf shelf;
    const QString text = misspelled(s);
    lookup::SuggestionInput input{
        s.app->programDir(), s.names(), QStringLiteral("All"), text, &cache, &shelf};
    lookup::SuggestKeys(input); // the keys read once, as at start-up
    lookup::Suggestions found;
    for (auto _ : state) {
        lookup::FoldedKeyShelf fresh;
        input.shelf = folding ? &fresh : &shelf;
        QElapsedTimer timer;
        timer.start();
        found = lookup::SuggestKeys(input);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["suggested"] = double(found.keys.size());
}

// The ranking alone, over folded copies made beforehand.
void rank(benchmark::State &state, Session &s) {
    lookup::KeyCache cache(0);
    std::vector<std::shared_ptr<const lookup::KeyColumn>> columns;
    std::vector<std::shared_ptr<const lookup::FoldedKeys>> copies;
    lookup::FoldedKeyShelf shelf;
    std::vector<lookup::SuggestionSource> scope;
    for (const QString &name : s.names()) {
        lookup::KeyList keys;
        lookup::AppendKeys(s.app->programDir(), name, keys, &cache);
        auto column = std::make_shared<lookup::KeyColumn>();
        for (int row = 0; row < keys.size(); ++row)
            column->append(keys.at(row));
        columns.push_back(column);
        copies.push_back(shelf.folded(name, column));
        const lookup::KeyColumn *raw = column.get();
        scope.push_back({copies.back().get(), [raw](int row) { return raw->at(row); }});
    }
    const QString text = misspelled(s);
    lookup::Suggestions found;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        found = lookup::RankSuggestions(text, scope);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["suggested"] = double(found.keys.size());
}

void registerAll(const char *size, Session &s, bool withView) {
    auto add = [&](const std::string &name, std::function<void(benchmark::State &)> body) {
        benchmark::RegisterBenchmark((name + "/" + size).c_str(), std::move(body))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
    };
    const QString last = s.names().isEmpty() ? QString() : s.names().last();
    add("SearchAll/button/exact",
        [&s](benchmark::State &st) { search(st, s, "button", "All", "exact", "ta"); });
    add("SearchAll/button/wildcard",
        [&s](benchmark::State &st) { search(st, s, "button", "All", "wildcard", "ta"); });
    add("SearchAll/enter/exact",
        [&s](benchmark::State &st) { search(st, s, "enter", "All", "exact", "ta"); });
    add("SearchAll/enter/wildcard/every key",
        [&s](benchmark::State &st) { search(st, s, "enter", "All", "wildcard", "*"); });
    add("SearchOne/button/wildcard",
        [&s, last](benchmark::State &st) { search(st, s, "button", last, "wildcard", "ta"); });
    add("ChooseAll", [&s](benchmark::State &st) { chooseAll(st, s); });
    add("ChooseOne", [&s](benchmark::State &st) { chooseOne(st, s); });
    add("EmptyKeywordBox", [&s](benchmark::State &st) { emptyBox(st, s); });
    add("DisplayLastDictionary", [&s](benchmark::State &st) { displayLast(st, s); });
    add("RawRead", [&s](benchmark::State &st) { rawRead(st, s.app->programDir(), s.names()); });
    add("OpenAll", [&s](benchmark::State &st) { openAll(st, s.app->programDir(), s.names()); });
    add("Suggest/All", [&s](benchmark::State &st) { suggest(st, s, false); });
    add("Suggest/rank", [&s](benchmark::State &st) { rank(st, s); });
    add("Suggest/All/folding", [&s](benchmark::State &st) { suggest(st, s, true); });
    add("StampAll", [&s](benchmark::State &st) { stampAll(st, s.app->programDir(), s.names()); });
    if (withView) {
        add("HandOff", [](benchmark::State &st) { handOff(st); });
        add("View/scroll", [&s](benchmark::State &st) { viewScroll(st, s); });
        add("View/select", [&s](benchmark::State &st) { viewSelect(st, s); });
        add("View/header", [&s](benchmark::State &st) { viewHeader(st, s); });
        // Last: the changed file stays unsettled, and so is read anew, for a while after.
        add("RawRead/one dictionary",
            [&s](benchmark::State &st) { rawRead(st, s.app->programDir(), {s.names().last()}); });
        add("SearchAllAfterChange", [&s](benchmark::State &st) { searchAfterChange(st, s); });
    }
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const QString big = bigDataDir();
    benchdata::makeProgramFolder(big, kDictionaries, kRows);
    g_sample = std::make_unique<Session>(QStringLiteral(AUGURDEX_BENCH_SAMPLE_DIR));
    const long beforeBig = peakMegabytes();
    g_big = std::make_unique<Session>(big);
    std::printf("start-up with %d keys: peak memory %ld MB (%ld MB before)\n",
                lstKeys(g_big->window)->model()->rowCount(), peakMegabytes(), beforeBig);

    registerAll("sample", *g_sample, false);
    registerAll("1M", *g_big, true);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("peak memory of the process: %ld MB\n", peakMegabytes());
    // The cache filled up: Display in each dictionary keeps its links too, once the dictionary
    // changed by SearchAllAfterChange has settled.
    std::this_thread::sleep_for(std::chrono::nanoseconds(lookup::KeyCache::kSettleNanoseconds) +
                                std::chrono::milliseconds(100));
    optExact(g_big->window)->setChecked(true);
    txtKey(g_big->window)->setText(QStringLiteral("x"));
    for (const QString &name : g_big->names()) {
        g_big->choose(name);
        g_big->window->findChild<QPushButton *>(QStringLiteral("cmdDisplay"))->click();
    }
    QApplication::processEvents();
    std::printf("with every key and link of the %d dictionaries kept (%d kept): peak memory %ld MB\n",
                int(g_big->names().size()), g_big->window->keyCache().size(), peakMegabytes());

    g_big.reset();
    g_sample.reset();
    benchmark::Shutdown();
    return 0;
}
