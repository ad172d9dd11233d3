// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QByteArray>
#include <variant>

// "DATOS EN LINEA": the live readings on channel 6. Each 0xBE is answered with one frame of 31 bytes, which
// is decoded into the eight reading lines; while live mode is on, the next 0xBE goes out at once.
class LiveExchange
{
public:
    static constexpr quint8 Request = 0xBE;

    // One 31-byte frame decoded (Windows-1252 text, the eight lines).
    struct FrameRead
    {
        QByteArray text;
    };
    // The frame that followed a stop arrived: channel 6 is closed.
    struct Stopped
    {
    };
    using Event = std::variant<FrameRead, Stopped>;

    // No wake step; after a stop whose last frame never came the channel is still open, and the opening
    // closes it, so that only one request is ever outstanding.
    static Opening opening();

    // Live mode ends: the frame already asked for closes the channel when it arrives.
    void stop() { m_linea = false; }
    bool isOn() const { return m_linea; }

    Step<Event> receive(const Notification &n);

private:
    bool m_linea = true;
};
