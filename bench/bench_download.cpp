// SPDX-License-Identifier: GPL-3.0-or-later
// A full 4096-block download from logger-sim over an unpaced pty, through the real main window and
// SerialChannel. The time runs from the moment the progress bar is set up (just before channel 4 opens and
// sends 0x55, after the wake step) to the success message; the export that follows is cancelled at its save
// dialog and not timed.

#include "e2etest.h"
#include "link/serialchannel.h"
#include "ops/download.h"
#include "windows/progress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSignalSpy>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// Calls back when the watched window is shown: the download shows the progress window right before channel 4.
class ShowWatch : public QObject
{
public:
    explicit ShowWatch(std::function<void()> onShow) : onShow(std::move(onShow)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            onShow();
        return false;
    }

private:
    std::function<void()> onShow;
};

void BM_DownloadOverPty(benchmark::State &state)
{
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("8180")});
    if (!sim.started()) {
        state.SkipWithError("logger-sim did not start");
        return;
    }
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    inicio &w = t.window();
    w.state().numpuerto = 1;
    w.state().memo = kMemo;
    for (int c = 1; c <= 6; ++c) {
        w.channel(c).setPort(1);
        w.channel(c).configure(c == 6 ? 31 : c == 1 ? 21 : 1);
    }

    QElapsedTimer clock;
    qint64 startNs = 0, endNs = 0;
    clock.start();
    ShowWatch watch([&] {
        if (startNs == 0)
            startNs = clock.nsecsElapsed();
    });
    w.progressWindow().installEventFilter(&watch);
    // Waited for in a real event loop, which delivers each block as soon as it arrives.
    QTimer done;
    done.setSingleShot(true);
    QSignalSpy doneSpy(&done, &QTimer::timeout);
    t.messages.onShow = [&](const QString &text) {
        if (text == QStringLiteral("La descarga de datos se realizó con exito")) {
            endNs = clock.nsecsElapsed();
            done.start(0);
        }
    };
    double totalS = 0;
    for (auto _ : state) {
        startNs = endNs = 0;
        t.messages.shown.clear();
        w.Command13->click();
        if (!doneSpy.wait(60000) || endNs == 0 || w.state().contador != kMemo) {
            state.SkipWithError("download did not complete");
            return;
        }
        const double seconds = double(endNs - startNs) / 1e9;
        state.SetIterationTime(seconds);
        totalS += seconds;
    }
    const double n = double(state.iterations());
    state.counters["per_block_us"] = totalS / n / 4096 * 1e6;
}

} // namespace

BENCHMARK(BM_DownloadOverPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
