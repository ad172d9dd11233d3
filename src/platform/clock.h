// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QTime>

// The host's time, and the two ways the program lets it pass.
class Clock
{
public:
    virtual ~Clock() = default;
    // Time of day with milliseconds.
    virtual QTime timeOfDay() const = 0;
    virtual QDate today() const = 0;
    // Milliseconds on a clock that never jumps (unaffected by midnight or by changes of the wall clock).
    virtual qint64 monotonicMs() const = 0;
    // Blocks the calling thread for ms milliseconds: no window event and no serial notification is handled
    // meanwhile.
    virtual void settle(int ms) = 0;
    // Lets the window handle its pending events, waiting up to ms milliseconds for one to arrive; returns
    // early once events were handled.
    virtual void processEventsFor(int ms) = 0;
};
