// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/probeexchange.h"
#include "protocolfixture.h"

#include <QTest>

class tst_probeexchange : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void notification_data();
    void notification();
    void lineEventsGoToTheTrace_data();
    void lineEventsGoToTheTrace();
    void lineEventText_data();
    void lineEventText();
    void thresholds_data();
    void thresholds();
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
    // 15 bytes stay below the threshold; the other 16 bring the notification.
    QTest::newRow("31 bytes split") << 31 << Delivery::Split << true << QStringList{QStringLiteral(" 31")};
    // The 21st byte brings the notification and the answer closes the channel: the rest is not counted.
    QTest::newRow("31 bytes one at a time")
        << 31 << Delivery::OneAtATime << true << QStringList{QStringLiteral(" 21")};
    // Below the receive threshold of channel 1 no notification comes at all.
    QTest::newRow("20 bytes: too short") << 20 << Delivery::AllAtOnce << false << QStringList{};
    QTest::newRow("20 bytes one at a time") << 20 << Delivery::OneAtATime << false << QStringList{};
    QTest::newRow("silent") << 0 << Delivery::AllAtOnce << false << QStringList{};
}

void tst_probeexchange::answers()
{
    QFETCH(int, length);
    QFETCH(Delivery, delivery);
    QFETCH(bool, answered);
    QFETCH(QStringList, traces);

    ProbeExchange probe;
    ChannelHarness<ProbeExchange> ch(probe, ProbeExchange::threshold(1));
    ch.delivery = delivery;
    ch.logger = [length](quint8 byte) {
        return byte == ProbeExchange::Probe ? QByteArray(length, '\x11') : QByteArray();
    };
    ch.transmit(ProbeExchange::Probe);
    ch.run();

    QCOMPARE(ch.answered(), answered);
    QCOMPARE(ch.traces(), traces);
    QCOMPARE(ch.receives(), answered ? 1 : 0);
    // An answer closes channel 1; a short one is left to the driver, which closes it after its waits.
    QCOMPARE(ch.isOpen(), !answered);
    QCOMPARE(ch.input().size(), answered ? 0 : length);
    QCOMPARE(ch.flushes(), 0);
    // The probe writes nothing besides its probe byte.
    QCOMPARE(ch.written(), QByteArray("\xBE"));
}

void tst_probeexchange::notification_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("traces");

    const QString other = QStringLiteral("otro valor eventos");
    // A channel on another threshold may report fewer bytes: the input is dropped and the probe goes on.
    QTest::newRow("nothing") << 0 << false << QStringList{QStringLiteral(" 0"), other};
    QTest::newRow("1 byte") << 1 << false << QStringList{QStringLiteral(" 1"), other};
    QTest::newRow("20 bytes") << 20 << false << QStringList{QStringLiteral(" 20"), other};
    QTest::newRow("21 bytes") << 21 << true << QStringList{QStringLiteral(" 21")};
    QTest::newRow("31 bytes") << 31 << true << QStringList{QStringLiteral(" 31")};
    // The count is a 16-bit one, as the line reports it.
    QTest::newRow("40000 bytes") << 40000 << true << QStringList{QStringLiteral(" 32767")};
}

void tst_probeexchange::notification()
{
    QFETCH(int, waiting);
    QFETCH(bool, answered);
    QFETCH(QStringList, traces);

    const ProbeExchange probe;
    const QByteArray bytes(waiting, '\x11');
    const Step<ProbeExchange::Event> step = probe.receive(received(bytes));
    QCOMPARE(step.answered, answered);
    QCOMPARE(step.traceTexts(), traces);
    QCOMPARE(step.close, answered);
    QCOMPARE(step.flush, !answered);
    QCOMPARE(step.take, qsizetype(0));
    QVERIFY(step.write.isEmpty());
    QCOMPARE(step.threshold, qint16(0));
}

void tst_probeexchange::lineEventsGoToTheTrace_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("traces");
    QTest::newRow("send event: nothing") << 1 << QStringList{};
    QTest::newRow("CTS") << 3 << QStringList{QStringLiteral("cambio en CTS")};
    QTest::newRow("framing error") << 1004 << QStringList{QStringLiteral("Error de marco")};
    QTest::newRow("ring") << 6 << QStringList{QStringLiteral("El teléfono está sonando")};
    QTest::newRow("unknown") << 4242 << QStringList{QStringLiteral("Error o evento desconocido")};
}

// Channel 1 passes its line conditions to the trace, before and after the probe alike, and a condition
// never counts as an answer nor touches the input.
void tst_probeexchange::lineEventsGoToTheTrace()
{
    QFETCH(int, code);
    QFETCH(QStringList, traces);

    ProbeExchange probe;
    ChannelHarness<ProbeExchange> ch(probe, ProbeExchange::threshold(1));
    ch.lineEvent(code);
    ch.arrive(QByteArray(5, '\x11'));
    ch.lineEvent(code);
    QCOMPARE(ch.traces(), traces + traces);
    QVERIFY(!ch.answered());
    QVERIFY(ch.isOpen());
    QCOMPARE(ch.input(), QByteArray(5, '\x11'));
    QCOMPARE(ch.flushes(), 0);
    QVERIFY(ch.written().isEmpty());

    // The answer that follows still counts.
    ch.arrive(QByteArray(16, '\x11'));
    QVERIFY(ch.answered());
    QCOMPARE(ch.traces().last(), QStringLiteral(" 21"));
}

void tst_probeexchange::lineEventText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << QString();
    QTest::newRow("2") << 2 << QString();
    QTest::newRow("3") << 3 << QStringLiteral("cambio en CTS");
    QTest::newRow("4") << 4 << QStringLiteral("Detectado cambio en DSR");
    QTest::newRow("5") << 5 << QStringLiteral("Detectado cambio en CD");
    QTest::newRow("6") << 6 << QStringLiteral("El teléfono está sonando");
    QTest::newRow("7") << 7 << QStringLiteral("Detectado el final del archivo");
    QTest::newRow("1001") << 1001 << QStringLiteral("Parada recibida");
    QTest::newRow("1002") << 1002 << QStringLiteral("Soprepasado el tiempo de espera de CTS");
    QTest::newRow("1003") << 1003 << QStringLiteral("Sobrepasado el tiempo de espera de DSR");
    QTest::newRow("1004") << 1004 << QStringLiteral("Error de marco");
    QTest::newRow("1006") << 1006 << QStringLiteral("Error de sobrecarga");
    QTest::newRow("1007") << 1007
                          << QStringLiteral("Sobrepasado el tiempo de espera de detección de portadora");
    QTest::newRow("1008") << 1008 << QStringLiteral("Desbordamiento en el búfer de recepción");
    QTest::newRow("1009") << 1009 << QStringLiteral("Error de paridad");
    QTest::newRow("1010") << 1010 << QStringLiteral("Búfer de transmisión lleno");
    QTest::newRow("1011") << 1011 << QStringLiteral("Error recibiendo DCB");
    const QString unknown = QStringLiteral("Error o evento desconocido");
    for (int code : {0, 8, 1000, 1005, 1012, -1, 4242})
        QTest::addRow("unknown %d", code) << code << unknown;
}

void tst_probeexchange::lineEventText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromUtf8(::lineEventText(code)), text);
}

void tst_probeexchange::thresholds_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("threshold");
    // Channel 1 waits for a whole answer of the probe, channel 6 for a whole live frame, the others for each
    // byte.
    QTest::newRow("MSComm1") << 1 << 21;
    QTest::newRow("MSComm2") << 2 << 1;
    QTest::newRow("MSComm3") << 3 << 1;
    QTest::newRow("MSComm4") << 4 << 1;
    QTest::newRow("MSComm5") << 5 << 1;
    QTest::newRow("MSComm6") << 6 << 31;
}

void tst_probeexchange::thresholds()
{
    QFETCH(int, channel);
    QFETCH(int, threshold);
    QCOMPARE(int(ProbeExchange::threshold(channel)), threshold);
}

QTEST_APPLESS_MAIN(tst_probeexchange)
#include "tst_probeexchange.moc"
