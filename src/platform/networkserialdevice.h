// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "comportcontrol.h"
#include "network.h"
#include "networkport.h"
#include "serialdevice.h"
#include "telnetframing.h"

#include <memory>

// The logger's serial line behind a serial device server: a TCP connection to a tcp:// or rfc2217:// port,
// through the same interface as a serial device, so that channels and exchanges run over it unchanged.
//
// open() blocks the calling thread, within bounds: connecting gives up after 10 s; a connection that the
// server closes at once (its serial port busy with another client) is tried again for up to 3 s; on an
// rfc2217:// port the server must confirm 19200 baud, 8 data bits, no parity, 1 stop bit and no flow
// control within 5 s, before the first byte for the logger is sent. A connection that breaks once open
// reaches the program as failed(), like an unplugged adapter.
class NetworkSerialDevice : public SerialDevice
{
    Q_OBJECT
public:
    static constexpr int ConnectLimitMs = 10000;
    static constexpr int NegotiationLimitMs = 5000;
    static constexpr int BusyRetryMs = 3000;
    static constexpr int BusyPauseMs = 100;
    // How long a raw connection is watched for the server closing it at once: a few round trips (as long as
    // connecting took), never less than BusyWatchMinMs (a busy server's close waits for the server to be
    // given the processor, which a loaded host may hold back for tens of milliseconds) nor more than
    // BusyWatchMaxMs. A server that speaks before it is spoken to is watched for BusyWatchMaxMs: its words
    // are a notice.
    static constexpr int BusyWatchMinMs = 100;
    static constexpr int BusyWatchMaxMs = 1000;
    // Bounded so that a dead server cannot hold the program when it closes.
    static constexpr int CloseDrainMs = 500;
    // A server may drop what it has not yet passed on to its serial line when the connection ends (ser2net
    // does, now and then, for a byte sent just before): bytes just sent get this long, and a millisecond
    // each (a character takes half of one at 19200 baud), before the connection is closed.
    static constexpr int CloseLingerMs = 10;

    explicit NetworkSerialDevice(Network &network, QObject *parent = nullptr);
    ~NetworkSerialDevice() override;

    // path: tcp://HOST:PORT or rfc2217://HOST:PORT.
    bool open(const QString &path, QString *error) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    void discardInput() override;

private:
    enum class State
    {
        Closed,
        Opening,
        Open,
    };
    enum class Attempt
    {
        Ready,
        // The server closed the connection before it was ready.
        ClosedAtOnce,
        Failed,
    };

    Attempt watchForClose(NetworkConnection &connection, qint64 connectMs);
    Attempt negotiate(NetworkConnection &connection, QString *why);
    // The serial bytes in what the connection received; negotiation answers go back at once.
    QByteArray absorb(NetworkConnection &connection);
    void adopt(std::unique_ptr<NetworkConnection> connection);
    void onReceived();
    void onEnded();
    void release();

    Network &m_network;
    std::unique_ptr<NetworkConnection> m_connection;
    State m_state = State::Closed;
    NetworkPort m_address;
    TelnetFraming m_telnet;
    ComPortControl m_control;
    QByteArray m_pending;
    // Bytes that come before the program has sent anything answer nothing: a server's banner or busy notice,
    // what the line held from before.
    bool m_sent = false;
    // When the last bytes were sent, on the network's clock, and how many.
    qint64 m_lastSendMs = 0;
    qsizetype m_lastSendBytes = 0;
};
