// SPDX-License-Identifier: GPL-3.0-or-later
#include "waits.h"

#include "link/serialchannel.h"
#include "platform/clock.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>

void settleWait(Clock &clock, int seconds)
{
    clock.settle(seconds * 1000);
}

namespace {
// Waits nest when a handler started inside one waits too; the window asks from its own thread.
std::atomic<int> waitsRunning = 0;
} // namespace

bool replyWaitRunning()
{
    return waitsRunning > 0;
}

void replyWait(Clock &clock, int seconds, const std::function<bool()> &condition)
{
    ++waitsRunning;
    const auto done = qScopeGuard([] { --waitsRunning; });
    const qint64 start = clock.monotonicMs();
    const qint64 limit = qint64(seconds) * 1000;
    for (;;) {
        const qint64 elapsed = clock.monotonicMs() - start;
        if (elapsed >= limit)
            return;
        clock.processEventsFor(int(limit - elapsed));
        if (condition())
            return;
    }
}

void wakeStep(SerialChannel &channel1, short port, Clock &clock)
{
    channel1.setPort(port);
    if (!channel1.open())
        return;
    channel1.writeByte(0xBE);
    settleWait(clock, 2);
    channel1.close();
}

bool exchangeWait(Clock &clock, const std::function<bool()> &done, const std::function<qint64()> &quietMs,
                  int quietLimitMs)
{
    for (;;) {
        if (done())
            return true;
        const qint64 quiet = quietMs();
        if (quiet >= quietLimitMs)
            return false;
        // In slices, so that a clock that lets a whole slice pass per round still sees each byte arrive.
        clock.processEventsFor(int(std::min<qint64>(quietLimitMs - quiet, 250)));
    }
}
