// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QString>

class SerialListener : public ExchangeListener
{
public:
    // The last pair went out: channel 3 is closed.
    virtual void sent() {}
};

// Sets ser1..ser4 to the BCD pairs of the first eight digits of text and ser5..ser8 to the last four digits;
// a missing or non-digit character counts as 0.
void serialDigits(MainState &st, const QString &text);

// Serial-number programming on channel 3. The logger echoes 0x55, the system answers 0x64, then each byte
// of the logger is answered with the next pair ser1..ser4; the last pair goes out twice.
class SerialExchange : public Exchange
{
public:
    SerialExchange(const Line &line, MainState &st);
    void setListener(SerialListener *listener) { m_listener = listener; }

    // Wakes the logger, opens channel 3 and sends 0x55; returns whether the logger answered within 1 second.
    // conectado is not cleared first: a driver that needs a fresh answer clears it.
    bool start();
    // Channel 3's receive handler.
    void receive();

private:
    SerialListener *m_listener = nullptr;
};
