// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <functional>

// Another clock, which calls tick after each round of a wait on it: a command can redraw its progress while
// it waits for the logger, at the moments the clock lets pass, not only when a block arrives.
class TickingClock : public Clock
{
public:
    TickingClock(Clock &base, std::function<void()> tick) : base(base), tick(std::move(tick)) {}

    QTime timeOfDay() const override { return base.timeOfDay(); }
    QDate today() const override { return base.today(); }
    qint64 monotonicMs() const override { return base.monotonicMs(); }
    void settle(int ms) override
    {
        base.settle(ms);
        tick();
    }
    void processEventsFor(int ms) override
    {
        base.processEventsFor(ms);
        tick();
    }

private:
    Clock &base;
    std::function<void()> tick;
};
