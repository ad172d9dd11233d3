// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/network.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class FakeNetworkConnection;

// The server's end of one connection on the fake network.
class FakePeer : public QObject
{
    Q_OBJECT
public:
    // Sends to the program: the bytes wait on its connection at once, in pieces of the server's segment size
    // (each its own notification, posted as a real socket's would be).
    void send(const QByteArray &bytes);
    // Ends the connection after what was sent; reason empty: the server closed it, otherwise it broke with
    // this text of the host.
    void close(const QString &reason = {});
    bool isOpen() const;

    // Everything the program sent on this connection.
    QByteArray received;

private:
    friend class FakeNetwork;
    friend class FakeNetworkConnection;
    QPointer<FakeNetworkConnection> m_client;
    int m_segment = 0;
    bool m_open = true;
    // The fake network's time at which the server closes this connection by itself.
    std::optional<qint64> m_closeAt;
};

// A scripted serial device server at one address of the fake network.
class FakeServer
{
public:
    enum class Answer
    {
        Accept,
        Refuse,
        NoRoute,
        // Never answers the connection: the program's wait runs out.
        Silent,
    };

    Answer answer = Answer::Accept;
    // The first closeAtOnce connections are closed as soon as they are taken, after busyNotice, as a server
    // whose serial port is busy does.
    int closeAtOnce = 0;
    QByteArray busyNotice;
    // Above 0: those closes come this many milliseconds after the connection is taken (the notice at once),
    // as from a server on a loaded host.
    int busyCloseAfterMs = 0;
    // Sent on every connection the server keeps.
    QByteArray greeting;
    // Above 0: what the server sends arrives in pieces of at most this many bytes.
    int segmentSize = 0;
    // The server's script: every piece of bytes the program sends, as it sends it.
    std::function<void(FakePeer &, const QByteArray &)> onReceive;

    // Connection attempts that reached the server, and the connections it took, oldest first.
    int attempts = 0;
    QList<FakePeer *> peers() const;
    FakePeer *lastPeer() const { return m_peers.empty() ? nullptr : m_peers.back().get(); }

private:
    friend class FakeNetwork;
    std::vector<std::unique_ptr<FakePeer>> m_peers;
};

// A network in the test's hands: servers scripted by address, and a clock of its own that only the program's
// waits move forward, so that every limit of the transport runs in no time.
class FakeNetwork : public Network
{
public:
    FakeNetwork();
    ~FakeNetwork() override;
    FakeNetwork(const FakeNetwork &) = delete;
    FakeNetwork &operator=(const FakeNetwork &) = delete;

    FakeServer *addServer(const QString &host, quint16 port);
    // A name that resolves though no server listens there (connections are refused); a server's own host
    // always resolves, any other name does not.
    void addHost(const QString &host);

    std::unique_ptr<NetworkConnection> connection() override;
    qint64 monotonicMs() const override { return now; }
    void pause(int ms) override;

    qint64 now = 0;
    // Milliseconds that each accepted connection takes to be set up.
    int connectMs = 0;
    int pauses = 0;

private:
    friend class FakeNetworkConnection;
    NetworkConnection::Failure connect(FakeNetworkConnection &client, const QString &host, quint16 port,
                                       int ms);

    std::map<std::pair<QString, quint16>, std::unique_ptr<FakeServer>> m_servers;
    QStringList m_hosts;
    // Connections outlive nothing they depend on: they reach the network through this shared handle.
    std::shared_ptr<FakeNetwork *> m_self;
};

// The program's end of a connection on the fake network.
class FakeNetworkConnection : public NetworkConnection
{
    Q_OBJECT
public:
    explicit FakeNetworkConnection(std::shared_ptr<FakeNetwork *> network);
    ~FakeNetworkConnection() override;

    Failure connectTo(const QString &host, quint16 port, int ms) override;
    bool isConnected() const override;
    Failure failure() const override { return m_failure; }
    QString failureText() const override { return m_failureText; }
    bool send(const QByteArray &bytes) override;
    QByteArray takeReceived() override;
    bool waitForInput(int ms) override;
    void close(int drainMs) override;

private:
    friend class FakeNetwork;
    friend class FakePeer;
    void arrive(const QByteArray &piece);
    void end(Failure failure, const QString &text);

    std::shared_ptr<FakeNetwork *> m_network;
    QPointer<FakePeer> m_peer;
    FakeServer *m_server = nullptr;
    QList<QByteArray> m_inbox;
    bool m_connected = false;
    Failure m_failure = Failure::None;
    QString m_failureText;
    // Counts connections, so that a notification posted during one never reaches a later one.
    quint64 m_session = 0;
};
