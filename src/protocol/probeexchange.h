// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

// The probe of discovery on channel 1: the probe byte 0xBE on one port, answered by the logger with at least
// 21 bytes. A scan calls probe() for each port of its list and stops at the first that answers.
//
// receive() is channel 1's receive handler at all times: it also passes the line conditions of channel 1 to
// the trace.
class ProbeExchange : public Exchange
{
public:
    static constexpr qint16 AnswerLength = 21;

    ProbeExchange(const Line &line, MainState &st);
    void setListener(ExchangeListener *listener) { m_listener = listener; }

    // Clears conectado, puts all six channels on port with their thresholds, sends the probe and waits up to
    // 1 second for a notification and up to 2 more for the answer. Channel 1 is closed again. Returns whether
    // the logger answered (conectado); a port that cannot be opened is passed over without waiting.
    bool probe(qint16 port);
    void receive();

private:
    ExchangeListener *m_listener = nullptr;
};

// The trace text of a line-event code of channel 1 (empty for the codes that write nothing).
const char *lineEventText(int code);
