// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/numberformat.h"
#include "protocol/writeexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

QByteArray letters()
{
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes.append(char('A' + i % 26));
    return bytes;
}

QByteArray trama()
{
    return composeTrama(letters(), 0x10, QDate(2016, 12, 25), timeValue(14, 58, 45)).bytes;
}

// A write against a logger that echoes the command 0x55 and then answers every byte with one of its own.
struct WriteRun
{
    WriteExchange write;
    ChannelHarness<WriteExchange> ch{write, openingThreshold(WriteExchange::opening())};
    int logged = 0; // bytes the logger sent
    int logLimit = WriteExchange::LastByte;
    bool burst = false;

    explicit WriteRun(const QByteArray &bytes = trama()) : write(bytes)
    {
        ch.logger = [this](quint8 byte) -> QByteArray {
            if ((logged == 0 && byte != 0x55) || logged >= logLimit)
                return {};
            if (burst) {
                const QByteArray answer = QByteArray(1, '\x55') + QByteArray(logLimit - 1, '\x33');
                logged = logLimit;
                return answer;
            }
            ++logged;
            return QByteArray(1, logged == 1 ? '\x55' : '\x33');
        };
    }

    void run()
    {
        ch.transmit(WriteExchange::opening().command);
        ch.run();
    }
};

int answers(const std::vector<WriteExchange::Event> &events)
{
    return int(events.size());
}

} // namespace

class tst_writeexchange : public QObject
{
    Q_OBJECT
private slots:
    void composeTrama_data();
    void composeTrama();
    void configurationTexts_data();
    void configurationTexts();
    void wholeWrite_data();
    void wholeWrite();
    void loggerStops_data();
    void loggerStops();
    void counterOutOfRange_data();
    void counterOutOfRange();
    void tramaComposedAfterTheStart();
};

void tst_writeexchange::composeTrama_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<QDate>("fecha");
    QTest::addColumn<double>("hora");
    QTest::addColumn<QByteArray>("tail");

    QTest::newRow("christmas afternoon") << quint8(0x10) << QDate(2016, 12, 25) << timeValue(14, 58, 45)
                                         << QByteArray("\x10\x14\x58\x45\x25\x12\x16", 7);
    QTest::newRow("new year midnight")
        << quint8(0x10) << QDate(2020, 1, 1) << 0.0 << QByteArray("\x10\x00\x00\x00\x01\x01\x20", 7);
    // Only the time of day goes out; the date is fecha's.
    QTest::newRow("a day and a half")
        << quint8(0x05) << QDate(2016, 12, 25) << 1.5 << QByteArray("\x05\x12\x00\x00\x25\x12\x16", 7);
    QTest::newRow("a hair before midnight rounds to it")
        << quint8(0x60) << QDate(2000, 1, 31) << timeValue(23, 59, 59) + 0.6 / 86400
        << QByteArray("\x60\x00\x00\x00\x31\x01\x00", 7);
    QTest::newRow("last year of the century") << quint8(0x01) << QDate(2099, 11, 30) << timeValue(9, 7, 5)
                                              << QByteArray("\x01\x09\x07\x05\x30\x11\x99", 7);
}

void tst_writeexchange::composeTrama()
{
    QFETCH(quint8, code);
    QFETCH(QDate, fecha);
    QFETCH(double, hora);
    QFETCH(QByteArray, tail);
    const Trama t = ::composeTrama(letters(), code, fecha, hora);
    QCOMPARE(t.bytes.size(), 107);
    QCOMPARE(t.bytes.left(100), letters());
    QCOMPARE(t.bytes.mid(100), tail);
    // The time group, as the write leaves it in ser1..ser3.
    const QByteArray timeGroup(reinterpret_cast<const char *>(t.timeGroup.data()), 3);
    QCOMPARE(timeGroup, tail.mid(1, 3));
}

void tst_writeexchange::configurationTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("bytes");

    const auto pad = [](const QByteArray &text, int width) {
        return text + QByteArray(width - text.size(), ' ');
    };
    QTest::newRow("plain") << QStringList{QStringLiteral("Servicio"), QStringLiteral("Norte"),
                                          QStringLiteral("34 35 S"), QStringLiteral("58 22 O"),
                                          QStringLiteral("25")}
                           << pad("Servicio", 30) + pad("Norte", 35) + pad("34 35 S", 15) +
                                  pad("58 22 O", 15) + pad("25", 5);
    QTest::newRow("empty") << QStringList{QString(), QString(), QString(), QString(), QString()}
                           << QByteArray(100, ' ');
    // Each text is cut to its width, so the others keep their places.
    QTest::newRow("too long") << QStringList{QString(40, QLatin1Char('u')), QString(36, QLatin1Char('l')),
                                             QString(15, QLatin1Char('a')), QString(16, QLatin1Char('o')),
                                             QStringLiteral("123456")}
                              << QByteArray(30, 'u') + QByteArray(35, 'l') + QByteArray(15, 'a') +
                                     QByteArray(15, 'o') + QByteArray("12345");
    QTest::newRow("code page") << QStringList{QStringLiteral("Señor €"), QStringLiteral("Cañada"),
                                              QStringLiteral("34°35'S"), QString(), QString()}
                               << pad("Se\xF1or \x80", 30) +
                                      pad("Ca\xF1"
                                          "ada",
                                          35) +
                                      pad("34\xB0"
                                          "35'S",
                                          15) +
                                      QByteArray(20, ' ');
    // A character the code page cannot hold is one "?", a surrogate pair included.
    QTest::newRow("outside the code page")
        << QStringList{QStringLiteral("Ωmega"), QStringLiteral("sol 😀 luna"), QString(), QString(), QString()}
        << pad("?mega", 30) + pad("sol ? luna", 35) + QByteArray(35, ' ');
}

void tst_writeexchange::configurationTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, bytes);
    const std::array<QString, 5> fields{texts[0], texts[1], texts[2], texts[3], texts[4]};
    const QByteArray out = ::configurationTexts(fields);
    QCOMPARE(out.size(), 100);
    QCOMPARE(out, bytes);
}

void tst_writeexchange::wholeWrite_data()
{
    QTest::addColumn<bool>("burst");
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<int>("lineEvent");
    QTest::addColumn<int>("logLimit");
    QTest::newRow("lock-step") << false << Delivery::OneAtATime << 0 << 108;
    QTest::newRow("lock-step, parity errors between") << false << Delivery::OneAtATime << 1009 << 108;
    QTest::newRow("burst one at a time") << true << Delivery::OneAtATime << 0 << 108;
    QTest::newRow("burst all at once") << true << Delivery::AllAtOnce << 0 << 108;
    QTest::newRow("burst split") << true << Delivery::Split << 0 << 108;
    // The 108th byte closes the channel: a byte behind it is dropped with the input.
    QTest::newRow("burst all at once, a byte too many") << true << Delivery::AllAtOnce << 0 << 109;
}

void tst_writeexchange::wholeWrite()
{
    QFETCH(bool, burst);
    QFETCH(Delivery, delivery);
    QFETCH(int, lineEvent);
    QFETCH(int, logLimit);
    WriteRun r;
    r.burst = burst;
    r.logLimit = logLimit;
    r.ch.delivery = delivery;
    r.ch.lineEventBefore = lineEvent;
    r.run();

    // The command, the answer 0x96, then the 107 bytes of trama, one per byte of the logger.
    QCOMPARE(r.ch.written(), QByteArray("\x55\x96", 2) + trama());
    QCOMPARE(answers(r.ch.events()), 107);
    QVERIFY(r.ch.traces().isEmpty());
    QCOMPARE(r.write.count().contador, WriteExchange::LastByte);
    QCOMPARE(r.write.count().dato, quint8(0x33));
    QVERIFY(!r.ch.isOpen());
    QVERIFY(r.ch.answered());
    QCOMPARE(r.ch.flushes(), 0);

    const std::vector<Step<WriteExchange::Event>> steps = r.ch.receiveSteps();
    QCOMPARE(steps.size(), std::size_t(WriteExchange::LastByte));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps[i].take, qsizetype(1));
        QVERIFY(steps[i].answered);
        QCOMPARE(steps[i].write.size(), qsizetype(1));
        QCOMPARE(steps[i].close, i + 1 == steps.size());
        // The echo of the command is answered with 0x96 and reports nothing; each later byte one answer.
        QCOMPARE(steps[i].events.size(), std::size_t(i == 0 ? 0 : 1));
    }
}

void tst_writeexchange::loggerStops_data()
{
    QTest::addColumn<int>("logLimit");
    QTest::newRow("silent") << 0;
    QTest::newRow("after the echo") << 1;
    QTest::newRow("half-way") << 50;
    QTest::newRow("one byte short") << 107;
}

// The unit never times a reply out: a logger that stops leaves the channel open for the driver's own limit.
void tst_writeexchange::loggerStops()
{
    QFETCH(int, logLimit);
    WriteRun r;
    r.logLimit = logLimit;
    r.run();
    QVERIFY(r.ch.isOpen());
    QCOMPARE(r.ch.answered(), logLimit > 0);
    QCOMPARE(r.write.count().contador, logLimit);
    QCOMPARE(answers(r.ch.events()), qMax(0, logLimit - 1));
    QCOMPARE(r.ch.written(), QByteArray("\x55") + (logLimit > 0 ? QByteArray("\x96") : QByteArray()) +
                                 trama().left(qMax(0, logLimit - 1)));
}

void tst_writeexchange::counterOutOfRange_data()
{
    QTest::addColumn<int>("pushed");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<bool>("close");

    QTest::newRow("pushed to 0: the echo") << 0 << QByteArray("\x96") << QStringList{} << false;
    QTest::newRow("pushed to 107: the last byte") << 107 << trama().right(1) << QStringList{} << true;
    // A surplus byte is answered with nothing: it is reported, traced, and ends the write.
    QTest::newRow("pushed to 108: a surplus byte")
        << 108 << QByteArray() << QStringList{QStringLiteral("error datos")} << true;
    QTest::newRow("pushed to 500") << 500 << QByteArray() << QStringList{QStringLiteral("error datos")}
                                   << true;
}

void tst_writeexchange::counterOutOfRange()
{
    QFETCH(int, pushed);
    QFETCH(QByteArray, write);
    QFETCH(QStringList, traces);
    QFETCH(bool, close);

    WriteExchange unit(trama());
    unit.setCount({pushed, 0});
    const QByteArray waiting("\x33\x34", 2);
    const Step<WriteExchange::Event> step = unit.receive(received(waiting));
    QCOMPARE(step.write, write);
    QCOMPARE(step.traceTexts(), traces);
    QCOMPARE(step.close, close);
    QCOMPARE(step.flush, !traces.isEmpty());
    QCOMPARE(step.take, qsizetype(1));
    QVERIFY(step.answered);
    QCOMPARE(unit.count().contador, pushed + 1);
    QCOMPARE(answers(step.events), pushed == 0 ? 0 : 1);
    // A surplus byte is reported answered before its trace line.
    for (const auto &[at, text] : step.traces)
        QCOMPARE(at, std::size_t(1));
}

// The driver composes trama once the wake step is over: what goes out is the trama set last.
void tst_writeexchange::tramaComposedAfterTheStart()
{
    const QByteArray later = ::composeTrama(letters(), 0x30, QDate(2021, 3, 4), timeValue(5, 6, 7)).bytes;
    WriteRun r{QByteArray()};
    r.ch.transmit(WriteExchange::opening().command);
    r.write.setTrama(later);
    r.ch.run();
    QCOMPARE(r.write.trama(), later);
    QCOMPARE(r.ch.written(), QByteArray("\x55\x96", 2) + later);

    // Set again half-way, it goes on from the byte it has reached.
    WriteRun s;
    s.logLimit = 11;
    s.run();
    s.write.setTrama(later);
    s.logLimit = WriteExchange::LastByte;
    // The logger goes on with its next byte.
    s.ch.arrive(QByteArray(1, '\x33'));
    s.ch.run();
    QCOMPARE(s.ch.written(), QByteArray("\x55\x96", 2) + trama().left(10) + later.mid(10));
    QVERIFY(!s.ch.isOpen());
}

QTEST_APPLESS_MAIN(tst_writeexchange)
#include "tst_writeexchange.moc"
