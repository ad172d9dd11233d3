// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_log.h"

namespace loggersim {

EventLog::~EventLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool EventLog::open(const std::string &path)
{
    m_file = std::fopen(path.c_str(), "a");
    return m_file != nullptr;
}

void EventLog::event(const std::string &line)
{
    if (!m_file)
        return;
    std::fprintf(m_file, "%s\n", line.c_str());
    std::fflush(m_file);
}

void EventLog::deviation(const std::string &text)
{
    std::fprintf(stderr, "logger-sim: %s\n", text.c_str());
    std::fflush(stderr);
    event("deviation " + text);
}

void EventLog::note(const std::string &text)
{
    if (!m_verbose)
        return;
    std::fprintf(stderr, "logger-sim: %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace loggersim
