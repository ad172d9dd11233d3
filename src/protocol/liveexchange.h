// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QByteArray>

class LiveListener : public ExchangeListener
{
public:
    // One 31-byte frame decoded into linea6 (Windows-1252 text).
    virtual void frameRead(const QByteArray &text) { Q_UNUSED(text) }
    // The frame that followed a stop arrived: channel 6 is closed.
    virtual void stopped() {}
};

// "DATOS EN LINEA": the live readings on channel 6. Each 0xBE is answered with one frame of 31 bytes, which
// is decoded into linea6; while linea holds, the next 0xBE goes out at once.
class LiveExchange : public Exchange
{
public:
    LiveExchange(const Line &line, MainState &st);
    void setListener(LiveListener *listener) { m_listener = listener; }

    // Sets linea, clears conectado, opens channel 6 afresh and sends 0xBE (no wake step); returns whether a
    // frame came within 2 seconds.
    bool start();
    // Clears linea: the frame already asked for closes the channel when it arrives.
    void stop();
    // Channel 6's receive handler.
    void receive();

private:
    LiveListener *m_listener = nullptr;
};
