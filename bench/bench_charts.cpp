// SPDX-License-Identifier: GPL-3.0-or-later
// The charts of a full memory image: the series built from the decoded records, then the 1600x1000 PNG of
// every panel, as the chart window's image and the command line's plot draw them. Budget: 300 ms together.

#include "chartfixture.h"
#include "charts/chartimage.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr double kBudgetMs = 300;
// Rows 6 to 4098, two records each, every 5 minutes: about four weeks.
constexpr int kFullMemoryRecords = 2 * (kMemo + 1 - 6);

void BM_Series(benchmark::State &state)
{
    const auto m = chartfixture::dayImage(kFullMemoryRecords, 5);
    int records = 0;
    for (auto _ : state) {
        const RecordSeries s = buildSeries(decodeRecords(*m, kMemo, 2080050));
        records = s.size();
        benchmark::DoNotOptimize(s.times.constData());
    }
    state.counters["records"] = records;
}

void BM_SeriesAndPng(benchmark::State &state)
{
    const auto m = chartfixture::dayImage(kFullMemoryRecords, 5);
    const float nserie = float(state.range(0));
    qsizetype bytes = 0;
    double slowestMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const RecordSeries s = buildSeries(decodeRecords(*m, kMemo, nserie));
        const QByteArray png = renderPanelsPng(s, availableQuantities(s), QSize(1600, 1000));
        slowestMs = std::max(slowestMs, timer.nsecsElapsed() / 1e6);
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["png_bytes"] = double(bytes);
    state.counters["slowest_ms"] = slowestMs;
    if (slowestMs > kBudgetMs)
        state.SkipWithError("over the 300 ms budget");
}

} // namespace

BENCHMARK(BM_Series)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesAndPng)->Arg(2079999)->Arg(2080050)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
