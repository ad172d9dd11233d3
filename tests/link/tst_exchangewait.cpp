// SPDX-License-Identifier: GPL-3.0-or-later
// The wait of an exchange that runs on by itself: it ends when the exchange is done, or when the logger has
// been quiet for the limit, measured on the clock seam.

#include "session/waits.h"
#include "manualclock.h"

#include <QTest>

class TestExchangeWait : public QObject
{
    Q_OBJECT
private slots:
    void endsWhenDone_data();
    void endsWhenDone();
    void quietTooLong();
    void doneBeforeTheFirstRound();
};

void TestExchangeWait::endsWhenDone_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("byteEveryMs");
    QTest::newRow("bytes keep coming, done after 100 rounds") << 100 << 200;
    QTest::newRow("a byte just inside the limit each time") << 30 << 4750;
}

void TestExchangeWait::endsWhenDone()
{
    QFETCH(int, rounds);
    QFETCH(int, byteEveryMs);
    ManualClock clock;
    qint64 lastByte = clock.monotonicMs();
    int seen = 0;
    const bool done = exchangeWait(
        clock,
        [&] {
            // A byte arrives every byteEveryMs of the clock's time.
            if (clock.monotonicMs() - lastByte >= byteEveryMs) {
                lastByte = clock.monotonicMs();
                ++seen;
            }
            return seen >= rounds;
        },
        [&] { return clock.monotonicMs() - lastByte; }, 5000);
    QVERIFY(done);
    QCOMPARE(seen, rounds);
}

void TestExchangeWait::quietTooLong()
{
    ManualClock clock;
    clock.mono = 1000;
    const qint64 lastByte = clock.monotonicMs();
    int checks = 0;
    const bool done = exchangeWait(
        clock,
        [&] {
            ++checks;
            return false;
        },
        [&] { return clock.monotonicMs() - lastByte; }, 5000);
    QVERIFY(!done);
    // Exactly the limit went by, in several rounds of events rather than one long one.
    QCOMPARE(clock.monotonicMs() - lastByte, qint64(5000));
    QVERIFY(checks > 5);
}

void TestExchangeWait::doneBeforeTheFirstRound()
{
    ManualClock clock;
    QVERIFY(exchangeWait(
        clock, [] { return true; }, [] { return qint64(1000000); }, 5000));
    QCOMPARE(clock.monotonicMs(), qint64(0));
}

QTEST_GUILESS_MAIN(TestExchangeWait)
#include "tst_exchangewait.moc"
