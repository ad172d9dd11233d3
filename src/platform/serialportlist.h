// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// One serial device of the host as the host describes it; a text the host does not give is empty.
struct SerialPortEntry
{
    QString path;
    // The stable /dev/serial/by-id name that leads to the device, where the host has one.
    QString byIdPath;
    QString description;
    QString manufacturer;
    QString serialNumber;
};

// The host's serial devices, in the order the program probes them.
class SerialPortList
{
public:
    virtual ~SerialPortList() = default;
    virtual QList<SerialPortEntry> available() const = 0;
};
