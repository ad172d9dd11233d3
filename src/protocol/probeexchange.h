// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

// The probe of discovery on channel 1: the probe byte 0xBE on one port, answered by the logger with at least
// 21 bytes. The driver sends the probe, waits up to 1 second for a notification and up to 2 more for the
// answer, and closes channel 1 again.
//
// receive() stands for channel 1's receive handler at all times: it also passes the line conditions of
// channel 1 to the trace.
class ProbeExchange
{
public:
    static constexpr qint16 AnswerLength = 21;
    static constexpr quint8 Probe = 0xBE;
    // The receive threshold of channel n while the logger is probed (and kept for later exchanges).
    static qint16 threshold(int channel);

    // No events: the answer shows as step.answered.
    struct Event
    {
    };
    Step<Event> receive(const Notification &n) const;
};

// The trace text of a line-event code of channel 1 (empty for the codes that write nothing).
const char *lineEventText(int code);
