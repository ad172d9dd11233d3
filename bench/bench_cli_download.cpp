// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli's download from logger-sim over an unpaced pty, to hold against the window's bench_download on
// the same machine: the same stretch is timed (from just before channel 4 opens, after the wake step, to the
// last block), through the command line's own session and channels. The second benchmark runs the
// telelog-cli executable for a whole download with its files and reports the process's peak memory.

#include "cli/sessionclient.h"
#include "cliprocess.h"
#include "e2etest.h"
#include "hostclock.h"
#include "hostfiles.h"
#include "qtserialdevice.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

void BM_CliDownloadOverPty(benchmark::State &state)
{
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("8180")});
    if (!sim.started()) {
        state.SkipWithError("logger-sim did not start");
        return;
    }
    QtSerialDeviceFactory serial;
    ListPortTable ports;
    HostClock clock;
    HostFiles files;
    CliEnvironment env;
    env.clock = &clock;
    env.files = &files;
    env.ports = &ports;
    env.serial = &serial;
    env.sessionThread = true;
    SessionClient session(env, sim.devicePath());
    if (session.connect()) {
        state.SkipWithError("the logger did not answer the probe");
        return;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    qint64 startNs = 0;
    QObject::connect(&session.session(), &LoggerSession::opening, &session.session(),
                     [&](Operation) { startNs = elapsed.nsecsElapsed(); }, Qt::DirectConnection);
    double totalS = 0;
    for (auto _ : state) {
        DownloadResult downloaded;
        const std::optional<SessionFailure> failure = session.download(downloaded, {});
        const qint64 endNs = elapsed.nsecsElapsed();
        if (failure) {
            state.SkipWithError(qPrintable(failure->text()));
            return;
        }
        const double seconds = double(endNs - startNs) / 1e9;
        state.SetIterationTime(seconds);
        totalS += seconds;
    }
    state.counters["per_block_us"] = totalS / double(state.iterations()) / 4096 * 1e6;
}

// The executable itself, start to end: probe, configuration read, download, both files written.
void BM_CliProcessPeakMemory(benchmark::State &state)
{
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("8180")});
    QTemporaryDir dir;
    if (!sim.started() || !dir.isValid()) {
        state.SkipWithError("logger-sim did not start");
        return;
    }
    const QByteArray program = CliProcess::program().toLocal8Bit();
    const QByteArray port = sim.devicePath().toLocal8Bit();
    const QByteArray csv = dir.filePath(QStringLiteral("datos.CSV")).toLocal8Bit();
    long peakKb = 0;
    for (auto _ : state) {
        const char *argv[] = {program.constData(), "download", "--port",        port.constData(),
                              "--quiet",           "--csv",    csv.constData(), nullptr};
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("telelog-cli did not start");
            return;
        }
        int status = 0;
        rusage usage = {};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the download did not complete");
            return;
        }
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["peak_rss_kb"] = double(peakKb);
}

} // namespace

BENCHMARK(BM_CliDownloadOverPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CliProcessPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
