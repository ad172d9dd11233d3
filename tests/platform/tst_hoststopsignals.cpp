// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM reach a command as a notification on its event loop, and the handlers that stood before
// are back once the command no longer listens.

#include "hoststopsignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

void (*currentHandler(int number))(int)
{
    struct sigaction now = {};
    ::sigaction(number, nullptr, &now);
    return now.sa_handler;
}

extern "C" void testHandler(int) {}

} // namespace

class TestHostStopSignals : public QObject
{
    Q_OBJECT
private slots:
    void signalBecomesRequest_data();
    void signalBecomesRequest();
    void twoSignalsTwoRequests();
    void handlersPutBack();
};

void TestHostStopSignals::signalBecomesRequest_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestHostStopSignals::signalBecomesRequest()
{
    QFETCH(int, number);
    HostStopSignals stop;
    QSignalSpy spy(&stop, &StopRequests::requested);
    QCOMPARE(::raise(number), 0);
    // Nothing happens inside the handler: the request comes from the event loop.
    QCOMPARE(spy.count(), 0);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), number);
}

void TestHostStopSignals::twoSignalsTwoRequests()
{
    HostStopSignals stop;
    QSignalSpy spy(&stop, &StopRequests::requested);
    ::raise(SIGINT);
    ::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(spy.at(0).first().toInt(), int(SIGINT));
    QCOMPARE(spy.at(1).first().toInt(), int(SIGTERM));
}

void TestHostStopSignals::handlersPutBack()
{
    struct sigaction mine = {};
    mine.sa_handler = testHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction before = {};
    ::sigaction(SIGTERM, &mine, &before);
    // Whatever the test framework put there.
    const auto intBefore = currentHandler(SIGINT);
    {
        HostStopSignals stop;
        QVERIFY(currentHandler(SIGTERM) != testHandler);
        QVERIFY(currentHandler(SIGINT) != intBefore);
    }
    QVERIFY(currentHandler(SIGTERM) == testHandler);
    QVERIFY(currentHandler(SIGINT) == intBefore);
    ::sigaction(SIGTERM, &before, nullptr);
}

QTEST_GUILESS_MAIN(TestHostStopSignals)
#include "tst_hoststopsignals.moc"
