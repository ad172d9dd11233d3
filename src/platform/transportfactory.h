// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "hostnetwork.h"
#include "network.h"
#include "qtserialdevice.h"
#include "serialdevice.h"

// Devices for every way a port is written: a network address (tcp://, rfc2217://) gets a connection to its
// serial device server, any other path a device of the serial factory.
class TransportFactory : public SerialDeviceFactory
{
public:
    TransportFactory(SerialDeviceFactory &serial, Network &network);
    std::unique_ptr<SerialDevice> create(const QString &path) override;

private:
    SerialDeviceFactory &m_serial;
    Network &m_network;
};

// The host's transports: QSerialPort for serial devices, QTcpSocket for network ports.
class HostDeviceFactory : public SerialDeviceFactory
{
public:
    std::unique_ptr<SerialDevice> create(const QString &path) override;

private:
    QtSerialDeviceFactory m_serial;
    HostNetwork m_network;
    TransportFactory m_transports{m_serial, m_network};
};
