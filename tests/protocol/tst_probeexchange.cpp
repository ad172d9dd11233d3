// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/probeexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

struct ProbeLog : ExchangeListener
{
    EventLog log;
    void trace(const QString &text) override { log.add(QStringLiteral("trace:") + text); }
};

struct ProbeRun
{
    ProtocolLine p;
    ProbeLog listener;
    ProbeExchange probe{p.line, p.st};

    ProbeRun()
    {
        probe.setListener(&listener);
        p.channel(1).setReceiveHandler([this] { probe.receive(); });
    }
};

} // namespace

class tst_probeexchange : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void portWithoutDeviceIsPassedOverWithoutWaiting();
    void scanStopsAtTheFirstPortThatAnswers();
    void probeSetsEveryChannelOnThePort();
    void channelLeftOpenIsClosedBeforeTheProbe_data();
    void channelLeftOpenIsClosedBeforeTheProbe();
    void lineEventsGoToTheTrace_data();
    void lineEventsGoToTheTrace();
};

void tst_probeexchange::answers_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("traces");

    QTest::newRow("31 bytes at once")
        << 31 << Delivery::AllAtOnce << true << QStringList{QStringLiteral(" 31")};
    QTest::newRow("21 bytes at once")
        << 21 << Delivery::AllAtOnce << true << QStringList{QStringLiteral(" 21")};
    QTest::newRow("31 bytes split") << 31 << Delivery::Split << true << QStringList{QStringLiteral(" 31")};
    QTest::newRow("31 bytes one at a time")
        << 31 << Delivery::OneAtATime << true << QStringList{QStringLiteral(" 21")};
    // Below the receive threshold of channel 1 no notification comes at all.
    QTest::newRow("20 bytes: too short") << 20 << Delivery::AllAtOnce << false << QStringList{};
    QTest::newRow("silent") << 0 << Delivery::AllAtOnce << false << QStringList{};
}

void tst_probeexchange::answers()
{
    QFETCH(int, length);
    QFETCH(Delivery, delivery);
    QFETCH(bool, answered);
    QFETCH(QStringList, traces);

    ProbeRun r;
    r.p.delivery = delivery;
    r.p.answer = [length](quint8 byte) { return byte == 0xBE ? QByteArray(length, '\x11') : QByteArray(); };
    QCOMPARE(r.probe.probe(ProtocolLine::Port), answered);
    QCOMPARE(r.p.st.conectado, answered);
    QCOMPARE(r.p.logger->written, QByteArray(1, char(0xBE)));
    QVERIFY(!r.probe.isRunning());
    QCOMPARE(r.listener.log.traces(), traces);
    // Answered or not, the probe never waits longer than its two reply waits.
    QVERIFY(r.p.clock.mono <= 3000);
}

void tst_probeexchange::portWithoutDeviceIsPassedOverWithoutWaiting()
{
    ProbeRun r;
    // An answer on an earlier port does not count for this one.
    r.p.st.conectado = true;
    QVERIFY(!r.probe.probe(7));
    QVERIFY(!r.p.st.conectado);
    QCOMPARE(r.p.clock.mono, qint64(0));
    QVERIFY(r.p.logger->written.isEmpty());
}

void tst_probeexchange::scanStopsAtTheFirstPortThatAnswers()
{
    ProbeRun r;
    FakeLine *silent = r.p.bus.addLine(1);
    FakeLine *other = r.p.bus.addLine(5);
    other->onByte = [other](quint8) { other->send(QByteArray(31, '\0')); };
    r.p.answer = [](quint8 byte) { return byte == 0xBE ? QByteArray(31, '\0') : QByteArray(); };

    int found = 0;
    for (qint16 port = 1; port <= 12 && !found; ++port)
        if (r.probe.probe(port))
            found = port;
    QCOMPARE(found, ProtocolLine::Port);
    QCOMPARE(silent->written, QByteArray(1, char(0xBE)));
    QVERIFY(other->written.isEmpty());
}

void tst_probeexchange::probeSetsEveryChannelOnThePort()
{
    ProbeRun r;
    r.probe.probe(9);
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(r.p.channel(n).port(), qint16(9));
    QCOMPARE(r.p.channel(1).receiveThreshold(), qint16(21));
    QCOMPARE(r.p.channel(6).receiveThreshold(), qint16(31));
    QCOMPARE(r.p.channel(4).receiveThreshold(), qint16(1));
}

void tst_probeexchange::channelLeftOpenIsClosedBeforeTheProbe_data()
{
    QTest::addColumn<int>("leftOpen");
    for (int n = 1; n <= 6; ++n)
        QTest::addRow("MSComm%d", n) << n;
}

void tst_probeexchange::channelLeftOpenIsClosedBeforeTheProbe()
{
    QFETCH(int, leftOpen);
    ProbeRun r;
    r.p.answer = [](quint8 byte) { return byte == 0xBE ? QByteArray(31, '\0') : QByteArray(); };
    // An exchange that stopped half-way holds the logger's port on its channel.
    r.p.channel(leftOpen).setPort(ProtocolLine::Port);
    QVERIFY(r.p.channel(leftOpen).open());

    QVERIFY(r.probe.probe(ProtocolLine::Port));
    for (int n = 1; n <= 6; ++n) {
        QVERIFY2(!r.p.channel(n).isOpen(), qPrintable(QString::number(n)));
        QCOMPARE(r.p.channel(n).port(), qint16(ProtocolLine::Port));
    }
}

void tst_probeexchange::lineEventsGoToTheTrace_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("traces");
    QTest::newRow("framing error") << 1004 << QStringList{QStringLiteral("Error de marco")};
    QTest::newRow("ring") << 6 << QStringList{QStringLiteral("El teléfono está sonando")};
    QTest::newRow("unknown") << 4242 << QStringList{QStringLiteral("Error o evento desconocido")};
}

void tst_probeexchange::lineEventsGoToTheTrace()
{
    QFETCH(int, code);
    QFETCH(QStringList, traces);
    ProbeRun r;
    r.p.answer = [&r, code](quint8) {
        r.p.logger->sendLineEvent(code);
        return QByteArray();
    };
    QVERIFY(!r.probe.probe(ProtocolLine::Port));
    QCOMPARE(r.listener.log.traces(), traces);
}

QTEST_GUILESS_MAIN(tst_probeexchange)
#include "tst_probeexchange.moc"
