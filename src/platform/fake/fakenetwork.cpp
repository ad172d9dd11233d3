// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakenetwork.h"

#include <QMetaObject>

#include <algorithm>

void FakePeer::send(const QByteArray &bytes)
{
    if (!m_open || !m_client || bytes.isEmpty())
        return;
    const qsizetype piece = m_segment > 0 ? m_segment : bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        m_client->arrive(bytes.mid(at, piece));
}

void FakePeer::close(const QString &reason)
{
    if (!m_open)
        return;
    m_open = false;
    if (m_client)
        m_client->end(reason.isEmpty() ? NetworkConnection::Failure::Closed
                                       : NetworkConnection::Failure::Other,
                      reason);
}

bool FakePeer::isOpen() const
{
    return m_open;
}

QList<FakePeer *> FakeServer::peers() const
{
    QList<FakePeer *> all;
    for (const auto &peer : m_peers)
        all.append(peer.get());
    return all;
}

FakeNetwork::FakeNetwork() : m_self(std::make_shared<FakeNetwork *>(this)) {}

FakeNetwork::~FakeNetwork()
{
    *m_self = nullptr;
}

FakeServer *FakeNetwork::addServer(const QString &host, quint16 port)
{
    auto &slot = m_servers[{host, port}];
    slot = std::make_unique<FakeServer>();
    return slot.get();
}

void FakeNetwork::addHost(const QString &host)
{
    m_hosts.append(host);
}

std::unique_ptr<NetworkConnection> FakeNetwork::connection()
{
    return std::make_unique<FakeNetworkConnection>(m_self);
}

void FakeNetwork::pause(int ms)
{
    ++pauses;
    now += ms;
}

NetworkConnection::Failure FakeNetwork::connect(FakeNetworkConnection &client, const QString &host,
                                                quint16 port, int ms)
{
    bool known = m_hosts.contains(host);
    for (const auto &[address, server] : m_servers)
        known = known || address.first == host;
    if (!known) {
        client.m_failureText = QStringLiteral("Host not found");
        return NetworkConnection::Failure::UnknownHost;
    }
    const auto found = m_servers.find({host, port});
    if (found == m_servers.end()) {
        client.m_failureText = QStringLiteral("Connection refused");
        return NetworkConnection::Failure::Refused;
    }
    FakeServer &server = *found->second;
    ++server.attempts;
    switch (server.answer) {
    case FakeServer::Answer::Refuse:
        client.m_failureText = QStringLiteral("Connection refused");
        return NetworkConnection::Failure::Refused;
    case FakeServer::Answer::NoRoute:
        client.m_failureText = QStringLiteral("Network unreachable");
        return NetworkConnection::Failure::NoRoute;
    case FakeServer::Answer::Silent:
        now += ms;
        client.m_failureText = QStringLiteral("Socket operation timed out");
        return NetworkConnection::Failure::TimedOut;
    case FakeServer::Answer::Accept:
        break;
    }
    now += connectMs;
    server.m_peers.push_back(std::make_unique<FakePeer>());
    FakePeer *peer = server.m_peers.back().get();
    peer->m_client = &client;
    peer->m_segment = server.segmentSize;
    client.m_peer = peer;
    client.m_server = &server;
    client.m_connected = true;
    if (server.closeAtOnce > 0) {
        --server.closeAtOnce;
        peer->send(server.busyNotice);
        if (server.busyCloseAfterMs > 0)
            peer->m_closeAt = now + server.busyCloseAfterMs;
        else
            peer->close();
    } else {
        peer->send(server.greeting);
    }
    return NetworkConnection::Failure::None;
}

FakeNetworkConnection::FakeNetworkConnection(std::shared_ptr<FakeNetwork *> network)
    : m_network(std::move(network))
{}

FakeNetworkConnection::~FakeNetworkConnection()
{
    if (m_peer)
        m_peer->m_open = false;
}

NetworkConnection::Failure FakeNetworkConnection::connectTo(const QString &host, quint16 port, int ms)
{
    ++m_session;
    m_inbox.clear();
    m_failureText.clear();
    m_failure = *m_network ? (*m_network)->connect(*this, host, port, ms) : Failure::Other;
    return m_failure;
}

bool FakeNetworkConnection::isConnected() const
{
    return m_connected;
}

bool FakeNetworkConnection::send(const QByteArray &bytes)
{
    if (!m_connected || !m_peer)
        return false;
    QPointer<FakePeer> peer = m_peer;
    peer->received += bytes;
    if (m_server && m_server->onReceive)
        m_server->onReceive(*peer, bytes);
    return true;
}

QByteArray FakeNetworkConnection::takeReceived()
{
    return m_inbox.isEmpty() ? QByteArray() : m_inbox.takeFirst();
}

bool FakeNetworkConnection::waitForInput(int ms)
{
    if (!m_inbox.isEmpty() || !m_connected)
        return true;
    FakeNetwork *network = *m_network;
    if (!network)
        return false;
    if (m_peer && m_peer->m_closeAt && *m_peer->m_closeAt <= network->now + ms) {
        network->now = std::max(network->now, *m_peer->m_closeAt);
        m_peer->m_closeAt.reset();
        m_peer->close();
        return true;
    }
    network->now += ms;
    return false;
}

void FakeNetworkConnection::close(int drainMs)
{
    Q_UNUSED(drainMs)
    m_connected = false;
    m_inbox.clear();
    if (m_peer)
        m_peer->m_open = false;
}

void FakeNetworkConnection::arrive(const QByteArray &piece)
{
    m_inbox.append(piece);
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (m_session == session && !m_inbox.isEmpty())
                emit received();
        },
        Qt::QueuedConnection);
}

void FakeNetworkConnection::end(Failure failure, const QString &text)
{
    if (!m_connected)
        return;
    // The end is known at once, as a socket that has seen the peer's close; the signal comes after the bytes
    // sent before it.
    m_connected = false;
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session, failure, text] {
            if (m_session != session)
                return;
            m_failure = failure;
            m_failureText = text;
            emit ended();
        },
        Qt::QueuedConnection);
}
