// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_transport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace loggersim {

namespace {

using Clock = std::chrono::steady_clock;

// One character of 10 bits (start, 8 data, stop) at 19200 baud.
constexpr auto kCharTime = std::chrono::microseconds(521);
// While the slave is closed the master reports a hang-up on every poll; this keeps the wait from spinning.
constexpr auto kClosedPortSleep = std::chrono::milliseconds(5);

bool makeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

int msUntil(Clock::time_point when)
{
    // Rounded up, so that a wait for a time not yet due never turns into a spin.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

} // namespace

PtyTransport::~PtyTransport()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyTransport::open(std::string &error)
{
    int slave = -1;
    char name[256] = {};
    if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    m_slavePath = name;
    const bool raw = makeRaw(slave);
    // Our own slave descriptor is closed so that the master can tell when the program closes the port.
    ::close(slave);
    if (!raw) {
        error = std::string("termios: ") + std::strerror(errno);
        return false;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyTransport::discardStaleInput()
{
    // A pty keeps unread bytes for the next open, a real serial port drops them on close:
    // flush what the program left unread so the next channel starts on a clean line.
    const int fd = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    tcflush(fd, TCIFLUSH);
    ::close(fd);
}

void PtyTransport::run(Logger &logger, const RunOptions &options, const std::atomic<bool> &stop)
{
    bool portOpen = false;
    auto lastByte = Clock::now();
    auto nextWrite = Clock::now();
    const auto idleReset = std::chrono::milliseconds(options.idleResetMs);

    while (!stop) {
        int timeout = -1;
        if (logger.busy())
            timeout = msUntil(lastByte + idleReset);
        if (!m_pending.empty() && options.pace) {
            const int t = msUntil(nextWrite);
            timeout = timeout < 0 ? t : std::min(timeout, t);
        }
        // A periodic wake-up keeps the stop flag honoured even if a signal slips in before poll.
        if (timeout < 0 || timeout > 200)
            timeout = 200;

        pollfd fds[2] = {};
        fds[0].fd = m_master;
        fds[0].events = POLLIN;
        if (!m_pending.empty() && (!options.pace || Clock::now() >= nextWrite))
            fds[0].events |= POLLOUT;
        nfds_t count = 1;
        if (options.exitOnStdinEof) {
            fds[1].fd = STDIN_FILENO;
            fds[1].events = POLLIN;
            count = 2;
        }
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }

        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                return;
        }

        bool closed = false;
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                portOpen = true;
                lastByte = Clock::now();
                Bytes out;
                for (ssize_t i = 0; i < n; ++i)
                    logger.onByte(buffer[i], out);
                if (m_pending.empty())
                    nextWrite = Clock::now();
                m_pending.insert(m_pending.end(), out.begin(), out.end());
            } else if (n < 0 && errno == EIO) {
                closed = true;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            closed = true;
        }

        if (closed) {
            if (portOpen) {
                portOpen = false;
                m_pending.clear();
                logger.onPortClosed();
                discardStaleInput();
            }
            std::this_thread::sleep_for(kClosedPortSleep);
            continue;
        }
        if (!(fds[0].revents & (POLLHUP | POLLERR)))
            portOpen = true;

        if (!m_pending.empty() && (fds[0].revents & POLLOUT)) {
            if (options.pace) {
                // poll() counts in milliseconds, so every wake-up sends the characters that are due by now.
                const auto now = Clock::now();
                if (nextWrite + kCharTime < now)
                    nextWrite = now - kCharTime;
                const auto due = std::size_t((now - nextWrite) / kCharTime) + 1;
                std::uint8_t buffer[64];
                std::size_t n = 0;
                for (; n < sizeof buffer && n < due && n < m_pending.size(); ++n)
                    buffer[n] = m_pending[n];
                const ssize_t written = ::write(m_master, buffer, n);
                if (written > 0) {
                    m_pending.erase(m_pending.begin(), m_pending.begin() + written);
                    nextWrite += kCharTime * written;
                }
            } else {
                std::uint8_t buffer[4096];
                std::size_t n = 0;
                for (; n < sizeof buffer && n < m_pending.size(); ++n)
                    buffer[n] = m_pending[n];
                const ssize_t written = ::write(m_master, buffer, n);
                if (written > 0)
                    m_pending.erase(m_pending.begin(), m_pending.begin() + written);
            }
        }

        if (logger.busy() && Clock::now() - lastByte >= idleReset) {
            logger.onIdleTimeout();
            lastByte = Clock::now();
        }
    }
}

} // namespace loggersim
