// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QList>

// For unit tests: time moves only when the test says so or when the program waits.
class ManualClock : public Clock
{
public:
    QTime tod = QTime(12, 0);
    QDate date = QDate(2016, 9, 7);
    qint64 mono = 0;
    // Every settle(ms) asked, in order.
    QList<int> settles;

    QTime timeOfDay() const override;
    QDate today() const override;
    qint64 monotonicMs() const override;
    // Records the wait and lets its time pass; no event is processed, as with the host's settle.
    void settle(int ms) override;
    // Processes pending events once, then lets ms pass.
    void processEventsFor(int ms) override;
    // Lets ms pass; the time of day wraps at midnight onto the next date.
    void advance(int ms);
};
