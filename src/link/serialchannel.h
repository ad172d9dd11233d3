// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/serialdevice.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <span>

// One logger operation's serial channel (MSComm1 to MSComm6). All six stand on the same port number; each
// opens its own connection to the device when the operation starts and closes it when the exchange ends.
//
// The channel keeps the bytes received in its own input queue and calls its receive handler, on the thread
// the channel lives on (the logger session's), with lastEvent() 2 whenever at least the receive threshold of
// bytes wait, and with a line-event code when the line reports a condition.
class SerialChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint16 ReceiveEvent = 2;

    SerialChannel(int number, SerialDeviceFactory &devices, PortTable &ports, QObject *parent = nullptr);
    ~SerialChannel() override;

    int number() const { return m_number; }

    // The fixed set-up: line settings, no handshake, raw input, and the receive threshold; empties the input
    // queue. Like setPort, refused on an open channel (false, errorString() tells why): it takes effect only
    // at the next open, and an open channel would go on with settings it no longer shows.
    bool configure(qint16 threshold);
    bool setPort(qint16 port);
    qint16 port() const { return m_port; }
    // Fails when the port has no device, is in use, or the host refuses it; errorString() tells why.
    bool open();
    // Sends what was written, then drops every waiting byte; no notification of this channel follows.
    void close();
    bool isOpen() const { return m_device != nullptr; }
    bool write(const QByteArray &bytes);
    bool writeByte(quint8 byte) { return write(QByteArray(1, char(byte))); }
    qint16 bytesWaiting() const;
    // Every byte that waits, oldest first; valid until the next call that changes the channel.
    QByteArrayView waiting() const;
    // The oldest waiting byte; 0 when none waits.
    quint8 readByte();
    // Removes the n oldest waiting bytes (at most those that wait).
    void take(qsizetype n);
    void flushInput();
    void setReceiveThreshold(qint16 threshold) { m_threshold = threshold; }
    qint16 receiveThreshold() const { return m_threshold; }
    qint16 lastEvent() const { return m_lastEvent; }
    QString errorString() const { return m_error; }
    QString settings() const { return QStringLiteral("19200,n,8,1"); }

    void setReceiveHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    // Where the channel reports why a port could not be used or went away.
    void setTrace(std::function<void(const QString &)> trace) { m_trace = std::move(trace); }

private:
    void onReadyRead();
    void onLineEvent(int code);
    void onFailed(const QString &reason);
    void deliver();
    void report(const QString &text);

    const int m_number;
    SerialDeviceFactory &m_devices;
    PortTable &m_ports;
    std::unique_ptr<SerialDevice> m_device;
    qint16 m_port = 0;
    qint16 m_threshold = 1;
    qint16 m_lastEvent = 0;
    QByteArray m_queue;
    qsizetype m_head = 0; // bytes of m_queue already read
    quint64 m_taken = 0;  // bytes read or flushed, to tell whether a handler consumed anything
    bool m_delivering = false;
    QString m_error;
    std::function<void()> m_handler;
    std::function<void(const QString &)> m_trace;
};

// Closes every channel that an unfinished exchange left open (a read or a write the logger gave up half-way,
// a live request never answered): its input is dropped and none of its later notifications is delivered.
// Run before a new exchange starts, so that none outlives the start of the next and the host never refuses
// the program its own port.
void closeUnfinished(std::span<SerialChannel *const> channels);
