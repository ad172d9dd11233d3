// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QByteArray>

class WriteListener : public ExchangeListener
{
public:
    // A byte of the logger was answered with the next byte of trama (the last one closes the channel), or a
    // surplus byte came (reported before its trace line, after which the channel is closed).
    virtual void answered() {}
};

// Composes trama, the 107 bytes of a configuration write: the five padded texts (texts, 100 bytes), the
// interval code CONF_MUE, the time of hora and the date of fecha, each as three BCD bytes (hours, minutes,
// seconds; day, month, two-digit year). Leaves ser1..ser3 on the time group, as the write always did.
void composeTrama(MainState &st, const QByteArray &texts);

// "Enviar configuracion": the configuration write on channel 5. The logger answers 0x55 with its echo, the
// system answers 0x96, then every byte of the logger is answered with the next byte of trama; the 108th
// byte ends the write.
class WriteExchange : public Exchange
{
public:
    static constexpr int LastByte = 108;

    WriteExchange(const Line &line, MainState &st);
    void setListener(WriteListener *listener) { m_listener = listener; }

    // trama must hold its 107 bytes (composeTrama). Wakes the logger, opens channel 5 and sends 0x55; returns
    // whether the logger answered within 1 second.
    // conectado is not cleared first: a driver that needs a fresh answer clears it.
    bool start();
    // Channel 5's receive handler.
    void receive();

private:
    WriteListener *m_listener = nullptr;
};
