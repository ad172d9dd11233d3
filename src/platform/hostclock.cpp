// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostclock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

HostClock::HostClock()
{
    elapsed.start();
}

QTime HostClock::timeOfDay() const
{
    return QTime::currentTime();
}

QDate HostClock::today() const
{
    return QDate::currentDate();
}

qint64 HostClock::monotonicMs() const
{
    return elapsed.elapsed();
}

void HostClock::settle(int ms)
{
    // Blocking on purpose: nothing of the window or of the serial line is handled meanwhile.
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

void HostClock::processEventsFor(int ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // The timer only guarantees a wake-up at the deadline; whatever event comes first ends the wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
