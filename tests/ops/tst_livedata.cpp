// SPDX-License-Identifier: GPL-3.0-or-later
// Live data: "DATOS EN LINEA" / "PARAR" and the receive handler of channel 6, over a scripted logger line.
// opstest.h works on the channels.
#include "link/serialchannel.h"

#include "opstest.h"

#include <QMetaObject>
#include <QTest>

namespace {

// A live frame whose bytes 3..17 are the given ones; the unused bytes are zero.
QByteArray frame(const QByteArray &readings)
{
    // The readings start at byte 3, behind three zero bytes, and the padding brings each frame to
    // 31 bytes. With the 15 bytes of ExampleReadings, bytes 18 to 30 are padding. A longer
    // argument would be cut at 31 by the resize.
    QByteArray f(3, '\0');
    f += readings;
    f.resize(31, '\0');
    return f;
}

// The space in the hex text is skipped by fromHex, leaving 15 bytes for frame bytes 3 to 17. The
// words are high byte first: the last one, 00 7D, is 125 and appears as the evaporation 1.25 in
// ExampleText.
const QByteArray ExampleReadings = QByteArray::fromHex("02BC025850009601 2C000E0003007D");

// The literals break after \xBA because a hex escape takes every hex digit that follows it; a "C"
// in the same literal would become part of the escape. The bytes are Latin-1, which is why the
// window's text is compared through fromLatin1.
const QByteArray ExampleText = "[RH%]= 64%\r\n"
                               "Temp[\xBA"
                               "C]= 22.5\xBA"
                               "C\r\n"
                               "Dir Viento [\xBA]= 180\r\n"
                               "vel Viento [Km/h]= 5\r\n"
                               "Rad Solar kW/m2= .792\r\n"
                               "Presion Atm [kPa]= 100.7\r\n"
                               "Pluv [mm]= .6\r\n"
                               "Evaporacion= 1.25\r\n";

// The text is compared whole, so the space at its end counts.
const QString NotConnected = QStringLiteral("No hay equipo conectado ,Intente Reconectar ");

// The logger's side of port 1: answers the first `answered` live requests with the next frame of the list
// (the last one repeats); the others stay unanswered until the test sends.
struct LiveLogger
{
    FakeLine *line = nullptr;
    QList<QByteArray> frames;
    // The default is far above what a test reaches, so such a logger answers every request. A test
    // may change the value while the line is in use.
    int answered = 1000;
    // Requests left unanswered are counted too, so one more than `answered` means that the program
    // is waiting for a frame.
    int requests = 0;

    // The callback keeps `this`, so the object must stay at its address and outlive the traffic on
    // the line. Declare it after the OpsTest it is given, which owns the bus.
    LiveLogger(OpsTest &t, QList<QByteArray> f, int answered = 1000)
        : frames(std::move(f)), answered(answered)
    {
        line = t.fake.bus.addLine(1);
        line->onByte = [this](quint8 byte) {
            // Only 0xBE is a live request; any other byte is neither counted nor answered.
            if (byte != 0xBE)
                return;
            ++requests;
            // `this->` is needed: the bare name would mean the constructor's parameter, which is
            // gone by the time the callback runs. The index stops at the last frame: with two
            // frames, request 1 sends frame 0, and request 5 gives min(5, 2) - 1 = 1.
            if (requests <= this->answered && !frames.isEmpty())
                line->send(frames.at(qMin(requests, int(frames.size())) - 1));
        };
    }
};

QList<QByteArray> lines(const QByteArray &text)
{
    // Text that ends in CR LF leaves an empty element after the last break, so eight complete
    // lines come back as nine elements.
    QList<QByteArray> result = text.split('\n');
    for (QByteArray &l : result)
        if (l.endsWith('\r'))
            l.chop(1);
    return result;
}

} // namespace

// Each test builds its own OpsTest, connects on port 1 and clicks Command4. That click waits for
// the first frame, or for the time limit, before it returns, so its outcome can be checked
// straight away. Later frames reach the receive handler only while events are processed, which is
// what the QTRY macros do.
class tst_LiveData : public QObject
{
    Q_OBJECT
private slots:
    void exampleFrame();
    void frameLines_data();
    void frameLines();
    void startPutsLiveState();
    void framesFollowOneAnother();
    void stopDecodesOneMoreFrame();
    void stopDuringStartWait();
    void failedStart_data();
    void failedStart();
    void failedStartThenStop();
    void restartAfterStopWithoutFrame();
    void notConnected();
    void extraByteShiftsNextFrame();
    void otherLineEventsIgnored();
};

void tst_LiveData::exampleFrame()
{
    OpsTest t;
    // With one answer the second request stays open, so linea6 still holds the first frame's text
    // when it is checked.
    LiveLogger logger(t, {frame(ExampleReadings)}, 1);
    t.connectedOn(1);

    t.button("Command4")->click();

    QCOMPARE(t.st().linea6, ExampleText);
    // The text widget returns plain "\n" line ends, while linea6 keeps CR LF.
    QCOMPARE(t.w->Text60->toPlainText(),
             QString::fromLatin1(ExampleText).replace(QStringLiteral("\r\n"), "\n"));
    QVERIFY(t.fake.messages.shown.isEmpty());
    QVERIFY(t.w->traceLines().isEmpty());
}

void tst_LiveData::frameLines_data()
{
    QTest::addColumn<QByteArray>("readings");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");

    // Offsets are those of the whole frame, hence the minus 3: with(5, "FF38") replaces bytes 2
    // and 3 of the readings. As many bytes go in as come out, so the other readings keep their
    // places.
    auto with = [](int offset, const char *hex) {
        QByteArray r = ExampleReadings;
        const QByteArray bytes = QByteArray::fromHex(hex);
        r.replace(offset - 3, bytes.size(), bytes);
        return r;
    };
    // The pair is signed, in tenths, with 37.5 taken off: FF38 is -200, so -20 - 37.5 = -57.5. The
    // example's 0258 is 600, so 60 - 37.5 = 22.5.
    QTest::newRow("negative temperature") << with(5, "FF38") << 1
                                          << QByteArray("Temp[\xBA"
                                                        "C]=-57.5\xBA"
                                                        "C");
    // A high byte above 3 adds nothing here: 0400 gives 88.1, the bottom of the scale. The other
    // two expected pressures lie about 0.899 per count above it: 14 counts give 100.7 and 03FF,
    // 1023 counts, gives 1007.8.
    QTest::newRow("pressure high byte above 3")
        << with(12, "0400") << 5 << QByteArray("Presion Atm [kPa]= 88.1");
    QTest::newRow("pressure at its top") << with(12, "03FF") << 5 << QByteArray("Presion Atm [kPa]= 1007.8");
    // Each count is 2.25 degrees, so the example's 80 gives 180 and 255 gives 573.75, shown as
    // 573.8. The result is not brought back below 360.
    QTest::newRow("direction FF, no wrap") << with(7, "FF") << 2 << QByteArray("Dir Viento [\xBA]= 573.8");
    // At 0.00264 a count, 94 counts make 0.24816, which is cut to .248; the example's 300 make
    // .792. Values below one are written without a leading zero.
    QTest::newRow("radiation to three decimals")
        << with(10, "005E") << 4 << QByteArray("Rad Solar kW/m2= .248");
    QTest::newRow("evaporation .25") << with(16, "0019") << 7 << QByteArray("Evaporacion= .25");
    QTest::newRow("whole humidity") << with(3, "029E") << 0 << QByteArray("[RH%]= 60%");
}

void tst_LiveData::frameLines()
{
    QFETCH(QByteArray, readings);
    QFETCH(int, index);
    QFETCH(QByteArray, expected);

    OpsTest t;
    LiveLogger logger(t, {frame(readings)}, 1);
    t.connectedOn(1);
    t.button("Command4")->click();

    const QList<QByteArray> got = lines(t.st().linea6);
    QCOMPARE(got.size(), 9); // eight lines, each ended by CR LF
    QCOMPARE(got.at(index), expected);
    QVERIFY(t.st().linea6.endsWith("\r\n"));
}

void tst_LiveData::startPutsLiveState()
{
    OpsTest t;
    LiveLogger logger(t, {frame(ExampleReadings)}, 1);
    t.connectedOn(1);
    // These are enabled first so that finding them disabled below is the work of the start and not
    // of the initial state.
    for (const char *name : {"Command33", "Command43", "Command2", "Command3"})
        t.button(name)->setEnabled(true);

    t.button("Command4")->click();

    QVERIFY(t.st().linea);
    QVERIFY(t.st().conectado);
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("PARAR"));
    QVERIFY(t.button("Command4")->isEnabled());
    QVERIFY(!t.w->Text60->isHidden());
    for (const char *name : {"Command33", "Command43", "Command13", "Command2", "Command3", "configuracion"})
        QVERIFY2(!t.button(name)->isEnabled(), name);
    // No wake step before live data: the request goes out at once, and the next one follows the frame.
    QVERIFY(t.fake.clock.settles.isEmpty());
    // The first request comes from the click, the second from the handling of the frame that
    // answered it.
    QCOMPARE(logger.line->written, QByteArray("\xBE\xBE"));
    QVERIFY(t.w->channel(6).isOpen());
    QCOMPARE(t.w->channel(6).port(), qint16(1));
}

void tst_LiveData::framesFollowOneAnother()
{
    OpsTest t;
    QByteArray second = ExampleReadings;
    // One more in the high byte is 256 counts, or 25.6 degrees, which takes 22.5 to the 48.1
    // expected below.
    second[2] = char(0x03); // temperature pair 03 58
    LiveLogger logger(t, {frame(ExampleReadings), frame(second)});
    t.connectedOn(1);

    t.button("Command4")->click();
    QCOMPARE(t.st().linea6, ExampleText);

    // Every frame asks for the next one at once, with no timer in between.
    QTRY_VERIFY_WITH_TIMEOUT(logger.requests >= 5, 2000);
    QCOMPARE(lines(t.st().linea6).at(1), QByteArray("Temp[\xBA"
                                                    "C]= 48.1\xBA"
                                                    "C"));
    QCOMPARE(t.w->Text60->toPlainText().split('\n').at(1), QStringLiteral("Temp[ºC]= 48.1ºC"));
    // The line has seen nothing but requests: as many bytes as were counted, each of them 0xBE.
    QCOMPARE(logger.line->written, QByteArray(logger.requests, char(0xBE)));
    QVERIFY(t.fake.messages.shown.isEmpty());
}

void tst_LiveData::stopDecodesOneMoreFrame()
{
    OpsTest t;
    LiveLogger logger(t, {frame(ExampleReadings)}, 1);
    t.connectedOn(1);
    t.button("Command4")->click();
    // The second request is already out when the stop is clicked, and its frame is what the rest
    // of the test is about.
    QCOMPARE(logger.requests, 2);

    t.button("Command4")->click();

    QVERIFY(!t.st().linea);
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QVERIFY(t.w->Text60->isHidden());
    for (const char *name : {"Command43", "Command13", "Command2", "configuracion"})
        QVERIFY2(t.button(name)->isEnabled(), name);
    // Only their own operations enable these two again.
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
    // The frame already asked for is still to come.
    QVERIFY(t.w->channel(6).isOpen());

    QByteArray last = ExampleReadings;
    last[0] = char(0x03); // humidity pair 03 BC
    // Three bytes more than a frame are sent in one go, so that something is left over when the
    // handler has read its 31.
    logger.line->send(frame(last) + QByteArray(3, '\x11'));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(6).isOpen(), 2000);

    QCOMPARE(lines(t.st().linea6).at(0), QByteArray("[RH%]= 97%"));
    // The bytes past the frame are dropped with the close.
    QCOMPARE(t.w->traceLines(), QStringList{QStringLiteral("falta")});
    // The frame is still decoded into linea6, but with live mode off it no longer reaches the
    // window, and no third request follows.
    QVERIFY(t.w->Text60->toPlainText().isEmpty());
    QCOMPARE(logger.line->written, QByteArray("\xBE\xBE"));
    QVERIFY(!logger.line->isOpen());
    QVERIFY(t.fake.messages.shown.isEmpty());
}

void tst_LiveData::stopDuringStartWait()
{
    OpsTest t;
    t.connectedOn(1);
    FakeLine *line = t.fake.bus.addLine(1);
    int requests = 0;
    line->onByte = [&](quint8 byte) {
        // The count goes up only for a request, because || stops at the first true operand. Only
        // the first request queues the click and gets a frame.
        if (byte != 0xBE || ++requests > 1)
            return;
        // The operator presses "PARAR" while the start waits; the frame comes after the click.
        QMetaObject::invokeMethod(
            t.w.get(), [&] { t.button("Command4")->click(); }, Qt::QueuedConnection);
        line->send(frame(ExampleReadings));
    };

    t.button("Command4")->click();

    QVERIFY(!t.st().linea);
    QVERIFY(t.st().conectado);
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QCOMPARE(t.st().linea6, ExampleText);
    QVERIFY(t.w->Text60->toPlainText().isEmpty());
    QVERIFY(!t.w->channel(6).isOpen());
    // One request in all: the frame was decoded after the stop, so the start finished without
    // asking for another.
    QCOMPARE(line->written, QByteArray("\xBE"));
    QVERIFY(t.fake.messages.shown.isEmpty());
}

void tst_LiveData::failedStart_data()
{
    QTest::addColumn<QString>("openError");
    QTest::addColumn<QByteArray>("written");

    // An empty openError lets the port open, so the request goes out and nobody answers. In the
    // other row the open fails and not a byte is written, yet both must end the same way.
    QTest::newRow("silent logger") << QString() << QByteArray("\xBE");
    QTest::newRow("port cannot be opened") << QStringLiteral("Permiso denegado") << QByteArray();
}

void tst_LiveData::failedStart()
{
    QFETCH(QString, openError);
    QFETCH(QByteArray, written);

    OpsTest t;
    FakeLine *line = t.fake.bus.addLine(1);
    line->openError = openError;
    t.connectedOn(1);
    // Disabled beforehand, so that its being enabled afterwards is due to the failed start.
    t.button("Command1")->setEnabled(false);

    t.button("Command4")->click();

    QCOMPARE(t.fake.messages.texts(), QStringList{NotConnected});
    QCOMPARE(t.fake.messages.shown.at(0).buttons, MessageBoxes::Buttons::Ok);
    QCOMPARE(t.fake.messages.shown.at(0).icon, MessageBoxes::Icon::None);
    // The whole two seconds were waited.
    QVERIFY(t.fake.clock.mono >= 2000);
    QCOMPARE(line->written, written);
    QVERIFY(!t.w->channel(6).isOpen());
    QVERIFY(!t.st().conectado);
    QVERIFY(t.button("Command1")->isEnabled());
    QCOMPARE(t.button("Command1")->text(), QStringLiteral(" Conectar con Registrador ? "));
    // Live mode stays on in the window until "PARAR".
    QVERIFY(t.st().linea);
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("PARAR"));
    QVERIFY(!t.w->Text60->isHidden());
    QVERIFY(!t.button("Command13")->isEnabled());
}

void tst_LiveData::failedStartThenStop()
{
    OpsTest t;
    // The line has no onByte handler, so it opens and takes the request but never replies.
    t.fake.bus.addLine(1);
    t.connectedOn(1);
    t.button("Command4")->click();
    QCOMPARE(t.fake.messages.shown.size(), 1);

    // linea is still on after the failed start, so this click stops rather than starts and brings
    // no second message.
    t.button("Command4")->click();

    QVERIFY(!t.st().linea);
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QVERIFY(t.w->Text60->isHidden());
    QVERIFY(t.button("Command13")->isEnabled());
    QVERIFY(t.button("configuracion")->isEnabled());
    QCOMPARE(t.fake.messages.shown.size(), 1);

    // conectado stayed False: the next start is refused until the logger is connected again.
    t.button("Command4")->click();
    QCOMPARE(t.fake.messages.shown.size(), 2);
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
}

void tst_LiveData::restartAfterStopWithoutFrame()
{
    OpsTest t;
    // The first request is answered; the one sent after that frame never is.
    LiveLogger logger(t, {frame(ExampleReadings)}, 1);
    t.connectedOn(1);
    t.button("Command4")->click();
    t.button("Command4")->click();
    QVERIFY(t.w->channel(6).isOpen());

    // Started again, the channel opens afresh instead of failing on the one still open.
    logger.answered = 3;
    t.button("Command4")->click();

    QCOMPARE(logger.line->openCount, 2);
    QVERIFY(t.st().linea);
    QVERIFY(t.st().conectado);
    QCOMPARE(t.st().linea6, ExampleText);
    QVERIFY(t.fake.messages.shown.isEmpty());
    for (const QString &line : t.w->traceLines())
        QVERIFY2(!line.contains(QStringLiteral("abierto")), qPrintable(line));
}

void tst_LiveData::notConnected()
{
    OpsTest t;
    LiveLogger logger(t, {frame(ExampleReadings)});
    t.connectedOn(1);
    // Cleared after connectedOn so that only the flag is missing: the logger would answer. The
    // start must be refused before the port is touched, and unlike after a failed start, live mode
    // stays off.
    t.st().conectado = false;
    t.button("Command1")->setEnabled(false);

    t.button("Command4")->click();

    QCOMPARE(t.fake.messages.texts(), QStringList{NotConnected});
    QVERIFY(t.button("Command1")->isEnabled());
    QCOMPARE(t.button("Command1")->text(), QStringLiteral(" Conectar con Registrador ? "));
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QVERIFY(!t.st().linea);
    QVERIFY(logger.line->written.isEmpty());
    QVERIFY(!t.w->channel(6).isOpen());
    QVERIFY(t.button("Command13")->isEnabled());
    QVERIFY(t.button("configuracion")->isEnabled());
}

void tst_LiveData::extraByteShiftsNextFrame()
{
    OpsTest t;
    // The second frame carries the example readings one byte early, so that read one byte off they give the
    // example text.
    QByteArray second = frame(ExampleReadings).mid(1) + QByteArray(1, '\0');
    LiveLogger logger(t, {frame(QByteArray(15, '\0')) + QByteArray(1, '\x5A'), second}, 2);
    t.connectedOn(1);

    t.button("Command4")->click();
    QCOMPARE(t.w->traceLines(), QStringList{QStringLiteral("falta")});
    // 32 bytes came and 31 were read; the 0x5A waits in the channel and becomes byte 0 of the next
    // frame.
    QCOMPARE(t.w->channel(6).bytesWaiting(), qint16(1));

    QTRY_COMPARE_WITH_TIMEOUT(logger.requests, 3, 2000);
    QCOMPARE(t.st().linea6, ExampleText);
    // The last byte of the second frame is left over in its turn.
    QCOMPARE(t.w->traceLines(), (QStringList{QStringLiteral("falta"), QStringLiteral("falta")}));
    QCOMPARE(t.w->channel(6).bytesWaiting(), qint16(1));
    QVERIFY(t.st().linea);
}

void tst_LiveData::otherLineEventsIgnored()
{
    OpsTest t;
    LiveLogger logger(t, {frame(ExampleReadings)}, 1);
    t.connectedOn(1);
    t.button("Command4")->click();
    const QByteArray before = t.st().linea6;

    logger.line->sendLineEvent(3);
    // Gives a queued event the chance to reach the handler; without this the checks could pass
    // before anything was delivered.
    QCoreApplication::processEvents();

    QCOMPARE(t.st().linea6, before);
    QCOMPARE(logger.line->written, QByteArray("\xBE\xBE"));
    QVERIFY(t.w->channel(6).isOpen());
}

// The test class is declared in this source, so its moc output has to be included after it.
QTEST_MAIN(tst_LiveData)
#include "tst_livedata.moc"
