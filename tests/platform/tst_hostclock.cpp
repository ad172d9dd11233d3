// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostclock.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// Behaviour, not timing: the bounds are generous so that a loaded machine passes.
class TestHostClock : public QObject
{
    Q_OBJECT
private slots:
    void waitsUntilTheDeadlineWithoutEvents();
    void returnsEarlyWhenAnEventArrives();
    void zeroWaitStillHandlesPendingEvents();
    void settleHoldsEventsBack();
    void monotonicAdvances();
};

void TestHostClock::waitsUntilTheDeadlineWithoutEvents()
{
    HostClock clock;
    // Whatever start-up left pending is handled first, so that only the wait itself is measured.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    clock.processEventsFor(300);
    QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestHostClock::returnsEarlyWhenAnEventArrives()
{
    HostClock clock;
    bool handled = false;
    QTimer::singleShot(50, this, [&handled] { handled = true; });
    QElapsedTimer timer;
    timer.start();
    clock.processEventsFor(20000);
    QVERIFY(handled);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

void TestHostClock::zeroWaitStillHandlesPendingEvents()
{
    HostClock clock;
    bool handled = false;
    QMetaObject::invokeMethod(
        this, [&handled] { handled = true; }, Qt::QueuedConnection);
    clock.processEventsFor(0);
    QVERIFY(handled);
}

void TestHostClock::settleHoldsEventsBack()
{
    HostClock clock;
    bool handled = false;
    QMetaObject::invokeMethod(
        this, [&handled] { handled = true; }, Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    clock.settle(100);
    QVERIFY(timer.elapsed() >= 90);
    QVERIFY(!handled);
    QCoreApplication::processEvents();
    QVERIFY(handled);
}

void TestHostClock::monotonicAdvances()
{
    HostClock clock;
    const qint64 before = clock.monotonicMs();
    clock.settle(60);
    QVERIFY(clock.monotonicMs() - before >= 50);
}

QTEST_GUILESS_MAIN(TestHostClock)
#include "tst_hostclock.moc"
