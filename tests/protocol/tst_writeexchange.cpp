// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/numberformat.h"
#include "protocol/writeexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

struct WriteLog : WriteListener
{
    EventLog log;
    int answers = 0;
    void trace(const QString &text) override { log.add(QStringLiteral("trace:") + text); }
    void answered() override { ++answers; }
};

QByteArray texts()
{
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes.append(char('A' + i % 26));
    return bytes;
}

struct WriteRun
{
    ProtocolLine p;
    WriteLog listener;
    WriteExchange write{p.line, p.st};
    int logged = 0; // bytes the logger sent
    int logLimit = 108;
    bool burst = false;

    WriteRun()
    {
        write.setListener(&listener);
        p.channel(5).setReceiveHandler([this] { write.receive(); });
        p.st.CONF_MUE = 0x10;
        p.st.fecha = QDate(2016, 12, 25);
        p.st.hora = timeValue(14, 58, 45);
        composeTrama(p.st, texts());
        p.answer = [this](quint8 byte) -> QByteArray {
            if (logged == 0 && byte != 0x55)
                return {};
            if (logged >= logLimit)
                return {};
            if (burst) {
                const int n = logLimit - logged;
                logged = logLimit;
                return QByteArray(n, '\x33');
            }
            ++logged;
            return QByteArray(1, logged == 1 ? '\x55' : '\x33');
        };
    }

    bool run()
    {
        const bool answered = write.start();
        p.pump();
        return answered;
    }
};

} // namespace

class tst_writeexchange : public QObject
{
    Q_OBJECT
private slots:
    void composeTrama_data();
    void composeTrama();
    void wholeWrite_data();
    void wholeWrite();
    void opening_data();
    void opening();
};

void tst_writeexchange::composeTrama_data()
{
    QTest::addColumn<QDate>("fecha");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("christmas afternoon")
        << QDate(2016, 12, 25) << QTime(14, 58, 45) << QByteArray("\x10\x14\x58\x45\x25\x12\x16", 7);
    QTest::newRow("new year midnight")
        << QDate(2020, 1, 1) << QTime(0, 0, 0) << QByteArray("\x10\x00\x00\x00\x01\x01\x20", 7);
}

void tst_writeexchange::composeTrama()
{
    QFETCH(QDate, fecha);
    QFETCH(QTime, time);
    QFETCH(QByteArray, tail);
    MainState st;
    st.CONF_MUE = 0x10;
    st.fecha = fecha;
    st.hora = timeValue(time);
    ::composeTrama(st, texts());
    QCOMPARE(st.trama.size(), 107);
    QCOMPARE(st.trama.left(100), texts());
    QCOMPARE(st.trama.mid(100), tail);
    // ser1..ser3 hold the time group afterwards.
    QCOMPARE(QByteArray() + char(st.ser1) + char(st.ser2) + char(st.ser3), tail.mid(1, 3));
}

void tst_writeexchange::wholeWrite_data()
{
    QTest::addColumn<bool>("burst");
    QTest::addColumn<Delivery>("delivery");
    QTest::newRow("lock-step") << false << Delivery::OneAtATime;
    QTest::newRow("burst one at a time") << true << Delivery::OneAtATime;
    QTest::newRow("burst all at once") << true << Delivery::AllAtOnce;
    QTest::newRow("burst split") << true << Delivery::Split;
}

void tst_writeexchange::wholeWrite()
{
    QFETCH(bool, burst);
    QFETCH(Delivery, delivery);
    WriteRun r;
    r.burst = burst;
    r.p.delivery = delivery;
    QVERIFY(r.run());
    QCOMPARE(r.p.logger->written, QByteArray("\xBE\x55\x96", 3) + r.p.st.trama);
    QCOMPARE(r.listener.answers, 107);
    QVERIFY(r.listener.log.traces().isEmpty());
    QCOMPARE(r.p.st.contador, 108);
    QVERIFY(!r.write.isRunning());
}

void tst_writeexchange::opening_data()
{
    QTest::addColumn<int>("logLimit");
    QTest::addColumn<bool>("conectadoBefore");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("running");
    QTest::newRow("silent") << 0 << false << false << true;
    // The write does not clear conectado: a flag left set ends the wait at once.
    QTest::newRow("silent, conectado left set") << 0 << true << true << true;
    QTest::newRow("stops after the echo") << 1 << false << true << true;
    QTest::newRow("stops half-way") << 50 << false << true << true;
}

void tst_writeexchange::opening()
{
    QFETCH(int, logLimit);
    QFETCH(bool, conectadoBefore);
    QFETCH(bool, answered);
    QFETCH(bool, running);
    WriteRun r;
    r.logLimit = logLimit;
    r.p.st.conectado = conectadoBefore;
    QCOMPARE(r.run(), answered);
    QCOMPARE(r.write.isRunning(), running);
    QCOMPARE(r.listener.answers, qMax(0, logLimit - 1));
    QCOMPARE(r.p.clock.settles, QList<int>{2000});
}

QTEST_GUILESS_MAIN(tst_writeexchange)
#include "tst_writeexchange.moc"
