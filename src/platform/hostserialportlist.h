// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serialportlist.h"

class HostSerialPortList : public SerialPortList
{
public:
    // byIdFolder holds the host's stable links to its serial devices.
    explicit HostSerialPortList(QString byIdFolder = QStringLiteral("/dev/serial/by-id"));
    QList<SerialPortEntry> available() const override;

    // The link of folder whose target is device (both resolved), or an empty string.
    static QString stableLinkTo(const QString &device, const QString &folder);

private:
    QString byIdFolder;
};
