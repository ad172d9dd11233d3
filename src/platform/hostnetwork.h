// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "network.h"

#include <QElapsedTimer>
#include <QTcpSocket>

// A TCP connection of the host through QTcpSocket.
class HostNetworkConnection : public NetworkConnection
{
    Q_OBJECT
public:
    explicit HostNetworkConnection(QObject *parent = nullptr);
    ~HostNetworkConnection() override;

    Failure connectTo(const QString &host, quint16 port, int ms) override;
    bool isConnected() const override;
    Failure failure() const override { return m_failure; }
    QString failureText() const override { return m_failureText; }
    bool send(const QByteArray &bytes) override;
    QByteArray takeReceived() override;
    bool waitForInput(int ms) override;
    void close(int drainMs) override;

    // The host's socket error as the transport tells it apart.
    static Failure failureFor(QAbstractSocket::SocketError error);

private:
    void onReadyRead();
    void onDisconnected();
    void acknowledgeAtOnce();

    QTcpSocket m_socket;
    bool m_connected = false;
    Failure m_failure = Failure::None;
    QString m_failureText;
};

class HostNetwork : public Network
{
public:
    HostNetwork();
    std::unique_ptr<NetworkConnection> connection() override;
    qint64 monotonicMs() const override;
    void pause(int ms) override;

private:
    QElapsedTimer m_elapsed;
};
