// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/serialexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

struct SerialLog : SerialListener
{
    EventLog log;
    void trace(const QString &text) override { log.add(QStringLiteral("trace:") + text); }
    void sent() override { log.add(QStringLiteral("sent")); }
};

struct SerialRun
{
    ProtocolLine p;
    SerialLog listener;
    SerialExchange serial{p.line, p.st};
    int logged = 0;
    int logLimit = 6;

    SerialRun()
    {
        serial.setListener(&listener);
        p.channel(3).setReceiveHandler([this] { serial.receive(); });
        p.answer = [this](quint8 byte) -> QByteArray {
            if ((logged == 0 && byte != 0x55) || logged >= logLimit)
                return {};
            ++logged;
            return QByteArray(1, '\x64');
        };
    }
};

} // namespace

class tst_serialexchange : public QObject
{
    Q_OBJECT
private slots:
    void digits_data();
    void digits();
    void exchange_data();
    void exchange();
};

void tst_serialexchange::digits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("pairs");   // ser1..ser4
    QTest::addColumn<QByteArray>("singles"); // ser5..ser8
    QTest::newRow("eight digits") << QStringLiteral("02080057") << QByteArray("\x02\x08\x00\x57", 4)
                                  << QByteArray("\x00\x00\x05\x07", 4);
    QTest::newRow("short text counts as zeros")
        << QStringLiteral("123") << QByteArray("\x12\x30\x00\x00", 4) << QByteArray(4, '\0');
    QTest::newRow("no digit counts as zero")
        << QStringLiteral("9x87654321") << QByteArray("\x90\x87\x65\x43", 4)
        << QByteArray("\x06\x05\x04\x03", 4);
}

void tst_serialexchange::digits()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, pairs);
    QFETCH(QByteArray, singles);
    MainState st;
    serialDigits(st, text);
    QCOMPARE(QByteArray() + char(st.ser1) + char(st.ser2) + char(st.ser3) + char(st.ser4), pairs);
    QCOMPARE(QByteArray() + char(st.ser5) + char(st.ser6) + char(st.ser7) + char(st.ser8), singles);
}

void tst_serialexchange::exchange_data()
{
    QTest::addColumn<int>("logLimit");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("running");

    QTest::newRow("whole exchange") << 6 << true << QByteArray("\xBE\x55\x64\x02\x08\x00\x57\x57", 8)
                                    << QStringList{QStringLiteral("sent")} << false;
    QTest::newRow("stops after the echo")
        << 1 << true << QByteArray("\xBE\x55\x64", 3) << QStringList{} << true;
    QTest::newRow("silent") << 0 << false << QByteArray("\xBE\x55", 2) << QStringList{} << true;
}

void tst_serialexchange::exchange()
{
    QFETCH(int, logLimit);
    QFETCH(bool, answered);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, events);
    QFETCH(bool, running);
    SerialRun r;
    r.logLimit = logLimit;
    serialDigits(r.p.st, QStringLiteral("02080057"));
    QCOMPARE(r.serial.start(), answered);
    r.p.pump();
    QCOMPARE(r.p.logger->written, written);
    QCOMPARE(r.listener.log.events, events);
    QCOMPARE(r.serial.isRunning(), running);
    if (!running)
        QCOMPARE(r.p.st.contador, 0);
}

QTEST_GUILESS_MAIN(tst_serialexchange)
#include "tst_serialexchange.moc"
