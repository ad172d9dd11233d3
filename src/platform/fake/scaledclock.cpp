// SPDX-License-Identifier: GPL-3.0-or-later
#include "scaledclock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

ScaledClock::ScaledClock(double factor, int settleRealMs) : factor(factor), settleRealMs(settleRealMs)
{
    elapsed.start();
}

QTime ScaledClock::timeOfDay() const
{
    return QTime::currentTime();
}

QDate ScaledClock::today() const
{
    return QDate::currentDate();
}

qint64 ScaledClock::monotonicMs() const
{
    return qint64(double(elapsed.elapsed()) * factor);
}

void ScaledClock::settle(int ms)
{
    settles.append(ms);
    QThread::msleep(ulong(qMax(0, settleRealMs)));
}

void ScaledClock::processEventsFor(int ms)
{
    const int realMs = int(double(ms) / factor);
    if (realMs <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // The timer only guarantees a wake-up at the deadline; whatever event comes first ends the wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(realMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
