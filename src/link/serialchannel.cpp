// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialchannel.h"

SerialChannel::SerialChannel(int number, SerialDeviceFactory &devices, PortTable &ports, QObject *parent)
    : QObject(parent), m_number(number), m_devices(devices), m_ports(ports)
{
    setObjectName(QStringLiteral("MSComm%1").arg(number));
}

SerialChannel::~SerialChannel() = default;

bool SerialChannel::configure(qint16 threshold)
{
    if (m_device) {
        m_error = QStringLiteral("el puerto está abierto");
        return false;
    }
    m_threshold = threshold;
    flushInput();
    return true;
}

bool SerialChannel::setPort(qint16 port)
{
    if (m_device) {
        m_error = QStringLiteral("el puerto está abierto");
        return false;
    }
    m_port = port;
    return true;
}

bool SerialChannel::open()
{
    if (m_device) {
        m_error = QStringLiteral("el puerto ya está abierto");
        return false;
    }
    const QString path = m_ports.devicePath(m_port);
    if (path.isEmpty()) {
        m_error = QStringLiteral("no hay dispositivo para el puerto %1").arg(m_port);
        report(QStringLiteral("COM %1: %2").arg(m_port).arg(m_error));
        return false;
    }
    auto device = m_devices.create(path);
    QString error;
    if (!device->open(path, &error)) {
        m_error = error;
        report(QStringLiteral("COM %1 (%2): %3").arg(m_port).arg(path, error));
        return false;
    }
    m_error.clear();
    m_queue.clear();
    m_head = 0;
    m_device = std::move(device);
    connect(m_device.get(), &SerialDevice::readyRead, this, &SerialChannel::onReadyRead);
    connect(m_device.get(), &SerialDevice::lineEvent, this, &SerialChannel::onLineEvent);
    connect(m_device.get(), &SerialDevice::failed, this, &SerialChannel::onFailed);
    return true;
}

void SerialChannel::close()
{
    if (!m_device)
        return;
    // Disconnect first: a device that fails while it is being closed must not call back into a closed
    // channel.
    auto device = std::move(m_device);
    device->disconnect(this);
    device->close();
    m_queue.clear();
    m_head = 0;
    // A close often comes from inside one of the device's own signals (a receive handler, an unplug), and the
    // host device still runs its own code after the signal returns: it is deleted once that is over, or with
    // the channel.
    device->setParent(this);
    device.release()->deleteLater();
}

bool SerialChannel::write(const QByteArray &bytes)
{
    if (!m_device) {
        m_error = QStringLiteral("el puerto está cerrado");
        return false;
    }
    return m_device->write(bytes);
}

qint16 SerialChannel::bytesWaiting() const
{
    const qsizetype waiting = m_queue.size() - m_head;
    return qint16(qMin<qsizetype>(waiting, 0x7fff));
}

QByteArrayView SerialChannel::waiting() const
{
    return QByteArrayView(m_queue).sliced(m_head);
}

void SerialChannel::take(qsizetype n)
{
    n = qMin<qsizetype>(n, m_queue.size() - m_head);
    if (n <= 0)
        return;
    ++m_taken;
    m_head += n;
    if (m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    }
}

quint8 SerialChannel::readByte()
{
    if (m_head >= m_queue.size())
        return 0;
    ++m_taken;
    const auto byte = quint8(m_queue.at(m_head++));
    if (m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    }
    return byte;
}

void SerialChannel::flushInput()
{
    ++m_taken;
    m_queue.clear();
    m_head = 0;
    if (m_device)
        m_device->discardInput();
}

void SerialChannel::onReadyRead()
{
    if (!m_device)
        return;
    if (m_head > 0 && m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    }
    m_queue.append(m_device->readAll());
    deliver();
}

void SerialChannel::deliver()
{
    // A handler may open a nested event loop (a message box); bytes arriving meanwhile wait for the outer
    // loop.
    if (m_delivering)
        return;
    m_delivering = true;
    while (m_device && m_threshold > 0 && bytesWaiting() >= m_threshold) {
        const quint64 takenBefore = m_taken;
        m_lastEvent = ReceiveEvent;
        if (m_handler)
            m_handler();
        // A handler that took nothing is not called again until more bytes arrive.
        if (m_taken == takenBefore)
            break;
    }
    m_delivering = false;
}

void SerialChannel::onLineEvent(int code)
{
    if (!m_device)
        return;
    m_lastEvent = qint16(code);
    if (m_handler)
        m_handler();
}

void SerialChannel::onFailed(const QString &reason)
{
    if (!m_device)
        return;
    m_error = reason;
    report(QStringLiteral("COM %1: %2").arg(m_port).arg(reason));
    close();
}

void SerialChannel::report(const QString &text)
{
    if (m_trace)
        m_trace(text);
}

void closeUnfinished(std::span<SerialChannel *const> channels)
{
    for (SerialChannel *channel : channels)
        channel->close();
}
