// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serialdevice.h"

#include <QStringList>

// Port n of the program on this host: "COMn" on Windows; elsewhere the n-th entry of TELELOG_PORTS or,
// without it, the n-th serial device of the host. TELELOG_PORTS separates device paths by ':', or by ';'
// when it holds one or a network address (paths such as
// /dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0 and addresses such as tcp://10.1.2.3:4001 contain
// ':'); an empty entry stands for no device. The list is taken when the table is made and again at each
// rescan, so a device plugged in or pulled out in between does not move the numbers.
class HostPortTable : public PortTable
{
public:
    HostPortTable();

    QString devicePath(int n) const override;
    QStringList rescan() override;

    // The host's devices in a stable order: USB and ACM adapters first, then the built-in ports, each group
    // by name with numbers compared as numbers (ttyS2 before ttyS10).
    static QStringList orderDevices(QStringList paths);
    // The entries of a TELELOG_PORTS value.
    static QStringList splitPortList(const QString &value);
    // The trace line of port n: its device and what the host knows of it, for example
    // "COM 1: /dev/ttyUSB0 (FT232R USB UART, FTDI, A10K3ZQ8)".
    static QString describePort(int n, const QString &path, const QString &description,
                                const QString &manufacturer, const QString &serialNumber);

private:
    static QStringList hostDevices();

    QStringList devices;
};
