// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/downloadexchange.h"
#include "protocol/exchange.h"
#include "protocol/liveexchange.h"
#include "protocol/readexchange.h"
#include "protocol/serialexchange.h"
#include "protocol/writeexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

// Nothing asked of the channel and nothing reported.
template <typename Event> bool isEmpty(const Step<Event> &step)
{
    return step.take == 0 && step.write.isEmpty() && step.threshold == 0 && !step.flush && !step.close &&
           !step.answered && step.events.empty() && step.traces.empty();
}

} // namespace

class tst_exchange : public QObject
{
    Q_OBJECT
private slots:
    void openings_data();
    void openings();
    void takeByte_data();
    void takeByte();
    void lineEventsArePassedOver_data();
    void lineEventsArePassedOver();
};

void tst_exchange::openings_data()
{
    QTest::addColumn<Opening>("opening");
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint8>("command");
    QTest::addColumn<int>("replySeconds");
    QTest::addColumn<bool>("wake");
    QTest::addColumn<bool>("clearsConectado");
    QTest::addColumn<bool>("setsPort");
    QTest::addColumn<bool>("flushesAfterOpen");
    QTest::addColumn<int>("threshold");
    // The threshold the channel has once open: the probe's, unless the opening sets one.
    QTest::addColumn<int>("channelThreshold");

    QTest::newRow("read") << ReadExchange::opening() << 2 << quint8(0x55) << 1 << true << true << true
                          << false << 0 << 1;
    // The write and the serial-number programming leave conectado to their driver.
    QTest::newRow("write") << WriteExchange::opening() << 5 << quint8(0x55) << 1 << true << false << true
                           << false << 0 << 1;
    QTest::newRow("serial number") << SerialExchange::opening() << 3 << quint8(0x55) << 1 << true << false
                                   << true << false << 0 << 1;
    // The download stays on the port the channel has, and starts with an empty input and threshold 1.
    QTest::newRow("download") << DownloadExchange::opening() << 4 << quint8(0x55) << 1 << true << false
                              << false << true << 1 << 1;
    // Live data: no wake step, the request itself is the command, and a frame may take 2 seconds.
    QTest::newRow("live data") << LiveExchange::opening() << 6 << quint8(0xBE) << 2 << false << true << true
                               << false << 0 << 31;
}

void tst_exchange::openings()
{
    QFETCH(Opening, opening);
    QFETCH(int, channel);
    QFETCH(quint8, command);
    QFETCH(int, replySeconds);
    QFETCH(bool, wake);
    QFETCH(bool, clearsConectado);
    QFETCH(bool, setsPort);
    QFETCH(bool, flushesAfterOpen);
    QFETCH(int, threshold);
    QFETCH(int, channelThreshold);

    QCOMPARE(opening.channel, channel);
    QCOMPARE(opening.command, command);
    QCOMPARE(opening.replySeconds, replySeconds);
    QCOMPARE(opening.wake, wake);
    QCOMPARE(opening.clearsConectado, clearsConectado);
    QCOMPARE(opening.setsPort, setsPort);
    QCOMPARE(opening.flushesAfterOpen, flushesAfterOpen);
    QCOMPARE(int(opening.threshold), threshold);
    QCOMPARE(int(openingThreshold(opening)), channelThreshold);
}

void tst_exchange::takeByte_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QByteArray>("waiting");
    QTest::addColumn<int>("contadorBefore");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("contador");
    QTest::addColumn<quint8>("dato");

    QTest::newRow("one byte") << 2 << QByteArray("\x42", 1) << 0 << true << 1 << quint8(0x42);
    QTest::newRow("the oldest of several")
        << 2 << QByteArray("\xF0\x01\x02", 3) << 0 << true << 1 << quint8(0xF0);
    QTest::newRow("a counter pushed before") << 2 << QByteArray("\x00", 1) << 112 << true << 113 << quint8(0);
    QTest::newRow("nothing waits") << 2 << QByteArray() << 7 << false << 7 << quint8(0x99);
    QTest::newRow("framing error with a byte waiting")
        << 1004 << QByteArray("\x42", 1) << 7 << false << 7 << quint8(0x99);
    QTest::newRow("send event") << 1 << QByteArray("\x42", 1) << 0 << false << 0 << quint8(0x99);
}

void tst_exchange::takeByte()
{
    QFETCH(int, event);
    QFETCH(QByteArray, waiting);
    QFETCH(int, contadorBefore);
    QFETCH(bool, taken);
    QFETCH(int, contador);
    QFETCH(quint8, dato);

    ByteCount count{contadorBefore, 0x99};
    Step<int> step;
    QCOMPARE(::takeByte(Notification{event, waiting}, count, step), taken);
    QCOMPARE(count.contador, contador);
    QCOMPARE(count.dato, dato);
    // Only the oldest byte is taken, and taking it is the logger's answer.
    QCOMPARE(step.take, qsizetype(taken ? 1 : 0));
    QCOMPARE(step.answered, taken);
    QVERIFY(step.write.isEmpty());
    QVERIFY(!step.flush && !step.close);
    QVERIFY(step.events.empty() && step.traces.empty());
}

void tst_exchange::lineEventsArePassedOver_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("code");
    const char *const units[] = {"read", "write", "download", "live data", "serial number"};
    const std::pair<int, const char *> codes[] = {{1, "send event"},
                                                  {3, "CTS"},
                                                  {1004, "framing error"},
                                                  {1008, "receive overflow"},
                                                  {4242, "unknown"}};
    for (const char *unit : units)
        for (const auto &[code, name] : codes)
            QTest::addRow("%s, %s", unit, name) << QString::fromLatin1(unit) << code;
}

// A line condition in the middle of an exchange takes no byte, answers nothing and leaves the counter where
// it was: the next byte goes on where the exchange stood.
void tst_exchange::lineEventsArePassedOver()
{
    QFETCH(QString, unit);
    QFETCH(int, code);
    // Bytes wait while the line reports its condition.
    const QByteArray waiting(40, '\xAA');

    if (unit == QLatin1String("read")) {
        ReadExchange read;
        read.receive(received("\x55"));
        QVERIFY(isEmpty(read.receive(Notification{code, waiting})));
        QCOMPARE(read.context().count.contador, 1);
        QCOMPARE(read.receive(received("\x60")).write, QByteArray("\x55"));
    } else if (unit == QLatin1String("write")) {
        WriteExchange write(QByteArray(107, 'T'));
        write.receive(received("\x55"));
        QVERIFY(isEmpty(write.receive(Notification{code, waiting})));
        QCOMPARE(write.count().contador, 1);
        QCOMPARE(write.receive(received("\x33")).write, QByteArray("T"));
    } else if (unit == QLatin1String("download")) {
        DownloadExchange download(4098);
        download.receive(received("\x55"));
        QVERIFY(isEmpty(download.receive(Notification{code, waiting})));
        QCOMPARE(download.count().contador, 1);
        QCOMPARE(download.receive(received("\xAA")).write, QByteArray("\x55"));
    } else if (unit == QLatin1String("live data")) {
        LiveExchange live;
        QVERIFY(isEmpty(live.receive(Notification{code, waiting})));
        QVERIFY(live.isOn());
        QCOMPARE(live.receive(received(QByteArray(31, '\0'))).events.size(), std::size_t(1));
    } else {
        SerialExchange serial({0x02, 0x08, 0x00, 0x57});
        serial.receive(received("\x55"));
        QVERIFY(isEmpty(serial.receive(Notification{code, waiting})));
        QCOMPARE(serial.count().contador, 1);
        QCOMPARE(serial.receive(received("\x64")).write, QByteArray("\x02"));
    }
}

QTEST_APPLESS_MAIN(tst_exchange)
#include "tst_exchange.moc"
