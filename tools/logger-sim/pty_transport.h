// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "logger.h"
#include "outbox.h"

#include <atomic>
#include <string>

namespace loggersim {

// The line: a pseudo-terminal whose slave side the program under test opens as its serial port.
class PtyTransport
{
public:
    PtyTransport() = default;
    ~PtyTransport();
    PtyTransport(const PtyTransport &) = delete;
    PtyTransport &operator=(const PtyTransport &) = delete;

    // Creates the pty and leaves the slave closed and raw at 19200 8N1. False with `error` set on failure.
    bool open(std::string &error);
    const std::string &slavePath() const { return m_slavePath; }

    // Serves the logger until `stop` becomes true or stdin ends (when asked to watch it).
    void run(Logger &logger, const RunOptions &options, const std::atomic<bool> &stop);

private:
    void discardStaleInput();

    int m_master = -1;
    std::string m_slavePath;
};

} // namespace loggersim
