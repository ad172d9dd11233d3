// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QElapsedTimer>
#include <QList>

// For end-to-end tests over pseudo-terminals: the real time of day, but the program's waits are shortened by
// a factor (its monotonic clock runs that much faster) and every settle wait lasts settleRealMs of real time.
class ScaledClock : public Clock
{
public:
    explicit ScaledClock(double factor = 4.0, int settleRealMs = 150);

    // Every settle(ms) asked, in order.
    QList<int> settles;

    QTime timeOfDay() const override;
    QDate today() const override;
    qint64 monotonicMs() const override;
    void settle(int ms) override;
    void processEventsFor(int ms) override;

private:
    double factor;
    int settleRealMs;
    QElapsedTimer elapsed;
};
