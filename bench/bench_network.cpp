// SPDX-License-Identifier: GPL-3.0-or-later
// What a network port adds to one full download from an unpaced logger-sim: the same stretch as
// bench_cli_download (from just before channel 4 opens, after the wake step, to the last block; the
// connection to the server is part of it), through telelog-cli's session, over loopback TCP against the
// pseudo-terminal. Each iteration downloads over both, one right after the other, so that the load of a
// shared machine weighs on both alike; the reported time is the network's, with the medians of both and of
// the percentage the network adds as counters.
//
// Transports: logger-sim listening on TCP itself (--listen), and Debian's ser2net in raw and in
// telnet(rfc2217) mode in front of the pseudo-terminal, as the tests start it (no character delay).

#include "cli/sessionclient.h"
#include "e2etest.h"
#include "hostfiles.h"
#include "ser2netprocess.h"
#include "simprocess.h"
#include "transportfactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

enum class Transport
{
    DirectTcp,
    Ser2netRaw,
    Ser2netRfc2217,
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds of one download's timed stretch, or a negative number when it failed (why says why).
double timedDownload(SessionClient &session, QString *why)
{
    QElapsedTimer elapsed;
    qint64 startNs = -1;
    elapsed.start();
    const QMetaObject::Connection c = QObject::connect(
        &session.session(), &LoggerSession::opening, &session.session(),
        [&](Operation) { startNs = elapsed.nsecsElapsed(); }, Qt::DirectConnection);
    DownloadResult downloaded;
    const std::optional<SessionFailure> failure = session.download(downloaded, {});
    QObject::disconnect(c);
    const qint64 endNs = elapsed.nsecsElapsed();
    if (failure || startNs < 0) {
        *why = failure ? failure->text() : QStringLiteral("no opening");
        return -1;
    }
    return double(endNs - startNs) / 1e9;
}

void downloadAgainstPty(benchmark::State &state, Transport transport)
{
    const QStringList simulator{QStringLiteral("--records"), QStringLiteral("8180")};
    SimProcess ptySim(simulator);
    if (!ptySim.started()) {
        state.SkipWithError("logger-sim did not start");
        return;
    }
    std::unique_ptr<SimProcess> tcpSim;
    std::unique_ptr<Ser2netProcess> server;
    QString url;
    if (transport == Transport::DirectTcp) {
        tcpSim = std::make_unique<SimProcess>(
            simulator + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        url = tcpSim->devicePath();
    } else {
        if (Ser2netProcess::program().isEmpty()) {
            state.SkipWithError("ser2net is not installed (Debian package ser2net)");
            return;
        }
        // The pseudo-terminal is free between downloads: ser2net opens it only while a client is connected.
        server = std::make_unique<Ser2netProcess>(ptySim.devicePath(), transport == Transport::Ser2netRaw
                                                                           ? Ser2netProcess::Mode::Raw
                                                                           : Ser2netProcess::Mode::Rfc2217);
        url = server->started() ? server->url() : QString();
    }
    if (url.isEmpty()) {
        state.SkipWithError("the network port did not start");
        return;
    }

    HostDeviceFactory devices;
    ListPortTable ports;
    // The wake step's settle wait, outside the timed stretch, takes 150 ms instead of 2 s.
    ScaledClock clock{10.0, 150};
    HostFiles files;
    CliEnvironment env;
    env.clock = &clock;
    env.files = &files;
    env.ports = &ports;
    env.serial = &devices;
    // Each session on a thread of its own, as the program runs it.
    env.sessionThread = true;
    SessionClient overPty(env, ptySim.devicePath());
    SessionClient overNetwork(env, url);
    if (overPty.connect() || overNetwork.connect()) {
        state.SkipWithError("the logger did not answer the probe");
        return;
    }

    std::vector<double> ptyTimes;
    std::vector<double> networkTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        QString why;
        const double pty = timedDownload(overPty, &why);
        const double network = pty < 0 ? -1 : timedDownload(overNetwork, &why);
        if (network < 0) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        state.SetIterationTime(network);
        ptyTimes.push_back(pty);
        networkTimes.push_back(network);
        ratios.push_back(network / pty);
    }
    // Medians: a shared machine now and then stalls one download of the pair.
    state.counters["pty_ms"] = median(ptyTimes) * 1e3;
    state.counters["network_ms"] = median(networkTimes) * 1e3;
    state.counters["added_percent"] = (median(ratios) - 1) * 100;
    state.counters["per_block_us"] = median(networkTimes) / 4096 * 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::pair<const char *, Transport> transports[] = {
        {"BM_DownloadAgainstPty/direct_tcp", Transport::DirectTcp},
        {"BM_DownloadAgainstPty/ser2net_raw", Transport::Ser2netRaw},
        {"BM_DownloadAgainstPty/ser2net_rfc2217", Transport::Ser2netRfc2217},
    };
    for (const auto &[name, transport] : transports) {
        benchmark::RegisterBenchmark(name, downloadAgainstPty, transport)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
