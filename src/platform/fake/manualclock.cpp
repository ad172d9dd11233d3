// SPDX-License-Identifier: GPL-3.0-or-later
#include "manualclock.h"

#include <QCoreApplication>

QTime ManualClock::timeOfDay() const
{
    return tod;
}

QDate ManualClock::today() const
{
    return date;
}

qint64 ManualClock::monotonicMs() const
{
    return mono;
}

void ManualClock::settle(int ms)
{
    settles.append(ms);
    advance(ms);
}

void ManualClock::processEventsFor(int ms)
{
    QCoreApplication::processEvents();
    advance(ms);
}

void ManualClock::advance(int ms)
{
    if (ms <= 0)
        return;
    mono += ms;
    constexpr qint64 day = 24LL * 60 * 60 * 1000;
    const qint64 total = tod.msecsSinceStartOfDay() + qint64(ms);
    date = date.addDays(total / day);
    tod = QTime::fromMSecsSinceStartOfDay(int(total % day));
}
