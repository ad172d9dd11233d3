// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/numberformat.h"
#include "protocol/readexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

struct ReadLog : ReadListener
{
    EventLog log;
    bool displayTakesTime = true;
    void trace(const QString &text) override { log.add(QStringLiteral("trace:") + text); }
    void serialRead(const QString &text) override { log.add(QStringLiteral("serial:") + text); }
    void textByte(ConfigField field, QChar) override { texts[int(field)] += 1; }
    void intervalRead(int option) override { log.add(QStringLiteral("interval:%1").arg(option)); }
    bool timeRead(const QString &text) override
    {
        log.add(QStringLiteral("time:") + text);
        return displayTakesTime;
    }
    void dateRead(const QDate &date) override
    {
        log.add(QStringLiteral("date:") + date.toString(Qt::ISODate));
    }
    void finished() override { log.add(QStringLiteral("finished")); }
    int texts[5] = {};
};

QByteArray padded(const char *text, int width)
{
    QByteArray bytes(text);
    bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

// The 111 bytes of a record: serial 02080057, the five texts, interval 10 minutes, 10:15:00 on 07/09/16.
QByteArray record()
{
    return QByteArray("\x02\x08\x00\x57", 4) + padded("Servicio Meteorologico", 30) +
           padded("Estacion Norte", 35) + padded("34 35 S", 15) + padded("58 22 O", 15) + padded("25", 5) +
           QByteArray("\x10", 1) + QByteArray("\x10\x15\x00\x07\x09\x16", 6);
}

enum class Script
{
    LockStep, // one byte per byte the program writes, as the logger does
    Burst,    // the whole answer after the command byte
};

struct ReadRun
{
    ProtocolLine p;
    ReadLog listener;
    ReadExchange read{p.line, p.st};
    QByteArray reply;
    qsizetype sent = 0;
    bool started = false;

    ReadRun(Script script, Delivery delivery, const QByteArray &rec)
    {
        reply = QByteArray("\x55\x60", 2) + rec;
        read.setListener(&listener);
        p.channel(2).setReceiveHandler([this] { read.receive(); });
        p.delivery = delivery;
        p.answer = [this, script](quint8 byte) -> QByteArray {
            if (!started) {
                // The wake byte on channel 1 gets no answer.
                if (byte != 0x55)
                    return {};
                started = true;
                if (script == Script::Burst) {
                    sent = reply.size();
                    return reply;
                }
            }
            return sent < reply.size() ? reply.mid(sent++, 1) : QByteArray();
        };
    }

    bool run()
    {
        const bool answered = read.start();
        p.pump();
        return answered;
    }
};

} // namespace

class tst_readexchange : public QObject
{
    Q_OBJECT
private slots:
    void wholeRecord_data();
    void wholeRecord();
    void failures_data();
    void failures();
    void silentLogger();
    void displayRefusingTheTimeKeepsTheClock();
    void notificationsAreTimed();
};

void tst_readexchange::wholeRecord_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<Delivery>("delivery");
    QTest::newRow("lock-step") << Script::LockStep << Delivery::OneAtATime;
    QTest::newRow("burst one at a time") << Script::Burst << Delivery::OneAtATime;
    QTest::newRow("burst all at once") << Script::Burst << Delivery::AllAtOnce;
    QTest::newRow("burst split") << Script::Burst << Delivery::Split;
}

void tst_readexchange::wholeRecord()
{
    QFETCH(Script, script);
    QFETCH(Delivery, delivery);
    ReadRun r(script, delivery, record());
    QVERIFY(r.run());

    const MainState &st = r.p.st;
    QCOMPARE(st.Nserie, 2080057.0f);
    QCOMPARE(st.CONF_MUE, quint8(0x10));
    QCOMPARE(st.minutos, QStringLiteral("10"));
    QCOMPARE(st.hora, timeValue(10, 15, 0));
    QCOMPARE(st.contador, 0);
    QCOMPARE(r.read.context().texts[0], QString::fromLatin1(padded("Servicio Meteorologico", 30)));
    QCOMPARE(r.read.context().texts[4], QStringLiteral("25   "));
    QCOMPARE(r.read.context().date, QDate(2016, 9, 7));
    const int widths[] = {30, 35, 15, 15, 5};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(r.listener.texts[i], widths[i]);
    QCOMPARE(r.listener.log.events,
             (QStringList{QStringLiteral("serial:Nro  : 02080057"), QStringLiteral("interval:3"),
                          QStringLiteral("time:10:15:00"), QStringLiteral("date:2016-09-07"),
                          QStringLiteral("finished")}));
    QCOMPARE(st.textoconf,
             QStringLiteral("Muestras cada  10 Minutos\r\nNro  : 02080057\r\nUsuario: Servicio "
                            "Meteorologico        \r\nUbicacion: Estacion Norte                     "
                            "\r\nLatitud: 34 35 S        \r\nLongitud: 58 22 O        \r\nAltitud: 25 "
                            "  \r\n\r\n\r\n"));
    // The command, the answer 0x60, the start 0x55, then every record byte echoed.
    QCOMPARE(r.p.logger->written, QByteArray("\xBE\x55\x60\x55", 4) + record());
    QVERIFY(!r.read.isRunning());
}

void tst_readexchange::failures_data()
{
    QTest::addColumn<int>("index"); // record byte to replace
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<float>("nserie");
    QTest::addColumn<QString>("minutos");

    const QStringList good{QStringLiteral("serial:Nro  : 02080057"), QStringLiteral("interval:3"),
                           QStringLiteral("time:10:15:00"), QStringLiteral("date:2016-09-07"),
                           QStringLiteral("finished")};
    // An out-of-range byte is traced and then taken as its plain value, which carries: 36 hours, day 96.
    QTest::newRow("hour 0x24")
        << 105 << QByteArray("\x24", 1)
        << QStringList{good[0], good[1], QStringLiteral("trace:hora mal"), QStringLiteral("time:12:15:00"),
                       good[3], good[4]}
        << 2080057.0f << QStringLiteral("10");
    QTest::newRow("day 0x60") << 108 << QByteArray("\x60", 1)
                              << QStringList{good[0],
                                             good[1],
                                             good[2],
                                             QStringLiteral("trace:fecha mal"),
                                             QStringLiteral("date:2016-12-05"),
                                             good[4]}
                              << 2080057.0f << QStringLiteral("10");
    QTest::newRow("unknown interval")
        << 104 << QByteArray("\x02", 1) << QStringList{good[0], good[2], good[3], good[4]} << 2080057.0f
        << QString();
    QTest::newRow("serial digit above 9")
        << 0 << QByteArray("\x1A", 1)
        << QStringList{QStringLiteral("serial:Nro  : 1:080057"), good[1], good[2], good[3], good[4]} << 5.0f
        << QStringLiteral("10");
}

void tst_readexchange::failures()
{
    QFETCH(int, index);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, events);
    QFETCH(float, nserie);
    QFETCH(QString, minutos);

    QByteArray rec = record();
    rec.replace(index, bytes.size(), bytes);
    ReadRun r(Script::LockStep, Delivery::OneAtATime, rec);
    r.p.st.Nserie = 5;
    r.p.st.hora = 0.25;
    QVERIFY(r.run());
    QCOMPARE(r.listener.log.events, events);
    QCOMPARE(r.p.st.Nserie, nserie);
    QCOMPARE(r.p.st.minutos, minutos);
    if (index == 105)
        QCOMPARE(r.p.st.hora, timeValue(36, 15, 0));
    if (minutos.isEmpty())
        QVERIFY(r.p.st.textoconf.startsWith(QStringLiteral("\r\nAltitud: 25   ")));
    QVERIFY(!r.read.isRunning());
}

void tst_readexchange::silentLogger()
{
    ProtocolLine p;
    ReadExchange read(p.line, p.st);
    p.st.conectado = true;
    QVERIFY(!read.start());
    QVERIFY(!p.st.conectado);
    // The wake step's settle and the 1-second reply wait.
    QCOMPARE(p.clock.settles, QList<int>{2000});
    QCOMPARE(p.clock.mono, qint64(3000));
    QCOMPARE(p.logger->written, QByteArray("\xBE\x55", 2));
}

void tst_readexchange::displayRefusingTheTimeKeepsTheClock()
{
    ReadRun r(Script::LockStep, Delivery::OneAtATime, record());
    r.listener.displayTakesTime = false;
    r.p.st.hora = 0.25;
    QVERIFY(r.run());
    QCOMPARE(r.p.st.hora, 0.25);
}

void tst_readexchange::notificationsAreTimed()
{
    ReadRun r(Script::LockStep, Delivery::OneAtATime, record().left(50));
    QCOMPARE(r.read.msSinceLastNotification(), qint64(-1));
    QVERIFY(r.run());
    // The logger stopped half-way: the exchange is still under way, and a driver sees the silence grow.
    QVERIFY(r.read.isRunning());
    const qint64 before = r.read.msSinceLastNotification();
    r.p.clock.advance(5000);
    QCOMPARE(r.read.msSinceLastNotification(), before + 5000);
}

QTEST_GUILESS_MAIN(tst_readexchange)
#include "tst_readexchange.moc"
