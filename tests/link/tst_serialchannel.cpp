// SPDX-License-Identifier: GPL-3.0-or-later
#include "apptest.h"
#include "link/serialchannel.h"
#include "session/waits.h"
#include "ops/discovery.h"

#include <QTest>

// The serial channel over a scripted line: when its handler is called, what close keeps and drops, why an
// open fails; the channel-1 handler's table; the reply wait's limit, also across midnight; the wake step.
class TestSerialChannel : public QObject
{
    Q_OBJECT
private slots:
    void notificationRule_data();
    void notificationRule();
    void handlerThatClosesEndsTheDelivery();
    void closeSendsWrittenBytesAndDropsWaitingOnes();
    void readAndFlush();
    void configureAndSettings();
    void noChangeWhileOpen();
    void openFailures_data();
    void openFailures();
    void lineEventsReachTheHandler();
    void unpluggedDeviceClosesTheChannel();
    void closedDeviceOutlivesItsOwnSignal_data();
    void closedDeviceOutlivesItsOwnSignal();
    void channelOneAnswer_data();
    void channelOneAnswer();
    void channelOneLineEvents_data();
    void channelOneLineEvents();
    void replyWaitEndsOnItsCondition();
    void replyWaitNeverLongerThanItsLimit_data();
    void replyWaitNeverLongerThanItsLimit();
    void replyWaitAcrossMidnight();
    void settleWaitHoldsNotificationsBack();
    void wakeStepDropsTheAnswer();
    void wakeStepOnAPortThatCannotOpen();
};

namespace {

// One channel on line 1 of a fake bus, with a handler that records each call and reads what the test says.
struct ChannelFixture
{
    // The order of these members matters: the line and the channel are initialised from the bus,
    // so it has to be declared before them.
    FakeSerialBus bus;
    FakeLine *line = bus.addLine(1);
    SerialChannel channel{1, bus, bus};
    QStringList traced;
    QList<qint16> events;
    // The byte count at the start of each call, before the handler reads, so it shows what
    // triggered the call and not what was left after it.
    QList<qint16> waitingAtCall;
    int readPerCall = -1; // -1: everything waiting

    ChannelFixture()
    {
        channel.setTrace([this](const QString &text) { traced.append(text); });
        channel.setReceiveHandler([this] {
            events.append(channel.lastEvent());
            waitingAtCall.append(channel.bytesWaiting());
            // Line events come through the same handler but bring no data, so they are recorded
            // and nothing is read for them.
            if (channel.lastEvent() != SerialChannel::ReceiveEvent)
                return;
            // The count is fixed before the loop, because bytesWaiting() shrinks with each byte
            // read and a loop bounded by it would stop half-way.
            const int take = readPerCall < 0 ? channel.bytesWaiting() : readPerCall;
            for (int i = 0; i < take; ++i)
                channel.readByte();
        });
        channel.setPort(1);
    }
};

// The time passes in small steps at each pass of event processing, as on a host where events keep arriving.
class SteppingClock : public ManualClock
{
public:
    // The most that one pass moves the clock. A wait that asks for less gets just what it asks
    // for, so with a step of 300 a 1000 ms wait advances 300, 300, 300 and 100.
    int step = 100;
    int passes = 0;
    bool queryWallClock = false;

    void processEventsFor(int ms) override
    {
        QCoreApplication::processEvents();
        ++passes;
        // A wait that does not end by its limit would spin here for ever; jump far ahead so that it ends and
        // fails.
        advance(passes > 100 ? 12 * 3600 * 1000 : qMin(ms, step));
    }
};

} // namespace

// Each row gives the threshold, the bytes sent in each chunk, how many the handler takes per call
// (-1 for all), the count waiting at each expected call, and what is left at the end.
void TestSerialChannel::notificationRule_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<int>("readPerCall");
    QTest::addColumn<QList<qint16>>("waitingAtCalls");
    QTest::addColumn<int>("left");

    using W = QList<qint16>;
    QTest::newRow("below threshold") << 21 << QList<int>{20} << -1 << W{} << 20;
    QTest::newRow("exactly the threshold") << 21 << QList<int>{21} << -1 << W{21} << 0;
    // Ten bytes raise nothing; eleven more make 21, and the one call sees them all.
    QTest::newRow("fragments reach it") << 21 << QList<int>{10, 11} << -1 << W{21} << 0;
    QTest::newRow("two blocks at once") << 64 << QList<int>{128} << 64 << W{128, 64} << 0;
    // 130 waiting, 64 taken, leaves 66, which still reaches the threshold and brings a second
    // call. That leaves 2, below 64, and the delivery stops.
    QTest::newRow("two blocks and a bit") << 64 << QList<int>{130} << 64 << W{130, 66} << 2;
    QTest::newRow("byte by byte") << 1 << QList<int>{3} << 1 << W{3, 2, 1} << 0;
    // A call that takes nothing is not repeated for the same bytes, or the delivery would never
    // end. In the next row one more byte brings a new call, with 6 waiting.
    QTest::newRow("handler takes nothing") << 1 << QList<int>{5} << 0 << W{5} << 5;
    QTest::newRow("takes nothing, more bytes arrive") << 1 << QList<int>{5, 1} << 0 << W{5, 6} << 6;
    // 40 bytes give one call that takes 31 and leaves 9; the 22 that follow make 31 again, and the
    // second call empties the buffer.
    QTest::newRow("live frames of 31") << 31 << QList<int>{40, 22} << 31 << W{40, 31} << 0;
}

void TestSerialChannel::notificationRule()
{
    QFETCH(int, threshold);
    QFETCH(QList<int>, chunks);
    QFETCH(int, readPerCall);
    QFETCH(QList<qint16>, waitingAtCalls);
    QFETCH(int, left);

    ChannelFixture f;
    f.readPerCall = readPerCall;
    f.channel.configure(qint16(threshold));
    QVERIFY(f.channel.open());
    for (int size : chunks) {
        f.line->send(QByteArray(size, '\x42'));
        // Events are processed after each chunk so that each is delivered by itself; sent
        // together, the chunks could arrive as one and the expected counts would not hold.
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.waitingAtCall, waitingAtCalls);
    for (qint16 event : std::as_const(f.events))
        QCOMPARE(event, SerialChannel::ReceiveEvent);
    QCOMPARE(int(f.channel.bytesWaiting()), left);
}

void TestSerialChannel::handlerThatClosesEndsTheDelivery()
{
    ChannelFixture f;
    f.channel.configure(1);
    QVERIFY(f.channel.open());
    int calls = 0;
    // Replaces the fixture's handler. It reads one of five bytes, so with a threshold of 1 the
    // four left over would bring another call if closing did not end the delivery.
    f.channel.setReceiveHandler([&] {
        ++calls;
        f.channel.readByte();
        f.channel.close();
    });
    f.line->send(QByteArray(5, '\x01'));
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
    QVERIFY(!f.channel.isOpen());
    QCOMPARE(f.channel.bytesWaiting(), qint16(0));
}

void TestSerialChannel::closeSendsWrittenBytesAndDropsWaitingOnes()
{
    ChannelFixture f;
    f.channel.configure(21);
    QVERIFY(f.channel.open());
    f.line->send(QByteArray(10, '\x07'));
    QCoreApplication::processEvents();
    QCOMPARE(f.channel.bytesWaiting(), qint16(10));
    // Announced but not yet delivered when the channel closes.
    f.line->send(QByteArray(31, '\x08'));

    // The length is passed explicitly, so the bytes go out as raw data and not as a string that
    // ends at a zero.
    QVERIFY(f.channel.write(QByteArray("\x55\xAA", 2)));
    QVERIFY(f.channel.writeByte(0x33));
    f.channel.close();
    // Checked after the close: bytes accepted by write() must have reached the line by then, in
    // the order written.
    QCOMPARE(f.line->written, QByteArray("\x55\xAA\x33", 3));
    QVERIFY(!f.channel.isOpen());
    QVERIFY(!f.line->isOpen());
    QCOMPARE(f.channel.bytesWaiting(), qint16(0));
    // Gives a notification still queued from before the close its chance to run; the handler must
    // not see it.
    QCoreApplication::processEvents();
    QVERIFY(f.events.isEmpty());

    // Nothing of the earlier connection reaches the next one.
    QVERIFY(f.channel.open());
    QCoreApplication::processEvents();
    QCOMPARE(f.channel.bytesWaiting(), qint16(0));
    QVERIFY(f.events.isEmpty());
    QCOMPARE(f.line->openCount, 2);

    // Closing a closed channel is harmless; writing on it fails.
    f.channel.close();
    f.channel.close();
    QVERIFY(!f.channel.writeByte(0x55));
    QCOMPARE(f.line->written.size(), 3);
}

void TestSerialChannel::readAndFlush()
{
    ChannelFixture f;
    // A threshold of 100 is never reached here, so the handler stays out of the way and the test
    // reads the bytes itself.
    f.channel.configure(100);
    QVERIFY(f.channel.open());
    f.line->send(QByteArray("\x00\xFF\x80\x0A\x0D", 5));
    QCoreApplication::processEvents();
    QCOMPARE(f.channel.bytesWaiting(), qint16(5));
    // Raw bytes, oldest first, no translation.
    QCOMPARE(f.channel.readByte(), quint8(0x00));
    QCOMPARE(f.channel.readByte(), quint8(0xFF));
    QCOMPARE(f.channel.bytesWaiting(), qint16(3));
    f.channel.flushInput();
    QCOMPARE(f.channel.bytesWaiting(), qint16(0));
    // Reading an empty channel gives 0, the same as a real zero byte like the first one above.
    // Code that must tell them apart has to ask bytesWaiting() first.
    QCOMPARE(f.channel.readByte(), quint8(0));
    f.line->send(QByteArray("\x21", 1));
    QCoreApplication::processEvents();
    QCOMPARE(f.channel.readByte(), quint8(0x21));
    QVERIFY(f.events.isEmpty());
}

void TestSerialChannel::configureAndSettings()
{
    ChannelFixture f;
    QCOMPARE(f.channel.objectName(), QStringLiteral("MSComm1"));
    QCOMPARE(f.channel.settings(), QStringLiteral("19200,n,8,1"));
    f.channel.configure(21);
    QCOMPARE(f.channel.receiveThreshold(), qint16(21));
    f.channel.setPort(7);
    QCOMPARE(f.channel.port(), qint16(7));
    f.channel.setPort(1);
    QVERIFY(f.channel.open());
    // The threshold can be changed while the channel is open, which configure() refuses.
    f.channel.setReceiveThreshold(64);
    QCOMPARE(f.channel.receiveThreshold(), qint16(64));
    // Thirty bytes tell the two thresholds apart: at 21 the handler would have been called and
    // would have drained them, at 64 they stay waiting.
    f.line->send(QByteArray(30, 'x'));
    QCoreApplication::processEvents();
    QCOMPARE(f.channel.bytesWaiting(), qint16(30));
    f.channel.close();
    f.channel.configure(1);
    QCOMPARE(f.channel.bytesWaiting(), qint16(0));
    // A second open of an open channel fails and leaves it open.
    QVERIFY(f.channel.open());
    QVERIFY(!f.channel.open());
    QVERIFY(f.channel.isOpen());
}

void TestSerialChannel::noChangeWhileOpen()
{
    ChannelFixture f;
    FakeLine *other = f.bus.addLine(2);
    QVERIFY(f.channel.configure(1));
    QVERIFY(f.channel.open());
    // The handler must leave the bytes alone, so that the checks below can show that the refused
    // calls did not drop them.
    f.readPerCall = 0;
    f.line->send(QByteArray(3, 'x'));
    QCoreApplication::processEvents();

    QVERIFY(!f.channel.setPort(2));
    QVERIFY(!f.channel.configure(21));
    QCOMPARE(f.channel.errorString(), QStringLiteral("el puerto está abierto"));
    // Still on port 1, with its threshold and the bytes it holds.
    QCOMPARE(f.channel.port(), qint16(1));
    QCOMPARE(f.channel.receiveThreshold(), qint16(1));
    QCOMPARE(f.channel.bytesWaiting(), qint16(3));
    QVERIFY(f.line->isOpen());
    QVERIFY(!other->isOpen());

    f.channel.close();
    // The same two calls succeed once the channel is closed, and the next open goes to the new
    // port's device.
    QVERIFY(f.channel.setPort(2));
    QVERIFY(f.channel.configure(21));
    QVERIFY(f.channel.open());
    QVERIFY(other->isOpen());
}

void TestSerialChannel::openFailures_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("openError");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<QString>("traceHas");

    QTest::newRow("no device for the port")
        << 5 << "" << false << "COM 5: no hay dispositivo para el puerto 5";
    // Once a device is found for the port, the trace line names its path after the port number;
    // without a device there is just the number.
    QTest::newRow("permission denied")
        << 1 << "Permiso denegado" << false << "COM 1 (/dev/fake1): Permiso denegado";
    QTest::newRow("in use") << 1 << "" << true << "COM 1 (/dev/fake1): ocupado";
}

void TestSerialChannel::openFailures()
{
    QFETCH(int, port);
    QFETCH(QString, openError);
    QFETCH(bool, heldElsewhere);
    QFETCH(QString, traceHas);

    ChannelFixture f;
    f.line->openError = openError;
    // A second device object from the same bus stands for another holder of the port. It has to
    // live until the channel has tried to open, so it is declared outside the condition.
    auto other = f.bus.create();
    if (heldElsewhere)
        QVERIFY(other->open(f.line->path(), nullptr));
    f.channel.setPort(qint16(port));
    QVERIFY(!f.channel.open());
    QVERIFY(!f.channel.isOpen());
    QVERIFY(!f.channel.errorString().isEmpty());
    QCOMPARE(f.traced, QStringList{traceHas});
    // A failed open must leave the channel unable to write, so the line sees no byte.
    QVERIFY(!f.channel.writeByte(0xBE));
    QVERIFY(f.line->written.isEmpty());
}

void TestSerialChannel::lineEventsReachTheHandler()
{
    ChannelFixture f;
    f.channel.configure(21);
    // The channel is still closed, so this event must be lost and not kept for the open that
    // follows.
    f.line->sendLineEvent(1004);
    QCoreApplication::processEvents();
    QVERIFY(f.events.isEmpty());

    QVERIFY(f.channel.open());
    f.line->sendLineEvent(1004);
    f.line->sendLineEvent(4);
    QCoreApplication::processEvents();
    // Line events are delivered one by one and in order, whatever the receive threshold: 21 is set
    // here and not a single byte has arrived.
    QCOMPARE(f.events, (QList<qint16>{1004, 4}));
    QCOMPARE(f.channel.lastEvent(), qint16(4));

    // Sent but not yet processed when the channel closes, so the handler is not called for it and
    // the count stays at 2.
    f.line->sendLineEvent(1001);
    f.channel.close();
    QCoreApplication::processEvents();
    QCOMPARE(f.events.size(), 2);
}

void TestSerialChannel::unpluggedDeviceClosesTheChannel()
{
    ChannelFixture f;
    QVERIFY(f.channel.open());
    f.line->unplug(QStringLiteral("dispositivo desconectado"));
    QCoreApplication::processEvents();
    QVERIFY(!f.channel.isOpen());
    QCOMPARE(f.traced, QStringList{QStringLiteral("COM 1: dispositivo desconectado")});
    // Losing the device goes to the trace and closes the channel; the receive handler is not told,
    // so a user of the channel has to check isOpen().
    QVERIFY(f.events.isEmpty());
}

void TestSerialChannel::closedDeviceOutlivesItsOwnSignal_data()
{
    QTest::addColumn<QString>("signal");
    QTest::newRow("receive handler closes") << QStringLiteral("readyRead");
    QTest::newRow("line-event handler closes") << QStringLiteral("lineEvent");
    QTest::newRow("unplugged") << QStringLiteral("failed");
}

void TestSerialChannel::closedDeviceOutlivesItsOwnSignal()
{
    QFETCH(QString, signal);
    ChannelFixture f;
    QVERIFY(f.channel.open());
    // The close happens while the device is still emitting its signal. Deleting the device there
    // would return into a destroyed object, so the deletion has to wait. In the "failed" row the
    // channel closes by itself, without this handler.
    f.channel.setReceiveHandler([&] { f.channel.close(); });
    if (signal == QLatin1String("readyRead"))
        f.line->send(QByteArray(3, '\x01'));
    else if (signal == QLatin1String("lineEvent"))
        f.line->sendLineEvent(1004);
    else
        f.line->unplug();
    QCoreApplication::processEvents();

    QVERIFY(!f.channel.isOpen());
    QVERIFY(!f.line->isOpen());
    QCOMPARE(f.line->devicesDestroyedInOwnSignal, 0);
    // Released once the signal is over, not kept for the channel's lifetime.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // deleteLater() acts when its DeferredDelete event is handled. After that event is sent, no
    // device may remain as a child of the channel, or each reopening would add one more.
    QVERIFY(f.channel.findChildren<SerialDevice *>().isEmpty());
    // The port is free again at once.
    QVERIFY(f.channel.open());
}

void TestSerialChannel::channelOneAnswer_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("conectadoBefore");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("trace");

    QTest::newRow("31 bytes") << 31 << false << true << QStringList{QStringLiteral(" 31")};
    QTest::newRow("21 bytes") << 21 << false << true << QStringList{QStringLiteral(" 21")};
    // One byte under the limit takes the other branch: the count is traced first, then a second
    // line, and the channel stays open.
    QTest::newRow("20 bytes") << 20 << false << false
                              << QStringList{QStringLiteral(" 20"), QStringLiteral("otro valor eventos")};
    // A short answer does not clear the flag either: it starts true and must still be true at the
    // end.
    QTest::newRow("20 bytes leave conectado as it was")
        << 20 << true << false << QStringList{QStringLiteral(" 20"), QStringLiteral("otro valor eventos")};
    QTest::newRow("1 byte") << 1 << false << false
                            << QStringList{QStringLiteral(" 1"), QStringLiteral("otro valor eventos")};
}

void TestSerialChannel::channelOneAnswer()
{
    QFETCH(int, length);
    QFETCH(bool, conectadoBefore);
    QFETCH(bool, answered);
    QFETCH(QStringList, trace);

    AppTest t;
    FakeLine *line = t.fake.bus.addLine(1);
    t.connectedOn(1);
    t.st().conectado = conectadoBefore;
    SerialChannel &ch1 = t.w->channel(1);
    // Below the threshold of 21 the channel raises no notification: the handler is run as the line would run
    // it.
    ch1.setReceiveThreshold(1);
    QVERIFY(ch1.open());
    line->send(QByteArray(length, '\x5A'));
    QCoreApplication::processEvents();

    QCOMPARE(t.w->traceLines(), trace);
    QCOMPARE(t.st().conectado, answered || conectadoBefore);
    // Recognised by its length alone: the bytes are never read, the channel is closed with them.
    QCOMPARE(ch1.isOpen(), !answered);
    // Holds for both outcomes: after a short answer the channel is still open, yet nothing is left
    // waiting in it.
    QCOMPARE(ch1.bytesWaiting(), qint16(0));
    QVERIFY(line->pendingToProgram().isEmpty());
    QVERIFY(line->written.isEmpty());
}

void TestSerialChannel::channelOneLineEvents_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // An empty text means that the code adds no line to the trace, not that it adds an empty one.
    QTest::newRow("1 transmit drained") << 1 << "";
    QTest::newRow("3") << 3 << "cambio en CTS";
    QTest::newRow("4") << 4 << "Detectado cambio en DSR";
    QTest::newRow("5") << 5 << "Detectado cambio en CD";
    QTest::newRow("6") << 6 << "El teléfono está sonando";
    QTest::newRow("7") << 7 << "Detectado el final del archivo";
    QTest::newRow("1001") << 1001 << "Parada recibida";
    QTest::newRow("1002") << 1002 << "Soprepasado el tiempo de espera de CTS";
    QTest::newRow("1003") << 1003 << "Sobrepasado el tiempo de espera de DSR";
    QTest::newRow("1004") << 1004 << "Error de marco";
    // 1005 lies between known codes but has no text of its own, so it gets the same fallback as 0
    // and 1012 outside the range.
    QTest::newRow("1005 unknown") << 1005 << "Error o evento desconocido";
    QTest::newRow("1006") << 1006 << "Error de sobrecarga";
    QTest::newRow("1007") << 1007 << "Sobrepasado el tiempo de espera de detección de portadora";
    QTest::newRow("1008") << 1008 << "Desbordamiento en el búfer de recepción";
    QTest::newRow("1009") << 1009 << "Error de paridad";
    QTest::newRow("1010") << 1010 << "Búfer de transmisión lleno";
    QTest::newRow("1011") << 1011 << "Error recibiendo DCB";
    QTest::newRow("0 unknown") << 0 << "Error o evento desconocido";
    QTest::newRow("1012 unknown") << 1012 << "Error o evento desconocido";
}

void TestSerialChannel::channelOneLineEvents()
{
    QFETCH(int, code);
    QFETCH(QString, text);

    AppTest t;
    FakeLine *line = t.fake.bus.addLine(3);
    t.connectedOn(3);
    // Cleared after connectedOn(), so that a handler which set the flag on a line event would show
    // up below.
    t.st().conectado = false;
    QVERIFY(t.w->channel(1).open());
    line->sendLineEvent(code);
    QCoreApplication::processEvents();

    QCOMPARE(t.w->traceLines(), text.isEmpty() ? QStringList() : QStringList{text});
    // Only the trace: no box, no change of the flag, the channel stays open.
    QVERIFY(!t.st().conectado);
    QVERIFY(t.fake.messages.shown.isEmpty());
    QVERIFY(t.w->channel(1).isOpen());
    QVERIFY(line->written.isEmpty());
}

void TestSerialChannel::replyWaitEndsOnItsCondition()
{
    SteppingClock clock;
    bool replied = false;
    int asked = 0;
    // The reply lands at the third pass of event processing.
    QObject context;
    // Each inner call is queued when the one around it runs, which puts the reply three passes
    // away. The calls belong to context, which is destroyed before the variables they write to, so
    // none can run too late.
    auto post = [&] {
        QMetaObject::invokeMethod(
            &context,
            [&] {
                QMetaObject::invokeMethod(
                    &context,
                    [&] {
                        QMetaObject::invokeMethod(
                            &context, [&] { replied = true; }, Qt::QueuedConnection);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    };
    post();
    replyWait(clock, 1, [&] {
        ++asked;
        return replied;
    });
    QVERIFY(replied);
    QCOMPARE(clock.passes, 3);
    // The condition is asked once in each pass, after its events: false, false, true. Three passes
    // of 100 ms make the 300 ms checked next.
    QCOMPARE(asked, 3);
    QCOMPARE(clock.mono, 300);

    // A condition that already holds ends the wait after one pass of events.
    SteppingClock quick;
    replyWait(quick, 2, [] { return true; });
    QCOMPARE(quick.passes, 1);
}

void TestSerialChannel::replyWaitNeverLongerThanItsLimit_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("step");

    QTest::newRow("1 s in steps of 100 ms") << 1 << 100;
    QTest::newRow("1 s in steps of 300 ms") << 1 << 300;
    QTest::newRow("2 s in steps of 700 ms") << 2 << 700;
    // The step is larger than the limit, so the single pass must ask for no more than 2000 ms;
    // asking for more would overshoot the limit.
    QTest::newRow("2 s at once") << 2 << 5000;
}

void TestSerialChannel::replyWaitNeverLongerThanItsLimit()
{
    QFETCH(int, seconds);
    QFETCH(int, step);

    SteppingClock clock;
    clock.step = step;
    replyWait(clock, seconds, [] { return false; });
    QCOMPARE(clock.mono, qint64(seconds) * 1000);
    // Division rounded up: 1000 ms in steps of 300 gives (1000 + 299) / 300 = 4 passes, and 2000
    // ms in steps of 700 gives 3, of 700, 700 and 600.
    QCOMPARE(clock.passes, (seconds * 1000 + step - 1) / step);
    QVERIFY(clock.settles.isEmpty());
}

void TestSerialChannel::replyWaitAcrossMidnight()
{
    SteppingClock clock;
    clock.tod = QTime(23, 59, 59, 500);
    clock.date = QDate(2016, 12, 31);
    // The monotonic time runs on while the time of day falls back to zero. A wait that compared
    // times of day would see a negative interval and miss its limit.
    clock.mono = 86'000'000;
    replyWait(clock, 1, [] { return false; });
    // One second in steps of 100 ms, the same as on any other day.
    QCOMPARE(clock.passes, 10);
    QCOMPARE(clock.tod, QTime(0, 0, 0, 500));
    QCOMPARE(clock.date, QDate(2017, 1, 1));
}

void TestSerialChannel::settleWaitHoldsNotificationsBack()
{
    ChannelFixture f;
    ManualClock clock;
    f.channel.configure(1);
    QVERIFY(f.channel.open());
    f.line->send(QByteArray(3, 'a'));
    settleWait(clock, 2);
    // The bytes were sent before the wait, and yet no call came during it: settleWait() lets the
    // time pass without processing events.
    QVERIFY(f.events.isEmpty());
    QCOMPARE(clock.settles, QList<int>{2000});
    QCOMPARE(clock.mono, 2000);
    QCoreApplication::processEvents();
    // The first processing of events afterwards delivers all three bytes in a single call, since
    // the handler takes everything that waits.
    QCOMPARE(f.events.size(), 1);
}

void TestSerialChannel::wakeStepDropsTheAnswer()
{
    AppTest t;
    FakeLine *line = t.probeAnswering(4);
    t.connectedOn(4);
    // Starts false, because a handler run on the logger's answer would set it to true and so give
    // itself away.
    t.st().conectado = false;
    SerialChannel &ch1 = t.w->channel(1);

    wakeStep(ch1, 4, t.fake.clock);
    QCOMPARE(line->written, QByteArray(1, char(0xBE)));
    // The hold is the full 2 seconds although the answer comes at once: the step waits for the
    // time to pass, not for the reply.
    QCOMPARE(t.fake.clock.settles, QList<int>{2000});
    QVERIFY(!ch1.isOpen());
    QVERIFY(!line->isOpen());
    QCOMPARE(ch1.port(), qint16(4));

    // The answer must not arrive late either. If it did, the handler would leave its byte count in
    // the trace and set the flag.
    QCoreApplication::processEvents();
    QVERIFY(!t.st().conectado);
    QVERIFY(t.w->traceLines().isEmpty());

    // The next channel on the port finds nothing of that answer.
    SerialChannel &ch2 = t.w->channel(2);
    ch2.setPort(4);
    QVERIFY(ch2.open());
    QCoreApplication::processEvents();
    QCOMPARE(ch2.bytesWaiting(), qint16(0));
    ch2.close();
}

void TestSerialChannel::wakeStepOnAPortThatCannotOpen()
{
    AppTest t;
    FakeLine *line = t.probeAnswering(2);
    line->openError = QStringLiteral("Permiso denegado");
    t.connectedOn(2);
    wakeStep(t.w->channel(1), 2, t.fake.clock);
    QVERIFY(line->written.isEmpty());
    // With the port closed no wake byte goes out, so there is nothing to hold for: the step
    // returns at once and the reason stays in the trace.
    QVERIFY(t.fake.clock.settles.isEmpty());
    QCOMPARE(t.fake.clock.mono, 0);
    QCOMPARE(t.w->traceLines(), QStringList{QStringLiteral("COM 2 (/dev/fake2): Permiso denegado")});
}

// QTEST_MAIN and not the guiless form, because the tests built on AppTest use the program's
// window.
QTEST_MAIN(TestSerialChannel)
#include "tst_serialchannel.moc"
