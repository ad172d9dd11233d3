// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// One TCP connection to a serial device server, as the network transport sees it: the host's socket, or a
// scripted server in tests. The blocking calls hold the calling thread up to the time they are given.
class NetworkConnection : public QObject
{
    Q_OBJECT
public:
    enum class Failure
    {
        None,
        Refused,
        UnknownHost,
        NoRoute,
        TimedOut,
        // The peer closed the connection.
        Closed,
        // Any other error of the host; failureText() has its words.
        Other,
    };

    using QObject::QObject;
    ~NetworkConnection() override = default;

    // Resolves host and connects within ms milliseconds; bytes are then sent without delay (TCP_NODELAY).
    virtual Failure connectTo(const QString &host, quint16 port, int ms) = 0;
    virtual bool isConnected() const = 0;
    // Why the connection failed or ended, and the host's own words for it.
    virtual Failure failure() const = 0;
    virtual QString failureText() const = 0;
    // Hands the bytes to the host at once.
    virtual bool send(const QByteArray &bytes) = 0;
    // Removes and returns every byte received so far.
    virtual QByteArray takeReceived() = 0;
    // Blocks until bytes arrive or the connection ends, at most ms milliseconds; false when the time ran out.
    virtual bool waitForInput(int ms) = 0;
    // Sends what is still queued (waiting at most drainMs), then closes; no signal follows.
    virtual void close(int drainMs) = 0;

signals:
    // Bytes are ready for takeReceived().
    void received();
    // The peer closed the connection or it broke; failure() tells which.
    void ended();
};

// The host's network: connections, and the monotonic time in which their waits are measured.
class Network
{
public:
    virtual ~Network() = default;
    virtual std::unique_ptr<NetworkConnection> connection() = 0;
    virtual qint64 monotonicMs() const = 0;
    // Blocks the calling thread, between two attempts to connect.
    virtual void pause(int ms) = 0;
};
