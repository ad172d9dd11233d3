// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "logger.h"

#include <chrono>
#include <deque>

namespace loggersim {

// How a transport serves the logger.
struct RunOptions
{
    bool pace = false;
    int idleResetMs = 1500;
    bool exitOnStdinEof = false;
};

// The logger's bytes on their way to the line: all at once, or at the rate of 19200 baud.
class Outbox
{
public:
    using Clock = std::chrono::steady_clock;

    explicit Outbox(bool pace) : m_pace(pace) {}

    void add(const Bytes &bytes);
    void clear() { m_pending.clear(); }
    bool empty() const { return m_pending.empty(); }
    // Whether bytes wait and may go now.
    bool due() const;
    // Milliseconds until the next paced character is due, -1 when none waits or nothing is paced.
    int msUntilDue() const;
    // Writes to fd what may go now; false when the descriptor failed for good.
    bool writeTo(int fd);

    // Rounded up, so that a wait for a time not yet due never turns into a spin.
    static int msUntil(Clock::time_point when);

private:
    bool m_pace;
    std::deque<std::uint8_t> m_pending;
    Clock::time_point m_nextWrite = Clock::now();
};

} // namespace loggersim
