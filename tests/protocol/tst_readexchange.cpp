// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/numberformat.h"
#include "protocol/readexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

using ReadEvent = ReadExchange::Event;

QByteArray padded(const QByteArray &text, int width)
{
    return text + QByteArray(width - text.size(), ' ');
}

// The 111 bytes of a record: serial 02080057, the five texts, interval 10 minutes, 10:15:00 on 07/09/16.
QByteArray record()
{
    return QByteArray("\x02\x08\x00\x57", 4) + padded("Servicio Meteorologico", 30) +
           padded("Estacion Norte", 35) + padded("34 35 S", 15) + padded("58 22 O", 15) + padded("25", 5) +
           QByteArray("\x10", 1) + QByteArray("\x10\x15\x00\x07\x09\x16", 6);
}

// The record's offsets of the interval byte and of the first clock byte.
constexpr int IntervalAt = 104;
constexpr int ClockAt = 105;

const char *const GoodTextoconf =
    "Muestras cada  10 Minutos\r\nNro  : 02080057\r\nUsuario: Servicio Meteorologico"
    "        \r\nUbicacion: Estacion Norte                     \r\nLatitud: 34 35 S"
    "        \r\nLongitud: 58 22 O        \r\nAltitud: 25   \r\n\r\n\r\n";

// Every event but the characters of the texts, as one line each.
QStringList summary(const std::vector<ReadEvent> &events)
{
    QStringList lines;
    for (const ReadEvent &e : events) {
        if (const auto *p = std::get_if<ReadExchange::SerialPair>(&e)) {
            lines << QStringLiteral("pair %1 ").arg(p->k) + QLatin1Char(p->high) + QLatin1Char(p->low);
        } else if (const auto *s = std::get_if<ReadExchange::SerialRead>(&e)) {
            const QByteArray bytes(reinterpret_cast<const char *>(s->bytes.data()), 4);
            lines << QStringLiteral("serial %1|%2|%3|%4")
                         .arg(s->text, QString::fromLatin1(s->digits), QString::fromLatin1(bytes.toHex(' ')),
                              s->Nserie ? QString::number(double(*s->Nserie), 'f', 0) : QStringLiteral("-"));
        } else if (const auto *i = std::get_if<ReadExchange::IntervalRead>(&e)) {
            lines << QStringLiteral("interval 0x%1 option %2")
                         .arg(i->code, 2, 16, QLatin1Char('0'))
                         .arg(i->option);
        } else if (const auto *t = std::get_if<ReadExchange::TimeRead>(&e)) {
            lines << QStringLiteral("time ") + t->text;
        } else if (const auto *d = std::get_if<ReadExchange::DateRead>(&e)) {
            lines << QStringLiteral("date ") + d->date.toString(Qt::ISODate);
        } else if (std::holds_alternative<ReadExchange::Finished>(e)) {
            lines << QStringLiteral("finished");
        }
    }
    return lines;
}

const QStringList &goodEvents()
{
    static const QStringList events{QStringLiteral("pair 1 02"),
                                    QStringLiteral("pair 2 08"),
                                    QStringLiteral("pair 3 00"),
                                    QStringLiteral("pair 4 57"),
                                    QStringLiteral("serial Nro  : 02080057|02080057|02 08 00 57|2080057"),
                                    QStringLiteral("interval 0x10 option 3"),
                                    QStringLiteral("time 10:15:00"),
                                    QStringLiteral("date 2016-09-07"),
                                    QStringLiteral("finished")};
    return events;
}

// The characters the text events brought, field by field.
std::array<QString, 5> textsOf(const std::vector<ReadEvent> &events)
{
    std::array<QString, 5> texts;
    for (const ReadEvent &e : events)
        if (const auto *t = std::get_if<ReadExchange::TextByte>(&e))
            texts[std::size_t(t->field)] += t->character;
    return texts;
}

template <typename T> const T *lastOf(const std::vector<ReadEvent> &events)
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (const auto *e = std::get_if<T>(&*it))
            return e;
    return nullptr;
}

enum class Script
{
    LockStep, // one byte per byte the program writes, as the logger does
    Burst,    // the whole answer after the command byte
};

// A read against a logger that answers the command 0x55 with its echo, 0x60 with its echo, and then sends
// the record.
struct ReadRun
{
    ReadExchange read;
    ChannelHarness<ReadExchange> ch{read, openingThreshold(ReadExchange::opening())};
    QByteArray reply;
    qsizetype sent = 0;

    ReadRun(Script script, Delivery delivery, const QByteArray &rec, const QString &minutos = QString())
        : read(minutos), reply(QByteArray("\x55\x60", 2) + rec)
    {
        ch.delivery = delivery;
        ch.logger = [this, script](quint8 byte) -> QByteArray {
            if (sent == 0 && byte != 0x55)
                return {};
            if (script == Script::Burst) {
                const QByteArray rest = reply.mid(sent);
                sent = reply.size();
                return rest;
            }
            return sent < reply.size() ? reply.mid(sent++, 1) : QByteArray();
        };
    }

    void run()
    {
        ch.transmit(ReadExchange::opening().command);
        ch.run();
    }
};

} // namespace

class tst_readexchange : public QObject
{
    Q_OBJECT
private slots:
    void wholeRecord_data();
    void wholeRecord();
    void clockAndInterval_data();
    void clockAndInterval();
    void serialDigitAboveNine();
    void textsInTheCodePage();
    void counterOutOfRange_data();
    void counterOutOfRange();
    void counterPushedIntoTheSerialNumber_data();
    void counterPushedIntoTheSerialNumber();
    void loggerStopsHalfWay();
    void configurationText_data();
    void configurationText();
    void intervalCode_data();
    void intervalCode();
    void intervalOption_data();
    void intervalOption();
};

void tst_readexchange::wholeRecord_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<int>("lineEvent");
    QTest::addColumn<QByteArray>("surplus");
    QTest::newRow("lock-step") << Script::LockStep << Delivery::OneAtATime << 0 << QByteArray();
    QTest::newRow("lock-step, framing errors between")
        << Script::LockStep << Delivery::OneAtATime << 1004 << QByteArray();
    QTest::newRow("burst one at a time") << Script::Burst << Delivery::OneAtATime << 0 << QByteArray();
    QTest::newRow("burst all at once") << Script::Burst << Delivery::AllAtOnce << 0 << QByteArray();
    QTest::newRow("burst split") << Script::Burst << Delivery::Split << 0 << QByteArray();
    // The 113th byte closes the channel: what waits behind it is dropped, however it came.
    QTest::newRow("burst all at once, bytes too many")
        << Script::Burst << Delivery::AllAtOnce << 0 << QByteArray("\x00\x61\x62", 3);
    QTest::newRow("burst one at a time, a byte too many")
        << Script::Burst << Delivery::OneAtATime << 0 << QByteArray("\x61", 1);
}

void tst_readexchange::wholeRecord()
{
    QFETCH(Script, script);
    QFETCH(Delivery, delivery);
    QFETCH(int, lineEvent);
    QFETCH(QByteArray, surplus);

    ReadRun r(script, delivery, record() + surplus);
    r.ch.lineEventBefore = lineEvent;
    r.run();

    // The command, the answer 0x60, the start 0x55, then every record byte echoed.
    QCOMPARE(r.ch.written(), QByteArray("\x55\x60\x55", 3) + record());
    QVERIFY(!r.ch.isOpen());
    QVERIFY(r.ch.answered());
    QVERIFY(r.ch.traces().isEmpty());
    QCOMPARE(r.ch.receives(), ReadExchange::LastByte);

    QCOMPARE(summary(r.ch.events()), goodEvents());
    const std::array<QString, 5> texts = textsOf(r.ch.events());
    QCOMPARE(texts[0], QString::fromLatin1(padded("Servicio Meteorologico", 30)));
    QCOMPARE(texts[1], QString::fromLatin1(padded("Estacion Norte", 35)));
    QCOMPARE(texts[2], QStringLiteral("34 35 S        "));
    QCOMPARE(texts[3], QStringLiteral("58 22 O        "));
    QCOMPARE(texts[4], QStringLiteral("25   "));
    QCOMPARE(lastOf<ReadExchange::TimeRead>(r.ch.events())->value, timeValue(10, 15, 0));
    QCOMPARE(lastOf<ReadExchange::Finished>(r.ch.events())->textoconf, QString::fromLatin1(GoodTextoconf));

    const ReadContext &ctx = r.read.context();
    QVERIFY(ctx.finished);
    QCOMPARE(ctx.count.contador, 0);
    QCOMPARE(ctx.digits, QByteArray("02080057"));
    QCOMPARE(ctx.serie, QStringLiteral("Nro  : 02080057"));
    QCOMPARE(ctx.texts, texts);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(ctx.rawTexts[std::size_t(i)], texts[std::size_t(i)].toLatin1());
    QCOMPARE(ctx.intervalCode, quint8(0x10));
    QCOMPARE(ctx.minutos, QStringLiteral("10"));
    QCOMPARE(ctx.reloj,
             (std::array<QString, 6>{QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("00"),
                                     QStringLiteral("07"), QStringLiteral("09"), QStringLiteral("16")}));
    QCOMPARE(ctx.time, std::optional<double>(timeValue(10, 15, 0)));
    QCOMPARE(ctx.date, QDate(2016, 9, 7));

    // Each notification takes one byte; the first two are answered, every record byte is echoed at once, and
    // only the last closes the channel.
    const std::vector<Step<ReadEvent>> steps = r.ch.receiveSteps();
    QCOMPARE(steps.size(), std::size_t(ReadExchange::LastByte));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps[i].take, qsizetype(1));
        QVERIFY(steps[i].answered);
        QCOMPARE(steps[i].close, i + 1 == steps.size());
        QVERIFY(!steps[i].flush);
        const QByteArray answer = i == 0 ? QByteArray("\x60") : i == 1 ? QByteArray("\x55") : QByteArray();
        QCOMPARE(steps[i].write, i < 2 ? answer : record().mid(qsizetype(i) - 2, 1));
    }
    // Line conditions between the bytes changed nothing.
    for (const auto &h : r.ch.handled())
        if (h.event != Notification::ReceiveEvent)
            QVERIFY(h.step.events.empty() && h.step.write.isEmpty() && h.step.take == 0);
}

void tst_readexchange::clockAndInterval_data()
{
    QTest::addColumn<int>("index"); // record byte to replace
    QTest::addColumn<quint8>("byte");
    QTest::addColumn<QString>("minutosBefore");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<QStringList>("reloj");
    QTest::addColumn<double>("time"); // -1: no time formed
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("minutos");
    QTest::addColumn<QString>("textoconfStart");

    const QStringList good = goodEvents();
    const QStringList reloj{QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("00"),
                            QStringLiteral("07"), QStringLiteral("09"), QStringLiteral("16")};
    const auto with = [](QStringList list, int i, const QString &value) {
        list[i] = value;
        return list;
    };
    const auto without = [](QStringList list, int i) {
        list.removeAt(i);
        return list;
    };
    const QString hora = QStringLiteral("hora mal");
    const QString fecha = QStringLiteral("fecha mal");
    const QString muestras10 = QStringLiteral("Muestras cada  10 Minutos\r\n");
    const QDate date(2016, 9, 7);
    const double time = timeValue(10, 15, 0);

    // An out-of-range byte is traced and then taken as its plain value, which carries.
    QTest::newRow("hour 0x24: 36 hours")
        << ClockAt << quint8(0x24) << QString() << with(good, 6, QStringLiteral("time 12:15:00"))
        << QStringList{hora} << with(reloj, 0, QStringLiteral("36")) << timeValue(36, 15, 0) << date
        << QStringLiteral("10") << muestras10;
    QTest::newRow("minute 0x60: 96 minutes")
        << ClockAt + 1 << quint8(0x60) << QString() << with(good, 6, QStringLiteral("time 11:36:00"))
        << QStringList{hora} << with(reloj, 1, QStringLiteral("96")) << timeValue(10, 96, 0) << date
        << QStringLiteral("10") << muestras10;
    // The time is formed with the seconds only when they are in range.
    QTest::newRow("second 0x60: no time")
        << ClockAt + 2 << quint8(0x60) << QString() << without(good, 6) << QStringList{hora}
        << with(reloj, 2, QStringLiteral("96")) << -1.0 << date << QStringLiteral("10") << muestras10;
    // Within the bound but no decimal digits: no trace, and no time either.
    QTest::newRow("hour 0x1A: no time")
        << ClockAt << quint8(0x1A) << QString() << without(good, 6) << QStringList{}
        << with(reloj, 0, QStringLiteral("1:")) << -1.0 << date << QStringLiteral("10") << muestras10;
    QTest::newRow("hour 0x23, the bound")
        << ClockAt << quint8(0x23) << QString() << with(good, 6, QStringLiteral("time 23:15:00"))
        << QStringList{} << with(reloj, 0, QStringLiteral("23")) << timeValue(23, 15, 0) << date
        << QStringLiteral("10") << muestras10;
    // Day and month carry like a calendar: day 96 of September, month 13, day 0.
    QTest::newRow("day 0x60: 96 days")
        << ClockAt + 3 << quint8(0x60) << QString() << with(good, 7, QStringLiteral("date 2016-12-05"))
        << QStringList{fecha} << with(reloj, 3, QStringLiteral("96")) << time << QDate(2016, 12, 5)
        << QStringLiteral("10") << muestras10;
    QTest::newRow("month 0x13: the January after")
        << ClockAt + 4 << quint8(0x13) << QString() << with(good, 7, QStringLiteral("date 2017-01-07"))
        << QStringList{} << with(reloj, 4, QStringLiteral("13")) << time << QDate(2017, 1, 7)
        << QStringLiteral("10") << muestras10;
    QTest::newRow("day 0: the last of August")
        << ClockAt + 3 << quint8(0x00) << QString() << with(good, 7, QStringLiteral("date 2016-08-31"))
        << QStringList{} << with(reloj, 3, QStringLiteral("00")) << time << QDate(2016, 8, 31)
        << QStringLiteral("10") << muestras10;
    QTest::newRow("year 0x64, the bound")
        << ClockAt + 5 << quint8(0x64) << QString() << with(good, 7, QStringLiteral("date 2064-09-07"))
        << QStringList{} << with(reloj, 5, QStringLiteral("64")) << time << QDate(2064, 9, 7)
        << QStringLiteral("10") << muestras10;
    // The date is formed with the year only when it is in range.
    QTest::newRow("year 0x65: no date")
        << ClockAt + 5 << quint8(0x65) << QString() << without(good, 7) << QStringList{fecha}
        << with(reloj, 5, QStringLiteral("101")) << time << QDate() << QStringLiteral("10") << muestras10;
    // An unknown interval code leaves the interval text as an earlier read left it; without one, the
    // configuration text has only its altitude line.
    QTest::newRow("unknown interval")
        << IntervalAt << quint8(0x02) << QString() << with(good, 5, QStringLiteral("interval 0x02 option 0"))
        << QStringList{} << reloj << time << date << QString() << QStringLiteral("\r\nAltitud: 25   \r\n");
    QTest::newRow("unknown interval after a read of 30")
        << IntervalAt << quint8(0x00) << QStringLiteral("30")
        << with(good, 5, QStringLiteral("interval 0x00 option 0")) << QStringList{} << reloj << time << date
        << QStringLiteral("30") << QStringLiteral("Muestras cada  30 Minutos\r\n");
    QTest::newRow("interval 0x60 after a read of 30")
        << IntervalAt << quint8(0x60) << QStringLiteral("30")
        << with(good, 5, QStringLiteral("interval 0x60 option 6")) << QStringList{} << reloj << time << date
        << QStringLiteral("60") << QStringLiteral("Muestras cada  60 Minutos\r\n");
    QTest::newRow("interval 0x01") << IntervalAt << quint8(0x01) << QString()
                                   << with(good, 5, QStringLiteral("interval 0x01 option 1")) << QStringList{}
                                   << reloj << time << date << QStringLiteral("1")
                                   << QStringLiteral("Muestras cada  1 Minutos\r\n");
}

void tst_readexchange::clockAndInterval()
{
    QFETCH(int, index);
    QFETCH(quint8, byte);
    QFETCH(QString, minutosBefore);
    QFETCH(QStringList, events);
    QFETCH(QStringList, traces);
    QFETCH(QStringList, reloj);
    QFETCH(double, time);
    QFETCH(QDate, date);
    QFETCH(QString, minutos);
    QFETCH(QString, textoconfStart);

    QByteArray rec = record();
    rec[index] = char(byte);
    ReadRun r(Script::Burst, Delivery::AllAtOnce, rec, minutosBefore);
    r.run();

    QCOMPARE(summary(r.ch.events()), events);
    QCOMPARE(r.ch.traces(), traces);
    const ReadContext &ctx = r.read.context();
    QCOMPARE(QStringList(ctx.reloj.begin(), ctx.reloj.end()), reloj);
    const auto *timeRead = lastOf<ReadExchange::TimeRead>(r.ch.events());
    if (time < 0) {
        QVERIFY(!timeRead);
        QVERIFY(!ctx.time);
    } else {
        QVERIFY(timeRead);
        QCOMPARE(timeRead->value, time);
        QCOMPARE(ctx.time, std::optional<double>(time));
    }
    QCOMPARE(ctx.date, date);
    QCOMPARE(ctx.intervalCode, quint8(rec[IntervalAt]));
    QCOMPARE(ctx.minutos, minutos);
    const auto *finished = lastOf<ReadExchange::Finished>(r.ch.events());
    QVERIFY(finished);
    QVERIFY2(finished->textoconf.startsWith(textoconfStart), qPrintable(finished->textoconf));
    QVERIFY(finished->textoconf.endsWith(QStringLiteral("\r\nAltitud: 25   \r\n\r\n\r\n")));
    // A bad byte is echoed like any other, and the read still ends at its 113th byte.
    QCOMPARE(r.ch.written(), QByteArray("\x55\x60\x55", 3) + rec);
    QVERIFY(!r.ch.isOpen());
}

void tst_readexchange::serialDigitAboveNine()
{
    QByteArray rec = record();
    rec[0] = '\x1A';
    ReadRun r(Script::LockStep, Delivery::OneAtATime, rec);
    r.run();
    QStringList events = goodEvents();
    events[0] = QStringLiteral("pair 1 1:");
    // A digit above "9" is no number: the serial number has no decimal value.
    events[4] = QStringLiteral("serial Nro  : 1:080057|1:080057|1a 08 00 57|-");
    QCOMPARE(summary(r.ch.events()), events);
    QCOMPARE(r.read.context().serie, QStringLiteral("Nro  : 1:080057"));
    QVERIFY(lastOf<ReadExchange::Finished>(r.ch.events())
                ->textoconf.contains(QStringLiteral("\r\nNro  : 1:080057\r\n")));
}

void tst_readexchange::textsInTheCodePage()
{
    // "Señor €" and "Cañada ñ" in Windows-1252; 0x81 has no character of its own and stays a control.
    const QByteArray user = padded("Se\xF1or \x80", 30);
    const QByteArray location = padded("Ca\xF1"
                                       "ada \x81",
                                       35);
    QByteArray rec = record();
    rec.replace(4, 30, user);
    rec.replace(34, 35, location);
    ReadRun r(Script::Burst, Delivery::Split, rec);
    r.run();

    const std::array<QString, 5> texts = textsOf(r.ch.events());
    QCOMPARE(texts[0], QStringLiteral("Señor €") + QString(23, QLatin1Char(' ')));
    QCOMPARE(texts[1], QStringLiteral("Cañada ") + QChar(0x81) + QString(27, QLatin1Char(' ')));
    const ReadContext &ctx = r.read.context();
    QCOMPARE(ctx.texts[0], texts[0]);
    QCOMPARE(ctx.texts[1], texts[1]);
    // The bytes as the logger sent them, for a write that gives them back unchanged.
    QCOMPARE(ctx.rawTexts[0], user);
    QCOMPARE(ctx.rawTexts[1], location);
    QVERIFY(lastOf<ReadExchange::Finished>(r.ch.events())
                ->textoconf.contains(QStringLiteral("\r\nUsuario: Señor €") + QString(23, QLatin1Char(' ')) +
                                     QStringLiteral("\r\n")));
    QCOMPARE(r.ch.written(), QByteArray("\x55\x60\x55", 3) + rec);
}

void tst_readexchange::counterOutOfRange_data()
{
    QTest::addColumn<int>("pushed");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<int>("contador");

    // A counter pushed to the last byte ends the read there.
    QTest::newRow("pushed to 112") << 112 << true << QStringList{} << 0;
    QTest::newRow("pushed to 113") << 113 << false << QStringList{QStringLiteral("error en contador")} << 114;
    QTest::newRow("pushed to 1000") << 1000 << false << QStringList{QStringLiteral("error en contador")}
                                    << 1001;
}

void tst_readexchange::counterOutOfRange()
{
    QFETCH(int, pushed);
    QFETCH(bool, finished);
    QFETCH(QStringList, traces);
    QFETCH(int, contador);

    ReadExchange read;
    read.setCount({pushed, 0});
    const QByteArray waiting("\x16\x17", 2);
    const Step<ReadEvent> step = read.receive(received(waiting));
    QCOMPARE(step.traceTexts(), traces);
    QCOMPARE(read.context().count.contador, contador);
    QCOMPARE(read.context().count.dato, quint8(0x16));
    QCOMPARE(read.context().finished, finished);
    QVERIFY(step.answered);
    QCOMPARE(step.take, qsizetype(1));
    QVERIFY(step.close);
    // Past the last byte nothing is echoed and the rest of the input is dropped.
    QCOMPARE(step.write, finished ? QByteArray("\x16") : QByteArray());
    QCOMPARE(step.flush, !finished);
    QCOMPARE(summary(step.events), finished ? QStringList{QStringLiteral("finished")} : QStringList{});
}

void tst_readexchange::counterPushedIntoTheSerialNumber_data()
{
    QTest::addColumn<bool>("serialReadBefore");
    QTest::addColumn<QByteArray>("digits"); // "?": a digit character these bytes do not decide
    QTest::addColumn<QString>("nserie");    // empty: no decimal value checked

    // Each serial-number byte gives the two digit characters of its own place.
    QTest::newRow("pushed back after the serial number")
        << true << QByteArray("02112233") << QStringLiteral("2112233");
    QTest::newRow("pushed past the first byte") << false << QByteArray("??112233") << QString();
}

// The serial number is read into its eight places: bytes 2 to 4 of it fill places 3 to 8 whatever counter
// brought them there.
void tst_readexchange::counterPushedIntoTheSerialNumber()
{
    QFETCH(bool, serialReadBefore);
    QFETCH(QByteArray, digits);
    QFETCH(QString, nserie);

    ReadExchange read;
    if (serialReadBefore) {
        read.setCount({2, 0});
        for (char byte : QByteArray("\x02\x08\x00\x57", 4))
            read.receive(received(QByteArray(1, byte)));
    }
    read.setCount({3, 0});
    std::vector<ReadEvent> events;
    for (char byte : QByteArray("\x11\x22\x33", 3)) {
        const Step<ReadEvent> step = read.receive(received(QByteArray(1, byte)));
        events.insert(events.end(), step.events.begin(), step.events.end());
    }
    const auto *serial = lastOf<ReadExchange::SerialRead>(events);
    QVERIFY(serial);
    QCOMPARE(serial->digits.size(), 8);
    for (int i = 0; i < 8; ++i)
        if (digits.at(i) != '?')
            QCOMPARE(serial->digits.at(i), digits.at(i));
    QCOMPARE(serial->text, QStringLiteral("Nro  : ") + QString::fromLatin1(serial->digits));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(serial->bytes.data()), 4).right(3),
             QByteArray("\x11\x22\x33"));
    if (!nserie.isEmpty())
        QCOMPARE(serial->Nserie ? QString::number(double(*serial->Nserie), 'f', 0) : QString(), nserie);
}

void tst_readexchange::loggerStopsHalfWay()
{
    ReadRun r(Script::LockStep, Delivery::OneAtATime, record().left(50));
    r.run();
    // The unit never times a reply out: the channel stays open for the driver's own limit.
    QVERIFY(r.ch.isOpen());
    QVERIFY(!r.read.context().finished);
    QCOMPARE(r.read.context().count.contador, 52);
    QCOMPARE(summary(r.ch.events()), goodEvents().mid(0, 5));
    QCOMPARE(textsOf(r.ch.events())[1], QString::fromLatin1(record().mid(34, 16)));
    QCOMPARE(r.ch.written(), QByteArray("\x55\x60\x55", 3) + record().left(50));
}

void tst_readexchange::configurationText_data()
{
    QTest::addColumn<QString>("minutos");
    QTest::addColumn<QString>("serie");
    QTest::addColumn<QString>("text");

    const QString tail = QStringLiteral("\r\nAltitud: 25   \r\n\r\n\r\n");
    const QString lines = QStringLiteral("\r\nUsuario: U\r\nUbicacion: L\r\nLatitud: 34 S\r\nLongitud: 58 O");
    QTest::newRow("interval known") << QStringLiteral("15") << QStringLiteral("Nro  : 02080057")
                                    << QStringLiteral("Muestras cada  15 Minutos\r\nNro  : 02080057") +
                                           lines + tail;
    // The number is written afresh.
    QTest::newRow("interval with a leading zero")
        << QStringLiteral("05") << QStringLiteral("Nro  : 02080057")
        << QStringLiteral("Muestras cada  5 Minutos\r\nNro  : 02080057") + lines + tail;
    QTest::newRow("serial number not read") << QStringLiteral("60") << QString()
                                            << QStringLiteral("Muestras cada  60 Minutos\r\n") + lines + tail;
    QTest::newRow("no interval") << QString() << QStringLiteral("Nro  : 02080057") << tail;
    QTest::newRow("interval not a number")
        << QStringLiteral("diez") << QStringLiteral("Nro  : 02080057") << tail;
}

void tst_readexchange::configurationText()
{
    QFETCH(QString, minutos);
    QFETCH(QString, serie);
    QFETCH(QString, text);
    const std::array<QString, 5> texts{QStringLiteral("U"), QStringLiteral("L"), QStringLiteral("34 S"),
                                       QStringLiteral("58 O"), QStringLiteral("25   ")};
    QCOMPARE(::configurationText(minutos, serie, texts), text);
}

void tst_readexchange::intervalCode_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<quint8>("code");
    QTest::newRow("Option1: 1 minute") << 1 << quint8(0x01);
    QTest::newRow("Option2: 5 minutes") << 2 << quint8(0x05);
    QTest::newRow("Option3: 10 minutes") << 3 << quint8(0x10);
    QTest::newRow("Option4: 15 minutes") << 4 << quint8(0x15);
    QTest::newRow("Option5: 30 minutes") << 5 << quint8(0x30);
    QTest::newRow("Option6: 60 minutes") << 6 << quint8(0x60);
    // An option outside 1..6 is taken as the nearest.
    QTest::newRow("0 as Option1") << 0 << quint8(0x01);
    QTest::newRow("7 as Option6") << 7 << quint8(0x60);
}

void tst_readexchange::intervalCode()
{
    QFETCH(int, option);
    QFETCH(quint8, code);
    QCOMPARE(::intervalCode(option), code);
    if (option >= 1 && option <= 6)
        QCOMPARE(::intervalOption(code), option);
}

void tst_readexchange::intervalOption_data()
{
    QTest::addColumn<quint8>("code");
    QTest::newRow("0x00") << quint8(0x00);
    QTest::newRow("0x02") << quint8(0x02);
    // Decimal 10 rather than its BCD code.
    QTest::newRow("0x0A") << quint8(0x0A);
    QTest::newRow("0x61") << quint8(0x61);
    QTest::newRow("0xFF") << quint8(0xFF);
}

// A code the logger should not hold has no option.
void tst_readexchange::intervalOption()
{
    QFETCH(quint8, code);
    QCOMPARE(::intervalOption(code), 0);
}

QTEST_APPLESS_MAIN(tst_readexchange)
#include "tst_readexchange.moc"
