#pragma once

#include "serialdevice.h"

#include <QStringList>

// Port n of the program on this host: "COMn" on Windows; elsewhere the n-th entry of TELELOG_PORTS (device
// paths separated by ':', an empty entry standing for no device) or, without it, the n-th serial device of
// the host.
class HostPortTable : public PortTable
{
public:
    QString devicePath(int n) const override;

    // The host's devices in a stable order: USB and ACM adapters first, then the built-in ports, each group
    // by name with numbers compared as numbers (ttyS2 before ttyS10).
    static QStringList orderDevices(QStringList paths);
};
