// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// A port written as the address of a serial device server: tcp://HOST:PORT carries the serial bytes as they
// are (the server's raw mode), rfc2217://HOST:PORT speaks telnet with the COM-PORT-OPTION, which also sets
// the server's line. An IPv6 host goes in brackets: tcp://[::1]:4001.
struct NetworkPort
{
    enum class Framing
    {
        Raw,
        Rfc2217,
    };

    Framing framing = Framing::Raw;
    QString host;
    quint16 port = 0;

    // How texts name the server: "10.1.2.3:4001", "[::1]:4001".
    QString endpoint() const;

    // Whether path is written as an address ("scheme://..."), good or not: such a path is never a device.
    static bool isAddress(const QString &path);
    // The address in path; nothing when it is no good one, *error then says why.
    static std::optional<NetworkPort> parse(const QString &path, QString *error = nullptr);
};
