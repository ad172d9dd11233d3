// SPDX-License-Identifier: GPL-3.0-or-later
// logger-sim: the station's data logger, played on the master side of a pseudo-terminal or on a TCP port.
#include "event_log.h"
#include "logger.h"
#include "memory_image.h"
#include "options.h"
#include "pty_transport.h"
#include "tcp_transport.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int)
{
    g_stop = true;
}

void installSignals()
{
    struct sigaction sa
    {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll returns EINTR and the loop sees the flag
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace loggersim;
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        if (parsed.error == "help") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "logger-sim: %s\n%s", parsed.error.c_str(), usageText().c_str());
        return 2;
    }
    const Options &options = *parsed.options;

    std::vector<std::uint8_t> memory;
    if (!options.memoryPath.empty()) {
        std::string error;
        memory = loadMemoryImage(options.memoryPath, error);
        if (memory.empty()) {
            std::fprintf(stderr, "logger-sim: %s\n", error.c_str());
            return 1;
        }
    } else {
        ImageParams params;
        params.records = options.records;
        params.start = options.recordsStart;
        params.intervalMinutes = options.intervalMinutes;
        params.seed = options.seed;
        params.evaporation = options.evaporation;
        memory = generateMemoryImage(params);
    }

    if (!options.dumpMemoryPath.empty()) {
        std::ofstream out(options.dumpMemoryPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(memory.data()), std::streamsize(memory.size()));
        if (!out) {
            std::fprintf(stderr, "logger-sim: no se puede escribir %s\n", options.dumpMemoryPath.c_str());
            return 1;
        }
        return 0;
    }

    EventLog events;
    events.verbose(options.verbose);
    if (!options.eventsPath.empty() && !events.open(options.eventsPath)) {
        std::fprintf(stderr, "logger-sim: no se puede abrir %s\n", options.eventsPath.c_str());
        return 1;
    }

    installSignals();
    RunOptions run;
    run.pace = options.pace;
    run.idleResetMs = options.idleResetMs;
    run.exitOnStdinEof = options.exitOnStdinEof;
    std::string error;
    if (!options.listenAddress.empty()) {
        TcpTransport transport;
        if (!transport.open(options.listenAddress, error)) {
            std::fprintf(stderr, "logger-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", transport.url().c_str());
        std::fflush(stdout);
        Logger logger(options, events, std::move(memory));
        transport.run(logger, run, g_stop);
        return 0;
    }

    PtyTransport transport;
    if (!transport.open(error)) {
        std::fprintf(stderr, "logger-sim: %s\n", error.c_str());
        return 1;
    }
    if (!options.linkPath.empty()) {
        struct stat st
        {
        };
        // Only an old link is replaced; a real file of that name is left alone.
        if (lstat(options.linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(options.linkPath.c_str());
        if (symlink(transport.slavePath().c_str(), options.linkPath.c_str()) != 0) {
            std::fprintf(stderr, "logger-sim: no se puede crear el enlace %s\n", options.linkPath.c_str());
            return 1;
        }
    }
    std::printf("%s\n", transport.slavePath().c_str());
    std::fflush(stdout);

    Logger logger(options, events, std::move(memory));
    transport.run(logger, run, g_stop);

    if (!options.linkPath.empty())
        unlink(options.linkPath.c_str());
    return 0;
}
