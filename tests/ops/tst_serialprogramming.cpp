// SPDX-License-Identifier: GPL-3.0-or-later
// Serial-number programming: the key filter of Text10 and the exchange on channel 3, over a scripted logger
// line.
// opstest.h works on the channels.
#include "link/serialchannel.h"

#include "opstest.h"
#include "session/loggersession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace {

const QString NotConnected = QStringLiteral("No hay equipo conectado ,Intente Reconectar ");

// The logger's side of port 1: after the command byte it sends one byte per answer of the program, up to
// `bytes` of them. The wake step's probe is answered as well, and must be dropped unread.
struct SerialLogger
{
    FakeLine *line = nullptr;
    // A full exchange takes six answers, each releasing the program's next byte: 64, the four
    // digit pairs, and the last pair once more. A smaller number leaves the exchange hanging part
    // way.
    int bytes = 6;
    // Zero means that the command byte has not come yet, and the callback uses it to tell the two
    // phases apart.
    int sent = 0;

    // The callback holds `this`, so the object must not be moved and has to last as long as the
    // line is used.
    SerialLogger(OpsTest &t, int bytes = 6) : bytes(bytes)
    {
        line = t.fake.bus.addLine(1);
        line->onByte = [this](quint8 byte) {
            // 0xBE is the probe only before the command. Once `sent` is above zero it would be an
            // ordinary byte of the exchange and get a one-byte answer.
            if (sent == 0 && byte == 0xBE) {
                line->send(QByteArray(31, '\x01'));
                return;
            }
            // Until 0x55 arrives nothing else starts the answers; from then on each byte is
            // answered, whatever its value.
            if (sent == 0 && byte != 0x55)
                return;
            if (sent < this->bytes) {
                ++sent;
                // The answers are numbered A1, A2 and so on, so the last one received shows how
                // far the exchange got: A6 after a full one.
                line->send(QByteArray(1, char(0xA0 + sent)));
            }
        };
    }
};

QByteArray serBytes(const MainState &st)
{
    // ser1 to ser8 are separate fields, so they are gathered in an array first. The QByteArray
    // copies it and stays valid after the return.
    const quint8 ser[] = {st.ser1, st.ser2, st.ser3, st.ser4, st.ser5, st.ser6, st.ser7, st.ser8};
    return QByteArray(reinterpret_cast<const char *>(ser), 8);
}

void typeNumber(OpsTest &t, const QString &digits)
{
    // The digits go in as key presses and so pass the box's filter. Return then starts the
    // exchange, and the call comes back when the first answer is in or the wait has run out.
    t.w->Text10->clear();
    QTest::keyClicks(t.w->Text10, digits);
    QTest::keyClick(t.w->Text10, Qt::Key_Return);
}

} // namespace

class tst_SerialProgramming : public QObject
{
    Q_OBJECT
private slots:
    void sendsNumber_data();
    void sendsNumber();
    void keyFilter_data();
    void keyFilter();
    void atMostEightDigits();
    void pasteObeysKeyRule_data();
    void pasteObeysKeyRule();
    void noLogger_data();
    void noLogger();
    void loggerStopsHalfWay();
    void countOutOfRange();
};

void tst_SerialProgramming::sendsNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("ser");

    // The digits go out in pairs, one per half byte, with the fourth pair sent twice: 12 34 56 78
    // 78. ser1 to ser4 hold those pairs, while ser5 to ser8 hold digits five to eight singly: 05
    // 06 07 08.
    QTest::newRow("eight digits") << QStringLiteral("12345678") << QByteArray::fromHex("1234567878")
                                  << QByteArray::fromHex("1234567805060708");
    // Zeros are added on the right: 123 is sent as 12 30 00 00, not as 00 00 01 23.
    QTest::newRow("missing digits are 0") << QStringLiteral("123") << QByteArray::fromHex("1230000000")
                                          << QByteArray::fromHex("1230000000000000");
    QTest::newRow("station number") << QStringLiteral("02080057") << QByteArray::fromHex("0208005757")
                                    << QByteArray::fromHex("0208005700000507");
    QTest::newRow("empty box") << QString() << QByteArray::fromHex("0000000000") << QByteArray(8, '\0');
}

void tst_SerialProgramming::sendsNumber()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, ser);

    OpsTest t;
    SerialLogger logger(t);
    t.connectedOn(1);
    // Programming a number must leave Nserie alone, so its value is kept for the comparison at the
    // end. A float holds 2080057 exactly, being below 2^24.
    const float nserie = t.st().Nserie = 2080057.0f;

    typeNumber(t, typed);

    // Enter returns once the logger's first byte is in; the rest of the exchange runs from the receive
    // handler.
    QCOMPARE(t.fake.clock.settles, QList<int>{2000});
    QVERIFY(!t.w->Text10->isEnabled());
    QCOMPARE(t.w->Label1->text(), QStringLiteral("comienzo transmision"));
    QCOMPARE(serBytes(t.st()), ser);

    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(3).isOpen(), 2000);
    // The probe of the wake step, the command byte and 64 come before the data. The last data byte
    // gets no answer: the six answers have been used up by then.
    QCOMPARE(logger.line->written, QByteArray("\xBE\x55\x64") + data);
    // The label repeats what was typed, without the zeros added for sending; for an empty box only
    // the fixed part is left.
    QCOMPARE(t.w->Label1->text(), QStringLiteral("Nº Enviado  ") + typed);
    QVERIFY(t.w->Text10->isEnabled());
    QVERIFY(t.w->Text10->text().isEmpty());
    QCOMPARE(t.st().contador, 0);
    // Each key typed into the box clears conectado, so true here means that the exchange has set
    // it again.
    QVERIFY(t.st().conectado);
    QCOMPARE(t.st().dato, quint8(0xA6));
    QCOMPARE(t.st().Nserie, nserie);
    QVERIFY(t.fake.messages.shown.isEmpty());
    QVERIFY(t.w->traceLines().isEmpty());
}

void tst_SerialProgramming::keyFilter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("digit") << int(Qt::Key_7) << QStringLiteral("7") << QStringLiteral("127");
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << QString() << QStringLiteral("1");
    QTest::newRow("letter") << int(Qt::Key_A) << QStringLiteral("a") << QStringLiteral("12");
    QTest::newRow("blank") << int(Qt::Key_Space) << QStringLiteral(" ") << QStringLiteral("12");
    QTest::newRow("minus") << int(Qt::Key_Minus) << QStringLiteral("-") << QStringLiteral("12");
    QTest::newRow("decimal point") << int(Qt::Key_Period) << QStringLiteral(".") << QStringLiteral("12");
    // QChar::isNumber accepts this character although it is not one of 0 to 9, so a filter built
    // on that test would let it in.
    QTest::newRow("superscript two") << int(Qt::Key_twosuperior) << QStringLiteral("²")
                                     << QStringLiteral("12");
}

void tst_SerialProgramming::keyFilter()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    OpsTest t;
    t.connectedOn(1);
    QLineEdit *box = t.edit("Text10");
    box->setText(QStringLiteral("12"));
    // With the cursor at the end and nothing selected, a digit is appended and Backspace takes
    // away the 2.
    box->end(false);

    // QLineEdit inserts the event's text, not its key code, so both are given. sendEvent delivers
    // the press before it returns, and the box can be read at once.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);

    QCOMPARE(box->text(), expected);
    // Every key tells the operations that the logger has to be found again.
    QVERIFY(!t.st().conectado);
    QCOMPARE(box->maxLength(), 8);
    // Nothing goes out on a key other than Enter.
    QVERIFY(!t.w->channel(3).isOpen());
    QVERIFY(t.fake.messages.shown.isEmpty());
}

void tst_SerialProgramming::atMostEightDigits()
{
    OpsTest t;
    QLineEdit *box = t.edit("Text10");
    box->clear();
    QTest::keyClicks(box, QStringLiteral("1234567890"));
    QCOMPARE(box->text(), QStringLiteral("12345678"));
}

void tst_SerialProgramming::pasteObeysKeyRule_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");

    QTest::newRow("letter among digits") << QString() << QStringLiteral("12a4") << QStringLiteral("124");
    QTest::newRow("too many digits") << QString() << QStringLiteral("123456789")
                                     << QStringLiteral("12345678");
    QTest::newRow("onto digits") << QStringLiteral("1234567") << QStringLiteral("89")
                                 << QStringLiteral("12345678");
    QTest::newRow("blanks and line break")
        << QStringLiteral("1") << QStringLiteral(" 2\n3 ") << QStringLiteral("123");
    // An Arabic-Indic one and a fullwidth two: QChar::isDigit is true for both, yet neither may
    // enter the box.
    QTest::newRow("digits of another script") << QString() << QStringLiteral("\u0661\uFF12") << QString();
}

void tst_SerialProgramming::pasteObeysKeyRule()
{
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);

    OpsTest t;
    QLineEdit *box = t.edit("Text10");
    box->setText(before);
    box->end(false);
    QGuiApplication::clipboard()->setText(pasted);
    // Makes sure that the clipboard took the text. Otherwise the row that expects an empty box
    // would also pass with nothing to paste.
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted);

    box->paste();

    QCOMPARE(box->text(), expected);
}

void tst_SerialProgramming::noLogger_data()
{
    QTest::addColumn<bool>("line");
    QTest::addColumn<QList<int>>("settles");
    QTest::addColumn<QByteArray>("written");

    // The probe and the command byte both go out, and the exchange gives up when 0x55 brings no
    // reply.
    QTest::newRow("silent logger") << true << QList<int>{2000} << QByteArray("\xBE\x55");
    // Nothing to wake on a port without a device: only the reply wait passes.
    QTest::newRow("no device") << false << QList<int>{} << QByteArray();
}

void tst_SerialProgramming::noLogger()
{
    QFETCH(bool, line);
    QFETCH(QList<int>, settles);
    QFETCH(QByteArray, written);

    OpsTest t;
    FakeLine *fakeLine = line ? t.fake.bus.addLine(1) : nullptr;
    t.connectedOn(1);
    t.button("Command1")->setEnabled(false);

    typeNumber(t, QStringLiteral("12345678"));

    QCOMPARE(t.fake.clock.settles, settles);
    // value(0) is 0 for an empty list, so at least 3000 ms must pass with a silent logger and at
    // least 1000 ms without a device.
    QVERIFY(t.fake.clock.mono >= 1000 + settles.value(0));
    QCOMPARE(t.fake.messages.texts(), QStringList{NotConnected});
    QCOMPARE(t.fake.messages.shown.at(0).buttons, MessageBoxes::Buttons::Ok);
    if (fakeLine)
        QCOMPARE(fakeLine->written, written);
    QVERIFY(!t.w->channel(3).isOpen());
    QVERIFY(!t.w->channel(1).isOpen());
    QVERIFY(t.w->Text10->isEnabled());
    // The number stays in the box after a failure, whereas a completed exchange empties it.
    QCOMPARE(t.w->Text10->text(), QStringLiteral("12345678"));
    QVERIFY(t.button("Command1")->isEnabled());
    QCOMPARE(t.button("Command1")->text(), QStringLiteral(" Conectar con Registrador ? "));
    QCOMPARE(t.w->Label1->text(), QStringLiteral("comienzo transmision"));
    QVERIFY(!t.st().conectado);
}

void tst_SerialProgramming::loggerStopsHalfWay()
{
    OpsTest t;
    // Three answers release 64, 12 and 34, which is where the written bytes stop and why contador
    // stands at 3.
    SerialLogger logger(t, 3);
    t.connectedOn(1);

    typeNumber(t, QStringLiteral("12345678"));
    QTRY_COMPARE_WITH_TIMEOUT(t.st().contador, 3, 2000);
    QCoreApplication::processEvents();

    // No time limit ends the exchange: it stays where the logger left it.
    QCOMPARE(t.st().contador, 3);
    QCOMPARE(logger.line->written, QByteArray::fromHex("BE55641234"));
    QVERIFY(t.w->channel(3).isOpen());
    QVERIFY(!t.w->Text10->isEnabled());
    QCOMPARE(t.w->Label1->text(), QStringLiteral("comienzo transmision"));

    // The disabled box takes no keys, and they do not touch conectado.
    QTest::keyClick(t.w->Text10, Qt::Key_9);
    QCOMPARE(t.w->Text10->text(), QStringLiteral("12345678"));
    QVERIFY(t.st().conectado);
}

void tst_SerialProgramming::countOutOfRange()
{
    OpsTest t;
    SerialLogger logger(t, 3);
    t.connectedOn(1);
    typeNumber(t, QStringLiteral("12345678"));
    QTRY_COMPARE_WITH_TIMEOUT(t.st().contador, 3, 2000);

    // The exchange's counter pushed past its last step: the next byte finds it out of range.
    t.w->session().serialUnit()->setCount({6, t.st().dato});
    // The first of the two bytes raises the count from 6 to 7 and ends the exchange. contador
    // stays at 7 and not 8, so the second byte is not counted.
    logger.line->send(QByteArray::fromHex("0102"));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(3).isOpen(), 2000);

    QCOMPARE(t.w->traceLines(), QStringList{QStringLiteral("otro valor serie")});
    QCOMPARE(logger.line->written, QByteArray::fromHex("BE55641234"));
    QCOMPARE(t.st().contador, 7);
    // The label still shows the start text: an exchange ended this way is not reported as sent.
    QCOMPARE(t.w->Label1->text(), QStringLiteral("comienzo transmision"));
}

QTEST_MAIN(tst_SerialProgramming)
#include "tst_serialprogramming.moc"
