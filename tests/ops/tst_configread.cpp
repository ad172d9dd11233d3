// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration read on channel 2, against a scripted logger on a fake line.

#include "opstest.h"
#include "session/loggersession.h"
#include "data/codepage.h"
#include "data/numberformat.h"
#include "link/serialchannel.h"
#include "ops/configread.h"

#include <QtTest>

namespace {

// Clicks configuracion in a window whose line leads to a scripted logger, lets the exchange run in
// the event loop, then checks the window, the shared state and the bytes written. Record composes
// the reply, ReadLogger hands it out one byte per answer and stores the answers, and ReadFixture
// joins both to the window. Starting values are set before the click, and finished() tells when
// the expected number of answers has come back. A test that reads again after a half-sent reply
// must rewind the logger by hand, because it keeps its place.
constexpr int ReplyLength = 113;

// The configuration record as the logger holds it; reply() gives the 113 bytes it sends.
struct Record
{
    QByteArray serie = QByteArray::fromHex("02080057");
    QString usuario = QStringLiteral("Servicio Meteorologico");
    QString ubicacion = QStringLiteral("Estacion Norte");
    QString latitud = QStringLiteral("34 35 S");
    QString longitud = QStringLiteral("58 22 O");
    QString altitud = QStringLiteral("25");
    // The code is written with the decimal digits of the minutes: 0x05 is 5 minutes, 0x10 is 10.
    quint8 intervalo = 0x05;
    // Hour, minute, second, day, month and year, two decimal digits to a byte: 14:58:45 on
    // 25/12/2016, without the century.
    QByteArray reloj = QByteArray::fromHex("145845251216");

    static QByteArray fixed(const QString &text, int width)
    {
        // Encoding comes before sizing so that width counts code page bytes, not QString units.
        // resize() then fills a short text with spaces and cuts a long one, which keeps the fields
        // behind it at their offsets.
        QByteArray bytes = stringToCp1252(text);
        bytes.resize(width, ' ');
        return bytes;
    }

    QByteArray reply() const
    {
        // Byte 1 is the logger's echo of the command, byte 2 carries nothing.
        QByteArray bytes = QByteArray::fromHex("5500") + serie + fixed(usuario, 30) + fixed(ubicacion, 35) +
                           fixed(latitud, 15) + fixed(longitud, 15) + fixed(altitud, 5) + char(intervalo) +
                           reloj;
        // 2 + 4 + 30 + 35 + 15 + 15 + 5 + 1 + 6 = 113. The texts are forced to their widths, so
        // this trips when a test gives serie or reloj another length.
        Q_ASSERT(bytes.size() == ReplyLength);
        return bytes;
    }
};

// The logger's side of the read: after the command it sends one reply byte for each byte the program answers,
// and keeps the program's answers.
struct ReadLogger
{
    FakeLine *line = nullptr;
    QByteArray reply;            // 113 bytes, or more to send past the record
    int stopAfter = ReplyLength; // the logger goes silent after this many bytes
    bool extraByte = false;      // a 114th byte after the answer to the 113th
    // Counts the bytes sent and is also the state: 0 means waiting for a probe or a command, 1 to
    // 113 means an exchange is under way.
    int sent = 0;
    QByteArray answers;

    void attach(FakeLine *l)
    {
        line = l;
        // The callback holds the address of this object, so the logger must stay in place for as
        // long as the line can call it.
        line->onByte = [this](quint8 byte) { onByte(byte); };
    }

    void onByte(quint8 byte)
    {
        // The probe and the command arrive in this state and are not stored in answers. With
        // stopAfter at 0 the command brings no byte, so sent remains 0 and the logger stays here.
        if (sent == 0) {
            if (byte == 0xBE)
                line->send(QByteArray(31, '\0')); // the wake step's probe gets a live frame
            else if (byte == 0x55)
                sendNext();
            return;
        }
        answers.append(char(byte));
        // The byte just stored answers the 113th, so the exchange is complete. Going back to 0
        // lets the next probe and command be understood without help from the test.
        if (sent == ReplyLength) {
            if (extraByte)
                line->send(QByteArray(1, '\x33'));
            sent = 0;
            return;
        }
        sendNext();
    }

    void sendNext()
    {
        // The logger falls silent with sent left at stopAfter. A later probe would then be stored
        // as an answer, which is why tests that start a second read set sent to 0 first.
        if (sent >= stopAfter)
            return;
        // Bytes past the record go out together with the last one.
        line->send(sent == ReplyLength - 1 ? reply.mid(sent) : reply.mid(sent, 1));
        // sent is the index of the byte going out, so it moves on only after the send: the first
        // call sends index 0 and leaves 1.
        ++sent;
    }

    // What the program must answer to the bytes sent: 0x60, 0x55, then every byte itself.
    QByteArray expectedAnswers(int count) const
    {
        // The first two reply bytes are not echoed but answered with fixed values. Skipping them
        // keeps the length at 2 + 111 = 113; the default record gives 60 55 02 08 00 57 and so on.
        return (QByteArray::fromHex("6055") + reply.mid(2)).left(count);
    }
};

struct ReadFixture : OpsTest
{
    ReadLogger logger;

    explicit ReadFixture(const Record &record = {})
    {
        connectedOn(1);
        logger.attach(fake.bus.addLine(1));
        logger.reply = record.reply();
    }

    // Turns true when the last byte the logger was allowed to send has been answered. With
    // stopAfter at 0 it holds from the start, so silentLogger() does without it.
    bool finished() const { return logger.answers.size() >= logger.stopAfter; }
};

QString textOf(const QString &text, int width)
{
    // leftJustified() fills with spaces but does not cut, unlike Record::fixed(), so an expected
    // text must fit its width.
    return text.leftJustified(width, QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots one after another and ties a slot ending in _data to the one of
// the same name without that ending, so a pair must be renamed together. Every test builds its own
// ReadFixture, and no window state passes from one data row to the next.
class tst_configread : public QObject
{
    Q_OBJECT

private slots:
    void readShowsTheRecord();
    void serialNumber_data();
    void serialNumber();
    void interval_data();
    void interval();
    void clock_data();
    void clock();
    void refusedTimeLeavesHora();
    void textsKeepEveryCharacter();
    void unknownFirstIntervalLeavesTheTextShort();
    void byteAfterTheLastIsDiscarded_data();
    void byteAfterTheLastIsDiscarded();
    void sharedCounterPastTheEnd();
    void notConnected();
    void silentLogger();
    void unfinishedReadIsClosedByTheNext();
    void lineEventsAreIgnored();
};

void tst_configread::readShowsTheRecord()
{
    ReadFixture t;
    // Enabled by hand so that the check after the click proves that the read switched it off.
    t.button("Command3")->setEnabled(true);
    t.w->configuracion->click();
    // The click returns after the first byte; the rest runs while the window is idle.
    QCOMPARE(t.st().contador, 1);
    QVERIFY(t.w->Command2->isEnabled());
    QVERIFY(!t.w->Command3->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    const QByteArray written = t.fake.bus.line(1)->written;
    QVERIFY(written.startsWith(QByteArray::fromHex("be55")));
    QCOMPARE(t.logger.answers, t.logger.expectedAnswers(ReplyLength));
    QCOMPARE(t.fake.clock.settles, QList<int>{2000});

    QCOMPARE(t.w->Label4->text(), QStringLiteral("Nro  : 02080057"));
    QCOMPARE(t.w->Text2->text(), textOf(QStringLiteral("Servicio Meteorologico"), 30));
    QCOMPARE(t.w->Text3->text(), textOf(QStringLiteral("Estacion Norte"), 35));
    QCOMPARE(t.w->Text4->text(), textOf(QStringLiteral("34 35 S"), 15));
    QCOMPARE(t.w->Text5->text(), textOf(QStringLiteral("58 22 O"), 15));
    QCOMPARE(t.w->Text7->text(), textOf(QStringLiteral("25"), 5));
    QCOMPARE(t.st().CONF_MUE, quint8(0x05));
    QCOMPARE(t.st().minutos, QStringLiteral("5"));
    QCOMPARE(t.w->MaskEdBox2->text(), QStringLiteral("14:58:45"));
    QCOMPARE(t.w->fecha1->text(), QStringLiteral("25/12/2016"));
    QCOMPARE(t.st().fechatxt, QStringLiteral("25/12/2016"));

    // The counter returns to 0 after a complete read. A read that stops half way leaves it at the
    // number of bytes received.
    QCOMPARE(t.st().contador, 0);
    QVERIFY(!t.w->channel(2).isOpen());
    QVERIFY(t.w->Timer1->isActive());
    QVERIFY(t.w->configuracion->isEnabled());
    QVERIFY(t.fake.messages.shown.isEmpty());

    const QString crlf = QStringLiteral("\r\n");
    // The text takes the boxes with their padding, so the blanks up to each field's width are part
    // of the comparison.
    QCOMPARE(t.st().textoconf,
             QStringLiteral("Muestras cada  5 Minutos") + crlf + QStringLiteral("Nro  : 02080057") + crlf +
                 QStringLiteral("Usuario: ") + t.w->Text2->text() + crlf + QStringLiteral("Ubicacion: ") +
                 t.w->Text3->text() + crlf + QStringLiteral("Latitud: ") + t.w->Text4->text() + crlf +
                 QStringLiteral("Longitud: ") + t.w->Text5->text() + crlf + QStringLiteral("Altitud: ") +
                 t.w->Text7->text() + crlf + crlf + crlf);
}

void tst_configread::serialNumber_data()
{
    QTest::addColumn<QByteArray>("serie");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<float>("Nserie");

    // Nserie starts at 123 in every row.
    QTest::newRow("02080057") << QByteArray::fromHex("02080057") << QStringLiteral("02080057") << 2080057.0f;
    QTest::newRow("leading zeros") << QByteArray::fromHex("00000001") << QStringLiteral("00000001") << 1.0f;
    // A float holds every whole number only up to 16777216. 99999999 rounds to 100000000, so the
    // expected value goes through the same rounding.
    QTest::newRow("beyond a float's integers")
        << QByteArray::fromHex("99999999") << QStringLiteral("99999999") << float(99999999);
    // The low half of 0x5F is 15, and '0' + 15 is the character '?'. The eight characters are
    // still shown, but they form no number.
    QTest::newRow("digit above 9 keeps Nserie")
        << QByteArray::fromHex("0208005F") << QStringLiteral("0208005?") << 123.0f;
}

void tst_configread::serialNumber()
{
    QFETCH(QByteArray, serie);
    QFETCH(QString, digits);
    QFETCH(float, Nserie);

    Record record;
    record.serie = serie;
    ReadFixture t(record);
    t.st().Nserie = 123;
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    // Each field takes one digit as a character, the high half of a byte first: 0x57 gives '5' in
    // ser7 and '7' in ser8.
    const quint8 ser[] = {t.st().ser1, t.st().ser2, t.st().ser3, t.st().ser4,
                          t.st().ser5, t.st().ser6, t.st().ser7, t.st().ser8};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(QChar(ser[i]), digits.at(i));
    QCOMPARE(t.w->Label4->text(), QStringLiteral("Nro  : ") + digits);
    QCOMPARE(t.st().Nserie, Nserie);
    // The read goes on after the failed conversion.
    QCOMPARE(t.w->Text2->text(), textOf(QStringLiteral("Servicio Meteorologico"), 30));
    QCOMPARE(t.logger.answers, t.logger.expectedAnswers(ReplyLength));
}

void tst_configread::interval_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<QString>("minutos");
    QTest::addColumn<int>("option"); // 0: the options keep their states
    QTest::addColumn<QString>("firstLine");

    // Before the read: minutos "15", Option4 selected, all six visible.
    QTest::newRow("0x01") << quint8(0x01) << QStringLiteral("1") << 1
                          << QStringLiteral("Muestras cada  1 Minutos");
    QTest::newRow("0x10") << quint8(0x10) << QStringLiteral("10") << 3
                          << QStringLiteral("Muestras cada  10 Minutos");
    QTest::newRow("0x30") << quint8(0x30) << QStringLiteral("30") << 5
                          << QStringLiteral("Muestras cada  30 Minutos");
    QTest::newRow("0x60") << quint8(0x60) << QStringLiteral("60") << 6
                          << QStringLiteral("Muestras cada  60 Minutos");
    // An unknown code is still stored in CONF_MUE, but minutos and the options stay as they were,
    // so the first line repeats the earlier 15.
    QTest::newRow("unknown 0x20") << quint8(0x20) << QStringLiteral("15") << 0
                                  << QStringLiteral("Muestras cada  15 Minutos");
    // Decimal 10 is 0x0A, which is not the code 0x10 used for ten minutes.
    QTest::newRow("decimal 10 is not a code")
        << quint8(10) << QStringLiteral("15") << 0 << QStringLiteral("Muestras cada  15 Minutos");
}

void tst_configread::interval()
{
    QFETCH(quint8, code);
    QFETCH(QString, minutos);
    QFETCH(int, option);
    QFETCH(QString, firstLine);

    Record record;
    record.intervalo = code;
    ReadFixture t(record);
    t.st().minutos = QStringLiteral("15");
    // No row with a known code expects Option4 or 15 minutes, so a known code has to change both
    // to pass.
    t.w->Option4->setChecked(true);
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    QCOMPARE(t.st().CONF_MUE, code);
    QCOMPARE(t.st().minutos, minutos);
    const int selected = option ? option : 4;
    for (int i = 1; i <= 6; ++i) {
        QCOMPARE(t.w->option(i)->isChecked(), i == selected);
        // isVisibleTo() tells whether the option would show if the window did, so the check does
        // not need the window on screen.
        QCOMPARE(t.w->option(i)->isVisibleTo(t.w.get()), option == 0 || i == option);
    }
    QCOMPARE(t.st().textoconf.section(QStringLiteral("\r\n"), 0, 0), firstLine);
}

void tst_configread::clock_data()
{
    QTest::addColumn<QByteArray>("reloj");
    QTest::addColumn<QString>("time");
    QTest::addColumn<double>("hora");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("trace");

    // Before the read the time field shows 06:00:00 (hora 0.25) and the date field 01/01/2015.
    const QString oldTime = QStringLiteral("06:00:00");
    const QString oldDate = QStringLiteral("01/01/2015");
    const QStringList none;
    const QStringList horaMal{QStringLiteral("hora mal")};
    const QStringList fechaMal{QStringLiteral("fecha mal")};

    QTest::newRow("14:58:45 25/12/2016") << QByteArray::fromHex("145845251216") << QStringLiteral("14:58:45")
                                         << timeValue(14, 58, 45) << QStringLiteral("25/12/2016") << none;
    QTest::newRow("midnight 1 January 2000")
        << QByteArray::fromHex("000000010100") << QStringLiteral("00:00:00") << 0.0
        << QStringLiteral("01/01/2000") << none;
    // 0x60 is past the last valid second. The time field and hora keep their old values, yet the
    // date bytes that follow are still applied.
    QTest::newRow("seconds 0x60") << QByteArray::fromHex("145860251216") << oldTime << 0.25
                                  << QStringLiteral("25/12/2016") << horaMal;
    // 0x24 is 36 as a plain number. 36 / 24 = 1.5 days goes into hora, while the field shows the
    // time within the day, 12:00:00.
    QTest::newRow("hour 0x24 is 36 hours")
        << QByteArray::fromHex("240000251216") << QStringLiteral("12:00:00") << 1.5
        << QStringLiteral("25/12/2016") << horaMal;
    // 0x96 is 150 as a plain number, and 10:150:00 comes to 12:30:00. Unlike in the seconds row,
    // the time is replaced although "hora mal" is traced.
    QTest::newRow("minutes 0x96 carry into the hour")
        << QByteArray::fromHex("109600251216") << QStringLiteral("12:30:00") << timeValue(10, 150, 0)
        << QStringLiteral("25/12/2016") << horaMal;
    // A is not a decimal digit, so the conversion fails. The old time stays, and this path leaves
    // no trace line.
    QTest::newRow("hour 0x1A has no number")
        << QByteArray::fromHex("1A5845251216") << oldTime << 0.25 << QStringLiteral("25/12/2016") << none;
    // Day 32 passes without a trace line and carries past the 31 days of January to 1 February.
    // Month 13 in the next row carries into the following year in the same way.
    QTest::newRow("day 32 of January") << QByteArray::fromHex("120000320116") << QStringLiteral("12:00:00")
                                       << 0.5 << QStringLiteral("01/02/2016") << none;
    QTest::newRow("month 13") << QByteArray::fromHex("120000051316") << QStringLiteral("12:00:00") << 0.5
                              << QStringLiteral("05/01/2017") << none;
    // 0x60 is 96 as a plain number. January to March 2016 take 31 + 29 + 31 = 91 days, which
    // leaves 5 April.
    QTest::newRow("day 0x60 out of range, its plain value carries")
        << QByteArray::fromHex("120000600116") << QStringLiteral("12:00:00") << 0.5
        << QStringLiteral("05/04/2016") << fechaMal;
    // An out-of-range year does not carry as a day does: the old date stays. The limit lies
    // between this row and the next, where 0x64 is accepted.
    QTest::newRow("year 0x65") << QByteArray::fromHex("120000251265") << QStringLiteral("12:00:00") << 0.5
                               << oldDate << fechaMal;
    QTest::newRow("year 0x64 is in range")
        << QByteArray::fromHex("120000251264") << QStringLiteral("12:00:00") << 0.5
        << QStringLiteral("25/12/2064") << none;
    QTest::newRow("year 0x5A has no number")
        << QByteArray::fromHex("12000025125A") << QStringLiteral("12:00:00") << 0.5 << oldDate << none;
}

void tst_configread::clock()
{
    QFETCH(QByteArray, reloj);
    QFETCH(QString, time);
    QFETCH(double, hora);
    QFETCH(QString, date);
    QFETCH(QStringList, trace);

    Record record;
    record.reloj = reloj;
    ReadFixture t(record);
    // hora counts in days, so 0.25 matches the 06:00:00 put into the field below. Both are set so
    // that a refused time leaves something recognisable behind.
    t.st().hora = 0.25;
    t.w->MaskEdBox2->setText(QStringLiteral("06:00:00"));
    t.w->fecha1->setText(QStringLiteral("01/01/2015"));
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    QCOMPARE(t.w->MaskEdBox2->text(), time);
    QCOMPARE(t.st().hora, hora);
    QCOMPARE(t.w->fecha1->text(), date);
    // fechatxt follows the text of the field, so it holds the old date in the rows where the read
    // leaves the field alone.
    QCOMPARE(t.st().fechatxt, date);
    QCOMPARE(t.w->traceLines(), trace);
    // A failing step never stops the exchange.
    QCOMPARE(t.logger.answers, t.logger.expectedAnswers(ReplyLength));
    QCOMPARE(t.st().contador, 0);
    QVERIFY(t.w->Timer1->isActive());
}

void tst_configread::refusedTimeLeavesHora()
{
    ReadFixture t;
    t.st().hora = 0.25;
    // A field whose mask takes no digits refuses the time text.
    t.w->MaskEdBox2->setInputMask(QStringLiteral("AA:AA:AA;_"));
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    QCOMPARE(t.st().hora, 0.25);
    QCOMPARE(t.w->fecha1->text(), QStringLiteral("25/12/2016"));
    QCOMPARE(t.st().contador, 0);
}

void tst_configread::textsKeepEveryCharacter()
{
    Record record;
    // Blanks at both ends must survive as well. Each character takes one byte in the code page, so
    // the character count in textOf() equals the byte width of the field.
    record.usuario = QStringLiteral("  Año 2016 – 25º € ");
    record.altitud = QStringLiteral("1.5 ");
    ReadFixture t(record);
    t.w->Text2->setText(QStringLiteral("old text"));
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    QCOMPARE(t.w->Text2->text(), textOf(record.usuario, 30));
    QCOMPARE(t.w->Text7->text(), QStringLiteral("1.5  "));
    // The code page's upper half comes through as its characters.
    QVERIFY(t.logger.reply.contains(QByteArray("25\xBA \x80")));
}

void tst_configread::unknownFirstIntervalLeavesTheTextShort()
{
    Record record;
    record.intervalo = 0x20;
    ReadFixture t(record);
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    // interval() presets minutos to 15, but here it is empty when the unknown code arrives. The
    // text then holds only a line break, the altitude padded to five characters and the closing
    // breaks.
    QVERIFY(t.st().minutos.isEmpty());
    QCOMPARE(t.st().textoconf, QStringLiteral("\r\nAltitud: 25   \r\n\r\n\r\n"));
}

void tst_configread::byteAfterTheLastIsDiscarded_data()
{
    QTest::addColumn<bool>("withTheLast");
    QTest::newRow("after the answer") << false;
    QTest::newRow("together with byte 113") << true;
}

void tst_configread::byteAfterTheLastIsDiscarded()
{
    QFETCH(bool, withTheLast);
    ReadFixture t;
    if (withTheLast)
        t.logger.reply.append('\x33');
    else
        t.logger.extraByte = true;
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    // The close at the end of the exchange drops whatever still waits.
    QVERIFY(!t.w->channel(2).isOpen());
    QCOMPARE(t.st().contador, 0);
    QVERIFY(t.w->traceLines().isEmpty());
    QCOMPARE(t.logger.answers, t.logger.expectedAnswers(ReplyLength));
    // 0xBE and 0x55 plus 113 answers make 115 bytes; an answer to the extra byte would make it
    // 116.
    QCOMPARE(t.fake.bus.line(1)->written.size(), 2 + ReplyLength);
}

void tst_configread::sharedCounterPastTheEnd()
{
    ReadFixture t;
    t.logger.stopAfter = 50;
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QVERIFY(t.w->channel(2).isOpen());

    // The exchange's counter pushed past its last step: the next byte finds it out of range.
    t.w->session().readUnit()->setCount({113, t.st().dato});
    const qsizetype writtenBefore = t.fake.bus.line(1)->written.size();
    t.fake.bus.line(1)->send(QByteArray("\x33\x33", 2));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(2).isOpen(), 10000);

    QCOMPARE(t.w->traceLines(), QStringList{QStringLiteral("error en contador")});
    QCOMPARE(t.st().contador, 114);
    // Nothing answers it, and the byte behind it is discarded unread.
    QCOMPARE(t.fake.bus.line(1)->written.size(), writtenBefore);

    // The next read starts again from the beginning.
    t.logger.sent = 0;
    t.logger.stopAfter = ReplyLength;
    t.logger.answers.clear();
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.logger.answers, t.logger.expectedAnswers(ReplyLength));
    QCOMPARE(t.st().contador, 0);
    QCOMPARE(t.w->Label4->text(), QStringLiteral("Nro  : 02080057"));
}

void tst_configread::notConnected()
{
    ReadFixture t;
    t.st().conectado = false;
    // The buttons start out opposite to the state a started read leaves, so the checks below show
    // that the refusal comes before Command2, Command3 and the texts are touched.
    t.w->Command1->setEnabled(false);
    t.w->Command2->setEnabled(false);
    t.w->Command3->setEnabled(true);
    t.w->Text2->setText(QStringLiteral("kept"));
    t.w->configuracion->click();

    QCOMPARE(t.fake.messages.texts(),
             QStringList{QStringLiteral("No hay equipo conectado ,Intente Reconectar ")});
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::Ok);
    QCOMPARE(t.fake.messages.shown.first().icon, MessageBoxes::Icon::None);
    QVERIFY(t.w->Command1->isEnabled());
    QCOMPARE(t.w->Command1->text(), QStringLiteral(" Conectar con Registrador ? "));
    QVERIFY(t.fake.bus.line(1)->written.isEmpty());
    QCOMPARE(t.fake.bus.line(1)->openCount, 0);
    QVERIFY(!t.w->Command2->isEnabled());
    QVERIFY(t.w->Command3->isEnabled());
    QCOMPARE(t.w->Text2->text(), QStringLiteral("kept"));
}

void tst_configread::silentLogger()
{
    ReadFixture t;
    // The probe still gets its 31 bytes, but the command brings no reply byte. The read gives up
    // before the click returns, so the checks need no wait.
    t.logger.stopAfter = 0;
    t.w->Command3->setEnabled(true);
    t.w->configuracion->click();

    QCOMPARE(t.fake.messages.texts(),
             QStringList{QStringLiteral("No hay equipo conectado ,Intente Reconectar ")});
    QCOMPARE(t.w->Command1->text(), QStringLiteral(" Conectar con Registrador ? "));
    QVERIFY(t.w->Command1->isEnabled());
    QVERIFY(!t.w->channel(2).isOpen());
    QVERIFY(!t.st().conectado);
    QVERIFY(t.w->configuracion->isEnabled());
    // The operator can still edit and write the configuration.
    QVERIFY(t.w->Command2->isEnabled());
    QVERIFY(!t.w->Command3->isEnabled());
    QCOMPARE(t.fake.bus.line(1)->written, QByteArray::fromHex("be55"));
}

void tst_configread::unfinishedReadIsClosedByTheNext()
{
    ReadFixture t;
    t.logger.stopAfter = 50;
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.st().contador, 50);
    QVERIFY(t.w->channel(2).isOpen());
    // The serial number is complete at byte 6 and the user text at byte 36, so byte 50 falls
    // inside the location. The label is filled without waiting for the rest of the record.
    QCOMPARE(t.w->Label4->text(), QStringLiteral("Nro  : 02080057"));

    // The logger gave up on its half-done reply; a new read must reach it from the start.
    t.logger.sent = 0;
    t.logger.stopAfter = ReplyLength;
    t.logger.answers.clear();
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QVERIFY(t.fake.messages.shown.isEmpty());
    QCOMPARE(t.logger.answers, t.logger.expectedAnswers(ReplyLength));
    QCOMPARE(t.w->Text2->text(), textOf(QStringLiteral("Servicio Meteorologico"), 30));
    QCOMPARE(t.st().contador, 0);
    QVERIFY(!t.w->channel(2).isOpen());
}

void tst_configread::lineEventsAreIgnored()
{
    ReadFixture t;
    t.logger.stopAfter = 10;
    t.w->configuracion->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    // Cleared by hand so that a handler that took the line event for a sign of the logger would be
    // caught.
    t.st().conectado = false;
    t.fake.bus.line(1)->sendLineEvent(3);
    // Waiting for lastEvent() proves that the event was delivered; only then do the unchanged
    // counter and answers mean anything.
    QTRY_COMPARE_WITH_TIMEOUT(t.w->channel(2).lastEvent(), qint16(3), 10000);
    QCOMPARE(t.st().contador, 10);
    QVERIFY(!t.st().conectado);
    QCOMPARE(t.logger.answers.size(), 10);
}

// Supplies main() with the application object that widgets need. The moc include must follow
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_configread)
#include "tst_configread.moc"
