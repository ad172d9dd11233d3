// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli collect --once over twelve unpaced logger-sim stations on pseudo-terminals, with --jobs 1, 4
// and 12: the whole executable's time, start to end (probe, configuration, download, files and the merge into
// a SQLite archive of its own for each station). With every station on a port of its own the runs overlap, so
// the time should fall nearly as the jobs grow.

#include "cliprocess.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kStations = 12;

void BM_CollectTwelveStations(benchmark::State &state)
{
    std::vector<std::unique_ptr<SimProcess>> sims;
    QByteArray list;
    for (int i = 1; i <= kStations; ++i) {
        sims.push_back(std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--records"), QStringLiteral("2000"), QStringLiteral("--serial"),
                        QStringLiteral("020803%1").arg(i, 2, 10, QLatin1Char('0'))}));
        if (!sims.back()->started()) {
            state.SkipWithError("logger-sim did not start");
            return;
        }
        list += QStringLiteral("[e%1]\nport = %2\n").arg(i).arg(sims.back()->devicePath()).toUtf8();
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("estaciones.ini")));
    if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
        state.SkipWithError("the station list could not be written");
        return;
    }
    file.close();
    int run = 0;
    for (auto _ : state) {
        CliProcess cli;
        QElapsedTimer elapsed;
        elapsed.start();
        const int status =
            cli.run({QStringLiteral("collect"), QStringLiteral("--stations"), file.fileName(),
                     QStringLiteral("--root"), dir.filePath(QStringLiteral("datos%1").arg(++run)),
                     QStringLiteral("--once"), QStringLiteral("--jobs"), QString::number(state.range(0))},
                    300000);
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        if (status != 0) {
            state.SkipWithError(cli.err().constData());
            return;
        }
    }
    state.counters["stations_per_s"] =
        benchmark::Counter(double(kStations) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_CollectTwelveStations)
    ->Arg(1)
    ->Arg(4)
    ->Arg(12)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
