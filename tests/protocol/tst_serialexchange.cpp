// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/serialexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

std::array<quint8, 4> pairsOf(const QString &text)
{
    const std::array<quint8, 8> d = serialDigits(text);
    return {d[0], d[1], d[2], d[3]};
}

// Serial-number programming against a logger that echoes the command 0x55 and answers every pair.
struct SerialRun
{
    SerialExchange serial{pairsOf(QStringLiteral("02080057"))};
    ChannelHarness<SerialExchange> ch{serial, openingThreshold(SerialExchange::opening())};
    int logged = 0;
    int logLimit = 6;
    bool burst = false;

    SerialRun()
    {
        ch.logger = [this](quint8 byte) -> QByteArray {
            if ((logged == 0 && byte != 0x55) || logged >= logLimit)
                return {};
            if (burst) {
                const int n = logLimit - logged;
                logged = logLimit;
                return QByteArray(n, '\x64');
            }
            ++logged;
            return QByteArray(1, '\x64');
        };
    }

    void run()
    {
        ch.transmit(SerialExchange::opening().command);
        ch.run();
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
    void counterOutOfRange_data();
    void counterOutOfRange();
};

void tst_serialexchange::digits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("pairs");   // ser1..ser4
    QTest::addColumn<QByteArray>("singles"); // ser5..ser8
    QTest::newRow("eight digits") << QStringLiteral("02080057") << QByteArray("\x02\x08\x00\x57", 4)
                                  << QByteArray("\x00\x00\x05\x07", 4);
    QTest::newRow("all nines") << QStringLiteral("99999999") << QByteArray("\x99\x99\x99\x99", 4)
                               << QByteArray("\x09\x09\x09\x09", 4);
    QTest::newRow("short text counts as zeros")
        << QStringLiteral("123") << QByteArray("\x12\x30\x00\x00", 4) << QByteArray(4, '\0');
    QTest::newRow("empty text") << QString() << QByteArray(4, '\0') << QByteArray(4, '\0');
    // Only the first eight characters count.
    QTest::newRow("no digit counts as zero")
        << QStringLiteral("9x87654321") << QByteArray("\x90\x87\x65\x43", 4)
        << QByteArray("\x06\x05\x04\x03", 4);
    QTest::newRow("other scripts' digits count as zeros")
        << QStringLiteral("١٢٣٤٥٦٧٨") << QByteArray(4, '\0') << QByteArray(4, '\0');
}

void tst_serialexchange::digits()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, pairs);
    QFETCH(QByteArray, singles);
    const std::array<quint8, 8> d = serialDigits(text);
    const QByteArray bytes(reinterpret_cast<const char *>(d.data()), 8);
    QCOMPARE(bytes.left(4), pairs);
    QCOMPARE(bytes.mid(4), singles);
}

void tst_serialexchange::exchange_data()
{
    QTest::addColumn<int>("logLimit");
    QTest::addColumn<bool>("burst");
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<int>("lineEvent");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("sent");

    // The last pair goes out twice.
    const QByteArray whole("\x55\x64\x02\x08\x00\x57\x57", 7);
    QTest::newRow("whole exchange") << 6 << false << Delivery::OneAtATime << 0 << whole << true;
    QTest::newRow("whole exchange, CTS changes between")
        << 6 << false << Delivery::OneAtATime << 3 << whole << true;
    QTest::newRow("burst one at a time") << 6 << true << Delivery::OneAtATime << 0 << whole << true;
    QTest::newRow("burst all at once") << 6 << true << Delivery::AllAtOnce << 0 << whole << true;
    QTest::newRow("burst split") << 6 << true << Delivery::Split << 0 << whole << true;
    // The sixth byte closes the channel: a byte behind it is dropped with the input.
    QTest::newRow("burst all at once, a byte too many")
        << 7 << true << Delivery::AllAtOnce << 0 << whole << true;
    // The unit never times a reply out: a logger that stops leaves the channel open for the driver.
    QTest::newRow("stops after two pairs")
        << 3 << false << Delivery::OneAtATime << 0 << QByteArray("\x55\x64\x02\x08", 4) << false;
    QTest::newRow("stops after the echo")
        << 1 << false << Delivery::OneAtATime << 0 << QByteArray("\x55\x64", 2) << false;
    QTest::newRow("silent") << 0 << false << Delivery::OneAtATime << 0 << QByteArray("\x55") << false;
}

void tst_serialexchange::exchange()
{
    QFETCH(int, logLimit);
    QFETCH(bool, burst);
    QFETCH(Delivery, delivery);
    QFETCH(int, lineEvent);
    QFETCH(QByteArray, written);
    QFETCH(bool, sent);

    SerialRun r;
    r.logLimit = logLimit;
    r.burst = burst;
    r.ch.delivery = delivery;
    r.ch.lineEventBefore = lineEvent;
    r.run();

    QCOMPARE(r.ch.written(), written);
    QCOMPARE(r.ch.events().size(), std::size_t(sent ? 1 : 0));
    QCOMPARE(r.ch.isOpen(), !sent);
    QVERIFY(r.ch.traces().isEmpty());
    QCOMPARE(r.ch.answered(), logLimit > 0);
    QCOMPARE(r.ch.receives(), qMin(logLimit, 6));
    // The counter starts again once the last pair went out.
    QCOMPARE(r.serial.count().contador, sent ? 0 : logLimit);
}

void tst_serialexchange::counterOutOfRange_data()
{
    QTest::addColumn<int>("pushed");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<int>("contador");

    QTest::newRow("pushed to 5: the last pair again") << 5 << QByteArray("\x57") << QStringList{} << 0;
    QTest::newRow("pushed to 6") << 6 << QByteArray() << QStringList{QStringLiteral("otro valor serie")} << 7;
    QTest::newRow("pushed to 100") << 100 << QByteArray() << QStringList{QStringLiteral("otro valor serie")}
                                   << 101;
}

void tst_serialexchange::counterOutOfRange()
{
    QFETCH(int, pushed);
    QFETCH(QByteArray, write);
    QFETCH(QStringList, traces);
    QFETCH(int, contador);

    SerialExchange serial(pairsOf(QStringLiteral("02080057")));
    serial.setCount({pushed, 0});
    const QByteArray waiting("\x64\x64", 2);
    const Step<SerialExchange::Event> step = serial.receive(received(waiting));
    QCOMPARE(step.write, write);
    QCOMPARE(step.traceTexts(), traces);
    QCOMPARE(serial.count().contador, contador);
    QVERIFY(step.close);
    QVERIFY(step.answered);
    QCOMPARE(step.take, qsizetype(1));
    // Past the last pair the rest of the input is dropped and nothing is reported as sent.
    QCOMPARE(step.flush, !traces.isEmpty());
    QCOMPARE(step.events.size(), std::size_t(traces.isEmpty() ? 1 : 0));
}

QTEST_APPLESS_MAIN(tst_serialexchange)
#include "tst_serialexchange.moc"
