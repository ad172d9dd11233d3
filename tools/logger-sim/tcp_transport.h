// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "logger.h"
#include "outbox.h"

#include <atomic>
#include <string>

namespace loggersim {

// The line as a serial device server's raw TCP port gives it: the program connects to tcp://HOST:PORT. One
// client at a time, as such servers serve one; a second is closed at once, as a busy server does.
class TcpTransport
{
public:
    TcpTransport() = default;
    ~TcpTransport();
    TcpTransport(const TcpTransport &) = delete;
    TcpTransport &operator=(const TcpTransport &) = delete;

    // Listens on address, "HOST:PORT" ("[::1]:PORT" for IPv6; port 0 takes a free one). False with `error`
    // set on failure.
    bool open(const std::string &address, std::string &error);
    // Where it listens, as the program takes it: tcp://127.0.0.1:40123.
    const std::string &url() const { return m_url; }

    // Serves the logger until `stop` becomes true or stdin ends (when asked to watch it).
    void run(Logger &logger, const RunOptions &options, const std::atomic<bool> &stop);

private:
    void dropClient(Logger &logger, Outbox &outbox);

    int m_listen = -1;
    int m_client = -1;
    std::string m_url;
};

} // namespace loggersim
