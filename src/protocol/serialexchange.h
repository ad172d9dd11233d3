// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QString>

#include <array>

// The eight work bytes of a serial-number write: ser1..ser4 the BCD pairs of the first eight digits of text,
// ser5..ser8 the values of digits 5 to 8; a missing or non-digit character counts as 0.
std::array<quint8, 8> serialDigits(const QString &text);

// Serial-number programming on channel 3. The logger echoes 0x55, the system answers 0x64, then each byte
// of the logger is answered with the next pair ser1..ser4; the last pair goes out twice.
class SerialExchange
{
public:
    // The last pair went out: channel 3 is closed.
    struct Sent
    {
    };
    using Event = Sent;

    explicit SerialExchange(const std::array<quint8, 4> &pairs);
    // The reply wait does not clear conectado: a driver that needs a fresh answer clears it.
    static Opening opening();

    Step<Event> receive(const Notification &n);
    const ByteCount &count() const { return m_count; }
    // The counter as another exchange on the shared state may have pushed it.
    void setCount(const ByteCount &count) { m_count = count; }

private:
    std::array<quint8, 4> m_pairs;
    ByteCount m_count;
};
