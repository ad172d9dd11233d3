// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/csvexport.h"
#include "data/memorywalk.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

// A download as the logger leaves it: rows 6..3999 hold records every 5 minutes with changing readings,
// the rest is erased memory.
std::unique_ptr<Memoria> realisticImage()
{
    auto m = std::make_unique<Memoria>();
    m->fill(0xFF);
    int minutes = 0;
    for (int r = 6; r < 4000; ++r) {
        for (int half = 0; half < 2; ++half, minutes += 5) {
            quint8 *rec = m->row(r) + half * 32;
            const int day = minutes / 1440;
            rec[0] = bcd(minutes / 60 % 24);
            rec[1] = bcd(minutes % 60);
            rec[2] = 0;
            rec[3] = bcd(1 + day % 28);
            rec[4] = bcd(1 + day / 28 % 12);
            rec[5] = 0x16;
            const int wave = minutes % 997;
            const int values[] = {400 + wave % 300, 500 + wave % 250, 0,
                                  120 + wave % 80,  wave * 3,         10 + wave % 20};
            const int offsets[] = {8, 10, 0, 13, 15, 17};
            for (int i = 0; i < 6; ++i) {
                if (offsets[i] == 0)
                    continue;
                rec[offsets[i]] = quint8(values[i] >> 8);
                rec[offsets[i] + 1] = quint8(values[i]);
            }
            rec[12] = quint8((wave % 17) * 10);
            rec[19] = quint8(wave % 7);
            rec[23] = 0;
            rec[24] = quint8(wave % 200);
        }
    }
    return m;
}

void BM_ProcesoAndCsvText(benchmark::State &state)
{
    const auto m = realisticImage();
    const float nserie = float(state.range(0));
    const QByteArray header =
        csvHeader(QDate(2016, 9, 7), QTime(12, 0, 0), QStringLiteral("Muestras cada  5 Minutos\r\n"));
    ProcesoState st;
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray body;
        walkMemoria(*m, kMemo, nserie, st, body, {}, {});
        const QByteArray text = csvFileText(header, isEvaporationModel(nserie), body);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["file_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_ProcesoAndCsvText)->Arg(2079999)->Arg(2080050)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
