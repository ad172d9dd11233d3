// SPDX-License-Identifier: GPL-3.0-or-later
#include "transportfactory.h"

#include "networkport.h"
#include "networkserialdevice.h"

TransportFactory::TransportFactory(SerialDeviceFactory &serial, Network &network)
    : m_serial(serial), m_network(network)
{}

std::unique_ptr<SerialDevice> TransportFactory::create(const QString &path)
{
    // A malformed address is still the network's: its open() says what is wrong with it.
    if (NetworkPort::isAddress(path))
        return std::make_unique<NetworkSerialDevice>(m_network);
    return m_serial.create(path);
}

std::unique_ptr<SerialDevice> HostDeviceFactory::create(const QString &path)
{
    return m_transports.create(path);
}
