// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/exchange.h"
#include "protocolfixture.h"

#include <QTest>

class tst_exchange : public QObject
{
    Q_OBJECT
private slots:
    void opening_data();
    void opening();
    void beforeOpenRunsAfterTheWake();
    void unfinishedExchangesClosedFirst_data();
    void unfinishedExchangesClosedFirst();
};

void tst_exchange::opening_data()
{
    QTest::addColumn<bool>("wake");
    QTest::addColumn<bool>("clearsConectado");
    QTest::addColumn<bool>("setsPort");
    QTest::addColumn<int>("replySeconds");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<qint64>("elapsed");

    QTest::newRow("wake, answer") << true << true << true << 1 << true << true << QByteArray("\xBE\x55", 2)
                                  << qint64(3000);
    QTest::newRow("wake, silent") << true << true << true << 1 << false << false << QByteArray("\xBE\x55", 2)
                                  << qint64(3000);
    QTest::newRow("no wake, 2 seconds")
        << false << true << true << 2 << false << false << QByteArray("\x55", 1) << qint64(2000);
    // Without clearing, the flag left set by an earlier answer counts after the first round of events.
    QTest::newRow("flag kept") << false << false << true << 1 << false << true << QByteArray("\x55", 1)
                               << qint64(1000);
    // The channel stays on another port, where no logger is: nothing is written on the logger's line.
    QTest::newRow("port kept") << false << true << false << 1 << true << false << QByteArray()
                               << qint64(1000);
}

void tst_exchange::opening()
{
    QFETCH(bool, wake);
    QFETCH(bool, clearsConectado);
    QFETCH(bool, setsPort);
    QFETCH(int, replySeconds);
    QFETCH(bool, answers);
    QFETCH(bool, answered);
    QFETCH(QByteArray, written);
    QFETCH(qint64, elapsed);

    ProtocolLine p;
    p.st.conectado = true;
    p.channel(2).setPort(11);
    p.channel(2).setReceiveHandler([&] {
        p.channel(2).readByte();
        p.st.conectado = true;
    });
    p.answer = [answers](quint8 byte) {
        return answers && byte == 0x55 ? QByteArray(1, '\x55') : QByteArray();
    };

    ExchangeOpening opening;
    opening.channel = 2;
    opening.wake = wake;
    opening.clearsConectado = clearsConectado;
    opening.setsPort = setsPort;
    opening.replySeconds = replySeconds;
    p.st.contador = 9;
    QCOMPARE(openExchange(p.line, p.st, opening), answered);
    QCOMPARE(p.logger->written, written);
    QCOMPARE(p.clock.mono, elapsed);
    QCOMPARE(p.st.contador, 0);
    QCOMPARE(p.channel(2).port(), setsPort ? qint16(ProtocolLine::Port) : qint16(11));
}

void tst_exchange::beforeOpenRunsAfterTheWake()
{
    ProtocolLine p;
    QByteArray writtenBefore;
    ExchangeOpening opening;
    opening.channel = 4;
    opening.beforeOpen = [&] { writtenBefore = p.logger->written; };
    openExchange(p.line, p.st, opening);
    QCOMPARE(writtenBefore, QByteArray(1, char(0xBE)));
    QCOMPARE(p.logger->written, QByteArray("\xBE\x55", 2));
}

void tst_exchange::unfinishedExchangesClosedFirst_data()
{
    QTest::addColumn<int>("leftOpen");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("wake");
    for (int n = 1; n <= 6; ++n) {
        QTest::addRow("MSComm%d left open, read", n) << n << 2 << true;
        QTest::addRow("MSComm%d left open, download", n) << n << 4 << true;
        QTest::addRow("MSComm%d left open, live data", n) << n << 6 << false;
    }
}

void tst_exchange::unfinishedExchangesClosedFirst()
{
    QFETCH(int, leftOpen);
    QFETCH(int, channel);
    QFETCH(bool, wake);

    ProtocolLine p;
    p.channel(channel).setReceiveHandler([&] {
        p.channel(channel).readByte();
        p.st.conectado = true;
    });
    const quint8 command = wake ? 0x55 : 0xBE;
    // A live frame is 31 bytes, the threshold of channel 6; the others answer with one byte.
    const int length = channel == 6 ? 31 : 1;
    p.answer = [command, length](quint8 byte) {
        return byte == command ? QByteArray(length, char(command)) : QByteArray();
    };
    for (int n = 1; n <= 6; ++n)
        p.channel(n).setPort(ProtocolLine::Port);
    // A read, a write or a live request the logger never finished holds the port on its channel.
    QVERIFY(p.channel(leftOpen).open());

    ExchangeOpening opening;
    opening.channel = channel;
    opening.command = command;
    opening.wake = wake;
    opening.clearsConectado = true;
    QVERIFY(openExchange(p.line, p.st, opening));
    // The wake byte and the command went out on the logger's line, each on a channel opened afresh.
    QCOMPARE(p.logger->written, wake ? QByteArray("\xBE\x55", 2) : QByteArray(1, char(0xBE)));
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(p.channel(n).isOpen(), n == channel);
}

QTEST_GUILESS_MAIN(tst_exchange)
#include "tst_exchange.moc"
