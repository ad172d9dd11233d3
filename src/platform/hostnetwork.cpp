// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostnetwork.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QHostInfo info;
};

// The resolver can take longer than any limit of the program (a name server that does not answer), so it
// runs on a thread of its own, left to end by itself once the time is up.
std::optional<QHostInfo> resolve(const QString &host, int ms)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        QHostInfo info = QHostInfo::fromName(host);
        const std::lock_guard lock(lookup->mutex);
        lookup->info = std::move(info);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lookup->finished; }))
        return std::nullopt;
    return lookup->info;
}

} // namespace

HostNetworkConnection::HostNetworkConnection(QObject *parent) : NetworkConnection(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &HostNetworkConnection::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &HostNetworkConnection::onDisconnected);
}

HostNetworkConnection::~HostNetworkConnection()
{
    m_connected = false;
    m_socket.abort();
}

NetworkConnection::Failure HostNetworkConnection::failureFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Failure::Refused;
    case QAbstractSocket::HostNotFoundError:
        return Failure::UnknownHost;
    // Network and host unreachable both come as this.
    case QAbstractSocket::NetworkError:
        return Failure::NoRoute;
    case QAbstractSocket::SocketTimeoutError:
        return Failure::TimedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return Failure::Closed;
    default:
        return Failure::Other;
    }
}

NetworkConnection::Failure HostNetworkConnection::connectTo(const QString &host, quint16 port, int ms)
{
    const QDeadlineTimer deadline(ms);
    m_failure = Failure::None;
    m_failureText.clear();
    QList<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses.append(literal);
    } else {
        const std::optional<QHostInfo> info = resolve(host, ms);
        if (!info) {
            m_failure = Failure::TimedOut;
            return m_failure;
        }
        if (info->error() != QHostInfo::NoError || info->addresses().isEmpty()) {
            m_failure = Failure::UnknownHost;
            m_failureText = info->errorString();
            return m_failure;
        }
        addresses = info->addresses();
    }
    // A name may stand for several addresses (localhost: ::1 and 127.0.0.1); the first that takes the
    // connection wins.
    for (const QHostAddress &address : std::as_const(addresses)) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            m_failure = Failure::TimedOut;
            break;
        }
        m_socket.connectToHost(address, port);
        if (m_socket.waitForConnected(int(left))) {
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            m_connected = true;
            m_failure = Failure::None;
            m_failureText.clear();
            return Failure::None;
        }
        m_failure = failureFor(m_socket.error());
        m_failureText = m_socket.errorString();
        m_socket.abort();
    }
    return m_failure;
}

bool HostNetworkConnection::isConnected() const
{
    return m_connected && m_socket.state() == QAbstractSocket::ConnectedState;
}

bool HostNetworkConnection::send(const QByteArray &bytes)
{
    if (!isConnected() || m_socket.write(bytes) != bytes.size())
        return false;
    // To the host at once instead of at the next pass of the event loop.
    m_socket.flush();
    return true;
}

QByteArray HostNetworkConnection::takeReceived()
{
    QByteArray bytes = m_socket.readAll();
    if (!bytes.isEmpty())
        acknowledgeAtOnce();
    return bytes;
}

void HostNetworkConnection::acknowledgeAtOnce()
{
#ifdef Q_OS_LINUX
    // The server's socket is not the program's to set: where it holds back a second small piece of a block
    // until the first is acknowledged (Nagle), a delayed acknowledgement would stall every block. The host
    // turns quick acknowledgements off again by itself, so this follows every read.
    const int one = 1;
    if (m_socket.socketDescriptor() >= 0)
        ::setsockopt(int(m_socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
}

bool HostNetworkConnection::waitForInput(int ms)
{
    if (m_socket.bytesAvailable() > 0 || !isConnected())
        return true;
    return m_socket.waitForReadyRead(ms) || !isConnected();
}

void HostNetworkConnection::close(int drainMs)
{
    // From here on an end of the connection is the program's own: no ended() for it.
    m_connected = false;
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    const QDeadlineTimer deadline(drainMs);
    if (m_socket.bytesToWrite() > 0)
        m_socket.waitForBytesWritten(int(deadline.remainingTime()));
#ifdef Q_OS_UNIX
    // The program's side ends first; the server closes its own once it has let the serial port go, and only
    // then may the next connection (the next exchange's) find the port free. Whatever it still sends is read
    // meanwhile: bytes left unread would turn the close into a reset.
    if (::shutdown(int(m_socket.socketDescriptor()), SHUT_WR) == 0) {
        while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            m_socket.readAll();
            if (!m_socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
    }
#endif
    m_socket.readAll();
    m_socket.abort();
}

void HostNetworkConnection::onReadyRead()
{
    emit received();
}

void HostNetworkConnection::onDisconnected()
{
    if (!m_connected)
        return;
    m_connected = false;
    m_failure = failureFor(m_socket.error());
    // A close without an error of the socket is the peer's too.
    if (m_failure == Failure::Other && m_socket.error() == QAbstractSocket::UnknownSocketError)
        m_failure = Failure::Closed;
    m_failureText = m_socket.errorString();
    emit ended();
}

HostNetwork::HostNetwork()
{
    m_elapsed.start();
}

std::unique_ptr<NetworkConnection> HostNetwork::connection()
{
    return std::make_unique<HostNetworkConnection>();
}

qint64 HostNetwork::monotonicMs() const
{
    return m_elapsed.elapsed();
}

void HostNetwork::pause(int ms)
{
    QThread::msleep(ulong(ms));
}
