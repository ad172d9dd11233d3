// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>

namespace loggersim {

// One line per finished or failed exchange, for tests that watch the logger from outside.
// Deviations also go to stderr, prefixed "logger-sim: ".
class EventLog
{
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    bool open(const std::string &path);
    void event(const std::string &line);
    void deviation(const std::string &text);
    void verbose(bool on) { m_verbose = on; }
    void note(const std::string &text); // stderr only, with --verbose

private:
    std::FILE *m_file = nullptr;
    bool m_verbose = false;
};

} // namespace loggersim
