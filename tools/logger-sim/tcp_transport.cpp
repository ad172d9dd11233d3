// SPDX-License-Identifier: GPL-3.0-or-later
#include "tcp_transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loggersim {

namespace {

bool splitAddress(const std::string &address, std::string &host, std::string &port)
{
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon + 1 >= address.size())
        return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return !host.empty();
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

TcpTransport::~TcpTransport()
{
    if (m_client >= 0)
        ::close(m_client);
    if (m_listen >= 0)
        ::close(m_listen);
}

bool TcpTransport::open(const std::string &address, std::string &error)
{
    std::string host;
    std::string port;
    if (!splitAddress(address, host, port)) {
        error = "se esperaba HOST:PUERTO en --listen: " + address;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = "--listen " + address + ": " + gai_strerror(rc);
        return false;
    }
    for (addrinfo *ai = found; ai && m_listen < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
            m_listen = fd;
            break;
        }
        error = "--listen " + address + ": " + std::strerror(errno);
        ::close(fd);
    }
    freeaddrinfo(found);
    if (m_listen < 0)
        return false;
    setNonBlocking(m_listen);

    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&bound), &size);
    char text[INET6_ADDRSTRLEN] = {};
    int boundPort = 0;
    if (bound.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&bound);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        boundPort = ntohs(v6->sin6_port);
        m_url = std::string("tcp://[") + text + "]:" + std::to_string(boundPort);
    } else {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&bound);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        boundPort = ntohs(v4->sin_port);
        m_url = std::string("tcp://") + text + ":" + std::to_string(boundPort);
    }
    return true;
}

void TcpTransport::dropClient(Logger &logger, Outbox &outbox)
{
    ::close(m_client);
    m_client = -1;
    outbox.clear();
    logger.onPortClosed();
}

void TcpTransport::run(Logger &logger, const RunOptions &options, const std::atomic<bool> &stop)
{
    using Clock = Outbox::Clock;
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

        pollfd fds[3] = {};
        fds[0].fd = m_listen;
        fds[0].events = POLLIN;
        fds[1].fd = m_client;
        fds[1].events = POLLIN;
        if (outbox.due())
            fds[1].events |= POLLOUT;
        fds[2].fd = options.exitOnStdinEof ? STDIN_FILENO : -1;
        fds[2].events = POLLIN;
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }

        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return;
        }

        if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(m_client, buffer, sizeof buffer);
            if (n > 0) {
                lastByte = Clock::now();
                Bytes out;
                for (ssize_t i = 0; i < n; ++i)
                    logger.onByte(buffer[i], out);
                outbox.add(out);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                dropClient(logger, outbox);
                continue;
            }
        } else if (fds[1].fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR))) {
            dropClient(logger, outbox);
            continue;
        }

        // After the client's own end: a client that closed and connects again at once finds the port free.
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && m_client >= 0) {
                ::close(fd);
            } else if (fd >= 0) {
                m_client = fd;
                setNonBlocking(m_client);
                const int one = 1;
                setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                lastByte = Clock::now();
            }
        }

        if (m_client >= 0 && (fds[1].revents & POLLOUT) && !outbox.writeTo(m_client)) {
            dropClient(logger, outbox);
            continue;
        }

        if (logger.busy() && Clock::now() - lastByte >= idleReset) {
            logger.onIdleTimeout();
            lastByte = Clock::now();
        }
    }
}

} // namespace loggersim
