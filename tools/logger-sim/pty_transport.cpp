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
    Outbox outbox(options.pace);
    const auto idleReset = std::chrono::milliseconds(options.idleResetMs);

    while (!stop) {
        int timeout = -1;
        if (logger.busy())
            timeout = Outbox::msUntil(lastByte + idleReset);
        if (const int t = outbox.msUntilDue(); t >= 0)
            timeout = timeout < 0 ? t : std::min(timeout, t);
        // A periodic wake-up keeps the stop flag honoured even if a signal slips in before poll.
        if (timeout < 0 || timeout > 200)
            timeout = 200;

        pollfd fds[2] = {};
        fds[0].fd = m_master;
        fds[0].events = POLLIN;
        if (outbox.due())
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
                outbox.add(out);
            } else if (n < 0 && errno == EIO) {
                closed = true;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            closed = true;
        }

        if (closed) {
            if (portOpen) {
                portOpen = false;
                outbox.clear();
                logger.onPortClosed();
                discardStaleInput();
            }
            std::this_thread::sleep_for(kClosedPortSleep);
            continue;
        }
        if (!(fds[0].revents & (POLLHUP | POLLERR)))
            portOpen = true;

        if (fds[0].revents & POLLOUT)
            outbox.writeTo(m_master);

        if (logger.busy() && Clock::now() - lastByte >= idleReset) {
            logger.onIdleTimeout();
            lastByte = Clock::now();
        }
    }
}

} // namespace loggersim
