// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbox.h"

#include <cerrno>
#include <unistd.h>

namespace loggersim {

namespace {

// One character of 10 bits (start, 8 data, stop) at 19200 baud.
constexpr auto kCharTime = std::chrono::microseconds(521);

} // namespace

int Outbox::msUntil(Clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

void Outbox::add(const Bytes &bytes)
{
    if (m_pending.empty())
        m_nextWrite = Clock::now();
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
}

bool Outbox::due() const
{
    return !m_pending.empty() && (!m_pace || Clock::now() >= m_nextWrite);
}

int Outbox::msUntilDue() const
{
    if (m_pending.empty() || !m_pace)
        return -1;
    return msUntil(m_nextWrite);
}

bool Outbox::writeTo(int fd)
{
    if (m_pending.empty())
        return true;
    std::uint8_t buffer[4096];
    std::size_t n = 0;
    if (m_pace) {
        // poll() counts in milliseconds, so every wake-up sends the characters that are due by now.
        const auto now = Clock::now();
        if (m_nextWrite + kCharTime < now)
            m_nextWrite = now - kCharTime;
        const auto due = std::size_t((now - m_nextWrite) / kCharTime) + 1;
        for (; n < 64 && n < due && n < m_pending.size(); ++n)
            buffer[n] = m_pending[n];
    } else {
        for (; n < sizeof buffer && n < m_pending.size(); ++n)
            buffer[n] = m_pending[n];
    }
    const ssize_t written = ::write(fd, buffer, n);
    if (written < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    m_pending.erase(m_pending.begin(), m_pending.begin() + written);
    if (m_pace)
        m_nextWrite += kCharTime * written;
    return true;
}

} // namespace loggersim
