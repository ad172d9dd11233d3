// SPDX-License-Identifier: GPL-3.0-or-later
// How long the window's thread is held: the longest gap between two ticks of a 10 ms timer on it, during a
// whole download (the 2-second wake step at its real length, the blocks from logger-sim over an unpaced pty,
// the export with its CSV and raw image, the merge into a SQLite archive), and during a merge into a
// PostgreSQL server that takes the connection and never answers. Each runs with the logger session on a
// thread of its own, as the program runs it, and on the window's thread, as the window ran before.

#include "e2etest.h"
#include "hungdatabase.h"
#include "session/loggersession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// The longest gap between two ticks of a 10 ms timer on the window's thread.
class TickGaps
{
public:
    TickGaps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longestMs = 0;
        m_elapsed.start();
        m_last = 0;
        m_timer.start(10);
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longestMs;
    }

private:
    void tick()
    {
        const qint64 now = m_elapsed.nsecsElapsed();
        m_longestMs = std::max(m_longestMs, double(now - m_last) / 1e6);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    qint64 m_last = 0;
    double m_longestMs = 0;
};

// Runs the window's events until the condition holds; false after timeoutMs. A timer wakes the loop up at
// least every 10 ms, so that it never spins.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QTimer wake;
    wake.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Window : E2eTest
{
    explicit Window(const QString &port, SessionThreading threading)
    {
        // Every wait at its real length: the wake step holds the session for 2 seconds.
        clock = ScaledClock(1.0, 2000);
        ports.paths = {port};
        inicio &w = window(threading);
        QSignalSpy finished(&w, &inicio::startUpFinished);
        started = w.startUp() && (finished.count() == 1 || finished.wait(30000)) &&
                  runUntil([&w] { return w.Timer1->isActive() && w.state().contador == 0; }, 30000);
        messages.shown.clear();
    }
    bool started = false;

    // One download through the window, to the end of its export.
    bool download(const QString &csv)
    {
        dialogs.replies = {csv};
        messages.shown.clear();
        button("Command13")->click();
        return runUntil([this] { return messages.texts().contains(QStringLiteral("Desea Abrir Archivo")); },
                        60000) &&
               runUntil([this] { return button("Command13")->isEnabled(); }, 60000);
    }
};

void BM_LongestGapDuringDownload(benchmark::State &state)
{
    const auto threading = SessionThreading(state.range(0));
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("8180")});
    QTemporaryDir dir;
    if (!sim.started() || !dir.isValid()) {
        state.SkipWithError("logger-sim did not start");
        return;
    }
    Window t(sim.devicePath(), threading);
    if (!t.started) {
        state.SkipWithError("start-up did not finish");
        return;
    }
    t.w->setArchiveSettings({true, dir.filePath(QStringLiteral("archive.sqlite"))});
    TickGaps gaps;
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        gaps.start();
        if (!t.download(dir.filePath(QStringLiteral("datos%1.CSV").arg(n++)))) {
            state.SkipWithError("the download did not complete");
            return;
        }
        longest = std::max(longest, gaps.stop());
    }
    state.counters["longest_gap_ms"] = longest;
}

void BM_LongestGapDuringHungMerge(benchmark::State &state)
{
    const auto threading = SessionThreading(state.range(0));
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("500")});
    QTemporaryDir dir;
    if (!sim.started() || !dir.isValid()) {
        state.SkipWithError("logger-sim did not start");
        return;
    }
    Window t(sim.devicePath(), threading);
    if (!t.started) {
        state.SkipWithError("start-up did not finish");
        return;
    }
    TickGaps gaps;
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        HungDatabase hung;
        t.w->setArchiveSettings({true, hung.url()});
        t.dialogs.replies = {dir.filePath(QStringLiteral("hung%1.CSV").arg(n++))};
        t.messages.shown.clear();
        // From the files written until a second into the merge's wait on the server.
        t.messages.onShow = [&](const QString &text) {
            if (text == QStringLiteral("Desea Abrir Archivo"))
                gaps.start();
        };
        t.button("Command13")->click();
        const bool waiting = runUntil([&hung] { return hung.clientWaiting(); }, 60000);
        QElapsedTimer second;
        second.start();
        runUntil([&second] { return second.elapsed() >= 1000; }, 2000);
        longest = std::max(longest, gaps.stop());
        t.messages.onShow = nullptr;
        hung.release();
        if (!waiting || !runUntil([&t] { return t.button("Command13")->isEnabled(); }, 60000)) {
            state.SkipWithError("the merge did not reach the server");
            return;
        }
    }
    state.counters["longest_gap_ms"] = longest;
}

} // namespace

BENCHMARK(BM_LongestGapDuringDownload)
    ->ArgName("caller_thread")
    ->Arg(int(SessionThreading::OwnThread))
    ->Arg(int(SessionThreading::CallerThread))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LongestGapDuringHungMerge)
    ->ArgName("caller_thread")
    ->Arg(int(SessionThreading::OwnThread))
    ->Arg(int(SessionThreading::CallerThread))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
