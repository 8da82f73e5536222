// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the History list at its fullest: 10,000 entries in a real history file, shown in the
// real window offscreen. Each figure runs to the repainted list.
//
// Target: opening the History list, and each key typed into its filter, at most 50 ms.

#include "doubles.h"

#include "dialogs/historywindow.h"
#include "history/historyfile.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<history::HistoryFile> file;
    doubles::RecordingMessageBoxes messages;
    doubles::ScriptedFileDialogs files;

    Fixture() {
        file = std::make_unique<history::HistoryFile>(dir.filePath("history.sqlite"));
        const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
        // Terms that look like keys: a word from a small list and a number, so that a filter of
        // one to five letters keeps anything from all to a handful of them.
        const QStringList words{"Ophiuchus", "Hagalaz",       "Ajna",     "Ouija", "Tarot",
                                "Aries",     "Eight of Cups", "Number 7", "Snake", "Clairvoyance"};
        for (int i = 0; i < history::kMaxEntries; ++i) {
            file->record({words.at(i % words.size()) + QLatin1Char(' ') + QString::number(i),
                          QStringLiteral("dictionary %1").arg(i % 20),
                          QStringLiteral("https://example.org/%1").arg(i), start.addSecs(i)});
        }
    }
};

Fixture &Data() {
    static Fixture fixture;
    return fixture;
}

void Settle(QWidget *window) {
    window->repaint();
    QApplication::processEvents();
}

void OpenHistoryList(benchmark::State &state) {
    Fixture &data = Data();
    for (auto _ : state) {
        dialogs::HistoryWindow window(*data.file, data.messages, data.files);
        window.showHistory();
        Settle(&window);
        benchmark::DoNotOptimize(window.findChild<QTreeView *>()->model()->rowCount());
    }
}
BENCHMARK(OpenHistoryList)->Unit(benchmark::kMillisecond)->UseRealTime();

void FilterAsYouType(benchmark::State &state) {
    Fixture &data = Data();
    dialogs::HistoryWindow window(*data.file, data.messages, data.files);
    window.showHistory();
    Settle(&window);
    auto *filter = window.findChild<QLineEdit *>(QStringLiteral("txtHistoryFilter"));
    const QString typed = QStringLiteral("ophiuchus 99");
    int next = 0;
    for (auto _ : state) {
        // One key at a time, as typed; after the last, the box is emptied (the widest list).
        filter->setText(next < typed.size() ? typed.left(next + 1) : QString());
        Settle(&window);
        next = (next + 1) % (typed.size() + 1);
    }
}
BENCHMARK(FilterAsYouType)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
