// SPDX-License-Identifier: GPL-3.0-or-later
// Editing the configuration and writing it on channel 5, against a scripted logger on a fake line.

#include "opstest.h"
#include "session/loggersession.h"
#include "data/numberformat.h"
#include "link/serialchannel.h"
#include "ops/configwrite.h"

#include <QtTest>

namespace {

// Fills the configuration window, writes it to a scripted logger and checks the messages, the
// bytes on the line and the state the window is left in. edit() unlocks the fields through
// Command2; send() clicks Command3, which asks for confirmation before anything reaches the line.
// The logger's bytes then draw the answers one by one: 0x96, then 107 payload bytes, 108 in all.
// The exchange goes on in the event loop after the click, so tests wait on finished() before they
// look at the payload. The check of a typed time is tested apart, without an exchange.
constexpr int LoggerBytes = 108;
// 30 + 35 + 15 + 15 + 5 = 100 bytes of text, the interval code at index 100, then three time bytes
// and three date bytes.
constexpr int PayloadLength = 107;

// The logger's side of the write: after the command it sends one byte for each byte the program answers and
// keeps the answers (0x96, then the payload).
struct WriteLogger
{
    FakeLine *line = nullptr;
    int stopAfter = LoggerBytes; // the logger goes silent after this many bytes
    bool extraByte = false;      // a 109th byte sent together with the 108th
    int sent = 0;
    QByteArray answers;

    void attach(FakeLine *l)
    {
        line = l;
        line->onByte = [this](quint8 byte) { onByte(byte); };
    }

    void onByte(quint8 byte)
    {
        if (sent == 0) {
            // The probe leaves sent at 0, so the command that follows it is still recognised as a
            // command and not stored as an answer.
            if (byte == 0xBE)
                line->send(QByteArray(31, '\0'));
            else if (byte == 0x55)
                sendNext();
            return;
        }
        answers.append(char(byte));
        // The last payload byte has just been stored. The logger goes idle without sending more,
        // so another write can begin.
        if (sent == LoggerBytes) {
            sent = 0;
            return;
        }
        sendNext();
    }

    void sendNext()
    {
        if (sent >= stopAfter)
            return;
        // Counting first makes sent the number of the byte going out, so the comparison below
        // picks the 108th.
        ++sent;
        line->send(QByteArray(sent == LoggerBytes && extraByte ? 2 : 1, '\x11'));
    }

    // Drops the leading 0x96, so an index into the result is an index into the payload, such as
    // 100 for the interval.
    QByteArray payload() const { return answers.mid(1); }
};

struct WriteFixture : OpsTest
{
    WriteLogger logger;

    WriteFixture()
    {
        connectedOn(1);
        logger.attach(fake.bus.addLine(1));
        // As a read leaves the window.
        w->Text2->setText(QStringLiteral("ABC"));
        w->Text3->setText(QStringLiteral("Estacion Norte"));
        w->Text4->setText(QStringLiteral("34 35 S"));
        w->Text5->setText(QStringLiteral("58 22 O"));
        w->Text7->setText(QStringLiteral("25"));
        w->Option6->setChecked(true);
        w->fecha1->setText(QStringLiteral("03/03/2016"));
        // With Check1 off, the time bytes come from hora, here 09 05 07, and not from the PC's
        // clock.
        st().hora = timeValue(9, 5, 7);
        // click() does nothing on a disabled button, so edit() depends on this line, and send() in
        // turn on the Command3 that edit() enables.
        w->Command2->setEnabled(true);
    }

    void edit() { w->Command2->click(); }
    void send() { w->Command3->click(); }
    bool finished() const { return logger.answers.size() >= logger.stopAfter; }
};

QString confirmation()
{
    return QStringLiteral("esta seguro de cambiarla? \r\n\r\n\r\nSE BORRARAN TODOS LOS DATOS DE MEMORIA!  ");
}

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

// The window as the closing steps of a write leave it.
void verifyLockedAgain(OpsTest &t)
{
    // A QVERIFY that fails here returns from this helper only. The calling test is marked as
    // failed but goes on with its next line.
    for (QLineEdit *box : {t.w->Text2, t.w->Text3, t.w->Text4, t.w->Text5, t.w->Text7})
        QVERIFY(box->isReadOnly());
    QVERIFY(!t.w->Check1->isChecked());
    QVERIFY(!t.w->Check1->isVisibleTo(t.w.get()));
    QVERIFY(!t.w->Label3->isVisibleTo(t.w.get()));
    QVERIFY(t.w->Timer1->isActive());
    QVERIFY(t.w->Command2->isEnabled());
    QVERIFY(!t.w->Command3->isEnabled());
    QVERIFY(t.w->configuracion->isEnabled());
    QVERIFY(t.w->Command13->isEnabled());
    QVERIFY(t.w->Command43->isEnabled());
}

} // namespace

class tst_configwrite : public QObject
{
    Q_OBJECT

private slots:
    void startEditingUnlocks();
    void writeSendsThePayload();
    void dateField_data();
    void dateField();
    void visibleOptions_data();
    void visibleOptions();
    void cancelSendsNothing();
    void pcClockAtTheConfirmation();
    void codePage();
    void connectedButSilentLogger();
    void noReply();
    void handlerPutsTheButtonsBack();
    void byteWaitingAtTheCloseIsNotRead();
    void sharedCounterPastTheEnd();
    void unfinishedWriteIsClosedByTheNext();
    void timeCheck_data();
    void timeCheck();
};

void tst_configwrite::startEditingUnlocks()
{
    WriteFixture t;
    t.w->Timer1->start();
    // Hidden as a write with code 0x60 leaves them, so the loop after edit() shows that all six
    // come back.
    for (int i = 1; i <= 5; ++i)
        t.w->option(i)->setVisible(false);
    t.edit();

    QVERIFY(!t.w->Timer1->isActive());
    QVERIFY(t.w->Check1->isVisibleTo(t.w.get()));
    QVERIFY(t.w->Label3->isVisibleTo(t.w.get()));
    for (int i = 1; i <= 6; ++i)
        QVERIFY(t.w->option(i)->isVisibleTo(t.w.get()));
    for (QLineEdit *box : {t.w->Text2, t.w->Text3, t.w->Text4, t.w->Text5, t.w->Text7})
        QVERIFY(!box->isReadOnly());
    QVERIFY(!t.w->configuracion->isEnabled());
    QVERIFY(t.w->Command3->isEnabled());
    QVERIFY(!t.w->Command2->isEnabled());
    QVERIFY(t.fake.bus.line(1)->written.isEmpty());
}

void tst_configwrite::writeSendsThePayload()
{
    WriteFixture t;
    t.edit();
    t.send();

    QCOMPARE(t.fake.messages.shown.size(), 1);
    QCOMPARE(t.fake.messages.shown.first().text, confirmation());
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::OkCancel);
    QCOMPARE(t.fake.messages.shown.first().icon, MessageBoxes::Icon::Exclamation);
    // Checked before the wait on purpose: the wake step is already over when the click returns.
    QCOMPARE(t.fake.clock.settles, QList<int>{2000});
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    // The widths are 3 + 27, 14 + 21, 15, 15 and 5. The last seven bytes are interval 0x60, time
    // 09:05:07 and date 03/03/16, two decimal digits to a byte.
    const QByteArray payload = QByteArray("ABC") + QByteArray(27, ' ') + QByteArray("Estacion Norte") +
                               QByteArray(21, ' ') + QByteArray("34 35 S        ") +
                               QByteArray("58 22 O        ") + QByteArray("25   ") +
                               QByteArray::fromHex("60090507030316");
    QCOMPARE(payload.size(), PayloadLength);
    QCOMPARE(t.st().trama, payload);
    QCOMPARE(t.fake.bus.line(1)->written, QByteArray::fromHex("be5596") + payload);
    QCOMPARE(t.logger.payload(), payload);

    // The completed texts stay in the boxes.
    QCOMPARE(t.w->Text2->text(), QStringLiteral("ABC") + blanks(27));
    QCOMPARE(t.w->Text7->text(), QStringLiteral("25") + blanks(3));
    QCOMPARE(t.st().fecha, QDate(2016, 3, 3));
    // ser1 to ser3 take the time bytes here, while a read keeps characters of the serial number in
    // them, so a write replaces those.
    QCOMPARE(t.st().ser1, quint8(0x09));
    QCOMPARE(t.st().ser2, quint8(0x05));
    QCOMPARE(t.st().ser3, quint8(0x07));
    // Unlike after a complete read, the counter is not set back to 0 but stays at the bytes
    // received.
    QCOMPARE(t.st().contador, LoggerBytes);
    QVERIFY(!t.w->channel(5).isOpen());
    QVERIFY(t.w->traceLines().isEmpty());
    verifyLockedAgain(t);
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(t.w->option(i)->isVisibleTo(t.w.get()), i == 6);
}

void tst_configwrite::dateField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("dateBytes"); // empty: refused

    QTest::newRow("dd/MM/yyyy") << QStringLiteral("03/03/2016") << QByteArray::fromHex("030316");
    QTest::newRow("d/M/yyyy") << QStringLiteral("3/3/2016") << QByteArray::fromHex("030316");
    // Only the last two digits of the year are sent, so 99 goes out as 0x99.
    QTest::newRow("two-digit year") << QStringLiteral("31/12/99") << QByteArray::fromHex("311299");
    QTest::newRow("year 2000") << QStringLiteral("01/01/2000") << QByteArray::fromHex("010100");
    QTest::newRow("never set") << QString() << QByteArray();
    // Refused, not carried into March, although the date bytes of a read do carry.
    QTest::newRow("no such day") << QStringLiteral("31/02/2016") << QByteArray();
    QTest::newRow("other separators") << QStringLiteral("25-12-2016") << QByteArray();
}

void tst_configwrite::dateField()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, dateBytes);

    WriteFixture t;
    t.w->fecha1->setText(text);
    // The field passes its text on at once and unchecked, even an impossible date; the refusal
    // comes when the write starts.
    QCOMPARE(t.st().fechatxt, text);
    t.edit();
    t.send();

    // The date is judged after the operator confirms but before the line is opened. Hence two
    // messages, no byte written, and a window locked as after a completed write.
    if (dateBytes.isEmpty()) {
        QCOMPARE(t.fake.messages.texts(),
                 (QStringList{confirmation(), QStringLiteral("Fecha incorrecta (ej. 25/12/2016)")}));
        QCOMPARE(t.fake.messages.shown.last().buttons, MessageBoxes::Buttons::Ok);
        QCOMPARE(t.fake.messages.shown.last().icon, MessageBoxes::Icon::None);
        QVERIFY(t.fake.bus.line(1)->written.isEmpty());
        QCOMPARE(t.fake.bus.line(1)->openCount, 0);
        verifyLockedAgain(t);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.logger.payload().right(3), dateBytes);
}

void tst_configwrite::visibleOptions_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<int>("visible"); // 0: all six

    QTest::newRow("0x60") << quint8(0x60) << 6;
    QTest::newRow("0x30") << quint8(0x30) << 5;
    QTest::newRow("0x01") << quint8(0x01) << 1;
    QTest::newRow("unknown code 0x20") << quint8(0x20) << 0;
}

void tst_configwrite::visibleOptions()
{
    QFETCH(quint8, code);
    QFETCH(int, visible);

    WriteFixture t;
    t.edit();
    // Setting the code directly goes past the option buttons and allows 0x20, which belongs to
    // none of them. It must come after edit() and before send(), which puts it into the frame.
    t.st().CONF_MUE = code;
    t.send();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    QCOMPARE(quint8(t.logger.payload().at(100)), code);
    // Visibility follows the code sent, not the selected button. 0x20 matches no option, so all
    // six remain visible, as edit() left them.
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(t.w->option(i)->isVisibleTo(t.w.get()), visible == 0 || i == visible);
    // The selection stays as it was.
    QVERIFY(t.w->Option6->isChecked());
}

void tst_configwrite::cancelSendsNothing()
{
    WriteFixture t;
    t.edit();
    t.w->Text2->setText(QStringLiteral("edited"));
    t.w->Option3->setChecked(true);
    t.w->Check1->setChecked(true);
    // Set before the click, because the confirmation is shown and answered inside it.
    t.fake.messages.answers = {MessageBoxes::Answer::Cancel};
    t.send();

    QCOMPARE(t.fake.messages.texts(), QStringList{confirmation()});
    QVERIFY(t.fake.bus.line(1)->written.isEmpty());
    QCOMPARE(t.fake.bus.line(1)->openCount, 0);
    // The wake step would have left a 2000 here, so the empty list shows that a cancelled write
    // ends before it.
    QVERIFY(t.fake.clock.settles.isEmpty());
    // Nothing is restored, only locked again.
    QCOMPARE(t.w->Text2->text(), QStringLiteral("edited"));
    // Choosing Option3 put 0x10 into the state at once, and the cancel does not bring 0x60 back.
    QCOMPARE(t.st().CONF_MUE, quint8(0x10));
    verifyLockedAgain(t);
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(t.w->option(i)->isVisibleTo(t.w.get()), i == 3);
}

void tst_configwrite::pcClockAtTheConfirmation()
{
    WriteFixture t;
    t.edit();
    // Ticking the box copies the PC's date and time into the fields and starts Timer1 again, which
    // edit() had stopped.
    t.w->Check1->setChecked(true);
    QCOMPARE(t.w->fecha1->text(), QStringLiteral("07/09/2016"));
    QCOMPARE(t.w->MaskEdBox2->text(), QStringLiteral("12:00:00"));
    QVERIFY(t.w->Timer1->isActive());

    // The operator takes a while to answer the confirmation.
    t.fake.messages.onShow = [&t](const QString &) { t.fake.clock.advance(65 * 1000); };
    t.send();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    // The PC's clock as it is when the frame is composed, after the 2-second wake step.
    QCOMPARE(t.logger.payload().right(6), QByteArray::fromHex("120107070916"));
    QCOMPARE(t.w->fecha1->text(), QStringLiteral("07/09/2016"));
    QCOMPARE(t.st().fecha, QDate(2016, 9, 7));
    verifyLockedAgain(t);
}

void tst_configwrite::codePage()
{
    WriteFixture t;
    t.edit();
    t.w->Text2->setText(QStringLiteral("€ñº"));
    // Beyond the code page: one "?" per character, also for one outside the 16-bit range.
    t.w->Text3->setText(QStringLiteral("Ω") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("x"));
    // Five QString units but four characters. Padding by QString length would add nothing and send
    // four bytes, so the blank has to be added after the encoding.
    t.w->Text7->setText(QStringLiteral("\U0001F600abc"));
    t.send();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    const QByteArray payload = t.logger.payload();
    QCOMPARE(payload.size(), PayloadLength);
    QCOMPARE(t.st().trama.size(), PayloadLength);
    QCOMPARE(payload.left(30), QByteArray("\x80\xF1\xBA") + QByteArray(27, ' '));
    QCOMPARE(payload.mid(30, 35), QByteArray("??x") + QByteArray(32, ' '));
    QCOMPARE(payload.mid(95, 5), QByteArray("?abc "));
    // The code is found at index 100 only if the five texts fill exactly 100 bytes; a byte too few
    // would shift it.
    QCOMPARE(quint8(payload.at(100)), quint8(0x60));
    // The boxes show what was sent.
    QCOMPARE(t.w->Text2->text(), QStringLiteral("€ñº") + blanks(27));
    QCOMPARE(t.w->Text7->text(), QStringLiteral("?abc "));
}

void tst_configwrite::connectedButSilentLogger()
{
    WriteFixture t;
    t.logger.stopAfter = 0;
    t.edit();
    t.send();

    // With conectado still true, the missing reply raises no message and the channel stays open.
    // noReply() meets the same silence with conectado false, and there the write reports it and
    // closes the channel.
    QCOMPARE(t.fake.messages.texts(), QStringList{confirmation()});
    QVERIFY(t.w->channel(5).isOpen());
    QCOMPARE(t.fake.bus.line(1)->written, QByteArray::fromHex("be55"));
    QCOMPARE(t.st().contador, 0);
    verifyLockedAgain(t);
}

void tst_configwrite::noReply()
{
    WriteFixture t;
    t.logger.stopAfter = 0;
    t.st().conectado = false;
    t.w->Command1->setEnabled(false);
    t.edit();
    t.send();

    QCOMPARE(t.fake.messages.texts(),
             (QStringList{confirmation(), QStringLiteral("No hay equipo conectado ,Intente Reconectar ")}));
    QVERIFY(t.w->Command1->isEnabled());
    QCOMPARE(t.w->Command1->text(), QStringLiteral(" Conectar con Registrador ? "));
    QVERIFY(!t.w->channel(5).isOpen());
    verifyLockedAgain(t);
}

void tst_configwrite::handlerPutsTheButtonsBack()
{
    WriteFixture t;
    // Two bytes draw 0x96 and 0x41, the A of ABC, and leave the exchange unfinished. So the
    // buttons are put back while a byte is handled, not by the close at the end.
    t.logger.stopAfter = 2;
    t.edit();
    t.send();
    // Another operation took the buttons and the clock meanwhile.
    t.w->Timer1->stop();
    t.w->Command3->setEnabled(true);
    for (QPushButton *b : {t.w->Command2, t.w->Command13, t.w->Command43, t.w->configuracion})
        b->setEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    QCOMPARE(t.logger.answers, QByteArray::fromHex("9641"));
    QCOMPARE(t.st().contador, 2);
    QVERIFY(t.w->channel(5).isOpen());
    QVERIFY(!t.w->Command3->isEnabled());
    for (QPushButton *b : {t.w->Command2, t.w->Command13, t.w->Command43, t.w->configuracion})
        QVERIFY(b->isEnabled());
    QVERIFY(t.w->Timer1->isActive());
}

void tst_configwrite::byteWaitingAtTheCloseIsNotRead()
{
    WriteFixture t;
    // Byte 109 arrives together with byte 108, so it is already waiting when the last answer goes
    // out.
    t.logger.extraByte = true;
    t.edit();
    t.send();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);

    QCOMPARE(t.logger.answers.size(), LoggerBytes);
    QVERIFY(!t.w->channel(5).isOpen());
    // A count of 109 or an "error datos" line would show that the extra byte had been read.
    QCOMPARE(t.st().contador, LoggerBytes);
    QVERIFY(t.w->traceLines().isEmpty());
}

void tst_configwrite::sharedCounterPastTheEnd()
{
    WriteFixture t;
    t.logger.stopAfter = 50;
    t.edit();
    t.send();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QVERIFY(t.w->channel(5).isOpen());

    // The exchange's counter pushed past its last step: the next byte finds it out of range.
    t.w->session().writeUnit()->setCount({200, t.st().dato});
    // Timer and buttons are put in the wrong state by hand, because the error path must set them
    // right as well.
    t.w->Timer1->stop();
    t.w->Command3->setEnabled(true);
    t.w->Command2->setEnabled(false);
    const qsizetype writtenBefore = t.fake.bus.line(1)->written.size();
    t.fake.bus.line(1)->send(QByteArray("\x11\x11", 2));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(5).isOpen(), 10000);

    QCOMPARE(t.w->traceLines(), QStringList{QStringLiteral("error datos")});
    QCOMPARE(t.st().contador, 201);
    QCOMPARE(t.fake.bus.line(1)->written.size(), writtenBefore);
    QVERIFY(t.w->Timer1->isActive());
    QVERIFY(!t.w->Command3->isEnabled());
    QVERIFY(t.w->Command2->isEnabled());
}

void tst_configwrite::unfinishedWriteIsClosedByTheNext()
{
    WriteFixture t;
    t.logger.stopAfter = 20;
    t.edit();
    t.send();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QVERIFY(t.w->channel(5).isOpen());

    // The logger is still inside the first write and would store the new probe as an answer.
    // Rewinding it and clearing the answers makes finished() wait for 108 new ones.
    t.logger.sent = 0;
    t.logger.stopAfter = LoggerBytes;
    t.logger.answers.clear();
    t.edit();
    t.send();
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.fake.messages.texts(), (QStringList{confirmation(), confirmation()}));
    QCOMPARE(t.logger.payload(), t.st().trama);
    QCOMPARE(t.st().contador, LoggerBytes);
    QVERIFY(!t.w->channel(5).isOpen());
}

void tst_configwrite::timeCheck_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<char>("key");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("hora");

    // The PC's clock reads 12:00:00.
    QTest::newRow("14:58:45") << QStringLiteral("14:58:44") << 7 << '5' << false << QStringLiteral("14:58:45")
                              << timeValue(14, 58, 45);
    QTest::newRow("23:59:59") << QStringLiteral("13:59:59") << 0 << '2' << false << QStringLiteral("23:59:59")
                              << timeValue(23, 59, 59);
    // The 5 turns hour 24 into 25. The refused entry gives way to the PC's time, and hora becomes
    // 0.5, half a day.
    QTest::newRow("25:00:00") << QStringLiteral("24:00:00") << 1 << '5' << true << QStringLiteral("12:00:00")
                              << 0.5;
    // Position 3 holds the tens of the minutes, so the key makes 10:60:00.
    QTest::newRow("minutes 60") << QStringLiteral("10:50:00") << 3 << '6' << true
                                << QStringLiteral("12:00:00") << 0.5;
}

void tst_configwrite::timeCheck()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(char, key);
    QFETCH(bool, refused);
    QFETCH(QString, after);
    QFETCH(double, hora);

    WriteFixture t;
    t.w->MaskEdBox2->setText(before);
    // Must come after setText(), which moves the cursor itself.
    t.w->MaskEdBox2->setCursorPosition(cursor);
    t.w->Timer1->start();
    QTest::keyClick(t.w->MaskEdBox2, key);

    if (refused) {
        QCOMPARE(t.fake.messages.texts(), QStringList{QStringLiteral("Hora incorrecta (ej. 14:58:45)")});
        QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::Ok);
        QCOMPARE(t.fake.messages.shown.first().icon, MessageBoxes::Icon::None);
        // Timer1 was started before the key, so the refusal is what stopped it; an accepted time
        // leaves it running.
        QVERIFY(!t.w->Timer1->isActive());
    } else {
        QVERIFY(t.fake.messages.shown.isEmpty());
        QVERIFY(t.w->Timer1->isActive());
    }
    // The mask has to be in force in both cases, also after the refused text was replaced, so that
    // further keys are still limited to digits.
    QCOMPARE(t.w->MaskEdBox2->inputMask(), QStringLiteral("99:99:99;_"));
    QCOMPARE(t.w->MaskEdBox2->text(), after);
    QCOMPARE(t.st().hora, hora);
}

QTEST_MAIN(tst_configwrite)
#include "tst_configwrite.moc"
