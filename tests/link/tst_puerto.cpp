// SPDX-License-Identifier: GPL-3.0-or-later
#include "apptest.h"
#include "link/serialchannel.h"
#include "ops/discovery.h"
#include "windows/presenta.h"

#include <QPointer>
#include <QTest>

// The discovery over scripted ports: which port wins, what the operator is told, the reconnect button's
// caption and state, the splash window, and what a scan costs in waits.
class TestPuerto : public QObject
{
    Q_OBJECT
private slots:
    void loggerOnPortOne();
    // Qt Test runs these slots in the order declared and runs a test once for each row of the slot
    // with the same name plus _data.
    void loggerBehindSilentPorts_data();
    void loggerBehindSilentPorts();
    void shortAnswerIsSilence();
    void noLogger();
    void startUpWithTheLogger();
    void cancelAfterCommand1();
    void commandOneDisabledDuringTheScan();
    void twoScansStartAtPortOne();
    void missingPortsCostNoWait();
    void channelsSetUpForEachPort();
    void eachScanTakesThePortListOnce_data();
    void eachScanTakesThePortListOnce();
};

namespace {

const QString Question = QStringLiteral("Quiere conectarse con Registrador Vintor");
const QString Reconnect = QStringLiteral(" Conectar con Registrador ? ");

// Compared as a whole with the box shown, CR LF breaks and padding included. The macro must expand
// to a string literal, since QStringLiteral builds its data at compile time.
QString failureText()
{
    return QStringLiteral(
               "   No Hay Conexion Con Equipo Registrador\r\n(si el problema persiste consultar Servicio "
               "Tecnico)\r\n        ") +
           QStringLiteral(TELELOG_SERVICE_EMAIL) + QStringLiteral("     ");
}

// What the window shows when discovery hands over to the configuration read: taken at the first byte written
// after the success message (the read's own wake byte), or at the end when the read writes nothing.
struct HandOver : AppTest
{
    // Every field has a default, so a test that scans twice can start afresh with "at = {}".
    struct Snapshot
    {
        bool taken = false;
        bool command1Enabled = false;
        QString command1Text;
        bool conectado = false;
        qint16 numpuerto = 0;
    } at;

    void take()
    {
        // The first call wins: later bytes of the configuration read and the call at the end of
        // run() must not overwrite what was seen at the hand-over.
        if (at.taken)
            return;
        at.taken = true;
        at.command1Enabled = w->Command1->isEnabled();
        at.command1Text = w->Command1->text();
        // conectado is left out here: the success box records it, and copying it now could replace
        // it with the value the read has already cleared.
        at.numpuerto = st().numpuerto;
    }

    HandOver()
    {
        // The configuration read clears the flag for its own reply: the success box is where it is seen set.
        fake.messages.onShow = [this](const QString &text) {
            if (text.startsWith(QStringLiteral(" Conexion en COM ")))
                at.conectado = st().conectado;
        };
    }

    // Port n answers the probe; every byte written after the success box snapshots the window first.
    FakeLine *logger(int n, int length = 31)
    {
        FakeLine *line = fake.bus.line(n) ? fake.bus.line(n) : fake.bus.addLine(n);
        line->onByte = [this, line, length](quint8 byte) {
            // The question is box one and the success message box two. The probe byte is written
            // with one box shown and takes no snapshot; the first byte after success does. A test
            // that scans twice must clear the list first, or the count is already past two.
            if (fake.messages.texts().size() >= 2)
                take();
            if (byte == 0xBE)
                line->send(QByteArray(length, '\0'));
        };
        return line;
    }

    void run()
    {
        w->connectLogger();
        // Does nothing if a byte after the success box has already taken the snapshot.
        take();
    }
};

QString success(int port)
{
    return QStringLiteral(" Conexion en COM ") + QString::number(port) + QStringLiteral("  @ 19200 bps ");
}

} // namespace

void TestPuerto::loggerOnPortOne()
{
    HandOver t;
    FakeLine *line = t.logger(1);
    t.run();

    QCOMPARE(t.fake.messages.shown.size() >= 2, true);
    QCOMPARE(t.fake.messages.shown.at(0).text, Question);
    QCOMPARE(t.fake.messages.shown.at(1).text, QStringLiteral(" Conexion en COM 1  @ 19200 bps "));
    QCOMPARE(t.fake.messages.shown.at(1).buttons, MessageBoxes::Buttons::Ok);
    QCOMPARE(t.fake.messages.shown.at(1).icon, MessageBoxes::Icon::None);
    QVERIFY(t.at.taken);
    QVERIFY(!t.at.command1Enabled);
    QCOMPARE(t.at.command1Text, QStringLiteral(" Conexion en COM 1  @ 19200 bps "));
    QVERIFY(t.at.conectado);
    QCOMPARE(t.at.numpuerto, qint16(1));
    // The snapshot shows that the port was stored before the read began, this line that it is
    // still there afterwards.
    QCOMPARE(t.st().numpuerto, qint16(1));
    // The probe byte only, the answer recognised within the first wait; channel 1 closed with it.
    QVERIFY(line->written.startsWith(char(0xBE)));
    QVERIFY(!t.w->channel(1).isOpen());
    QVERIFY(t.w->traceLines().contains(QStringLiteral(" 31")));
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(t.w->channel(n).port(), qint16(1));
}

void TestPuerto::loggerBehindSilentPorts_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("port 2") << 2;
    QTest::newRow("port 3") << 3;
    QTest::newRow("port 12 behind 11 silent ports") << 12;
}

void TestPuerto::loggerBehindSilentPorts()
{
    QFETCH(int, port);

    HandOver t;
    QList<FakeLine *> silent;
    for (int n = 1; n < port; ++n)
        silent.append(t.fake.bus.addLine(n));
    FakeLine *logger = t.logger(port);
    t.run();

    for (FakeLine *line : std::as_const(silent)) {
        // One probe byte and one open for each silent port. The logger's own line is checked with
        // startsWith instead, as the configuration read writes on it too.
        QCOMPARE(line->written, QByteArray(1, char(0xBE)));
        QCOMPARE(line->openCount, 1);
        QVERIFY(!line->isOpen());
    }
    QVERIFY(logger->written.startsWith(char(0xBE)));
    QCOMPARE(t.fake.messages.shown.at(1).text, success(port));
    QCOMPARE(t.at.command1Text, success(port));
    QVERIFY(!t.at.command1Enabled);
    QCOMPARE(t.at.numpuerto, qint16(port));
    QVERIFY(t.at.conectado);
    QVERIFY(t.fake.messages.texts().indexOf(failureText()) < 0);
}

void TestPuerto::shortAnswerIsSilence()
{
    HandOver t;
    FakeLine *line = t.logger(1, 20);
    t.run();
    // Twenty bytes are one short of the threshold, so the scan goes on through ports 2 to 12,
    // which have no device, and ends in the failure box.
    QCOMPARE(t.fake.messages.texts(), (QStringList{Question, failureText()}));
    QVERIFY(!t.st().conectado);
    QCOMPARE(t.st().numpuerto, qint16(0));
    QCOMPARE(line->written, QByteArray(1, char(0xBE)));
    // Below the threshold of 21 the answer raises no notification: port 1 leaves nothing in the trace.
    QCOMPARE(t.w->traceLines().first(), QStringLiteral("COM 2: no hay dispositivo para el puerto 2"));
    QVERIFY(t.w->Command1->isEnabled());
    QCOMPARE(t.w->Command1->text(), Reconnect);
}

void TestPuerto::noLogger()
{
    AppTest t;
    QList<FakeLine *> lines;
    for (int n = 1; n <= 12; ++n)
        lines.append(t.fake.bus.addLine(n));
    // Port 5 and the disabled button are set against the expected outcome, so that the checks
    // below show what a failed scan keeps and what it changes.
    t.st().numpuerto = 5;
    t.w->Command1->setEnabled(false);
    QVERIFY(t.w->startUp());
    // A QPointer turns null when its window is deleted, so the check below accepts a destroyed
    // splash window as well as a hidden one.
    QPointer<presenta> splash = t.w->splash();

    QCOMPARE(t.fake.messages.texts(), (QStringList{Question, failureText()}));
    QCOMPARE(t.fake.messages.shown.at(1).buttons, MessageBoxes::Buttons::Ok);
    QCOMPARE(t.fake.messages.shown.at(1).icon, MessageBoxes::Icon::Critical);
    for (FakeLine *line : std::as_const(lines)) {
        QCOMPARE(line->written, QByteArray(1, char(0xBE)));
        QVERIFY(!line->isOpen());
    }
    QVERIFY(t.w->Command1->isEnabled());
    QCOMPARE(t.w->Command1->text(), Reconnect);
    QVERIFY(!t.st().conectado);
    // Kept from before: written only on success.
    QCOMPARE(t.st().numpuerto, qint16(5));
    QVERIFY(!splash || !splash->isVisible());
    // Every silent port waited at most its 1 + 2 seconds.
    QVERIFY(t.fake.clock.mono <= 12 * 3000);
    QVERIFY(t.fake.clock.settles.isEmpty());
}

void TestPuerto::startUpWithTheLogger()
{
    HandOver t;
    t.logger(1);
    QVERIFY(t.w->startUp());
    // startUp() is called here in place of run(), so the fallback snapshot has to be taken by
    // hand.
    t.take();
    QPointer<presenta> splash = t.w->splash();
    QCOMPARE(t.fake.messages.shown.at(1).text, success(1));
    QCOMPARE(t.at.command1Text, success(1));
    QVERIFY(!t.at.command1Enabled);
    // The configuration read that follows closes the splash window.
    QVERIFY(!splash || !splash->isVisible());
}

void TestPuerto::cancelAfterCommand1()
{
    AppTest t;
    FakeLine *line = t.probeAnswering(1);
    t.fake.messages.answers = {MessageBoxes::Answer::Cancel};
    QTest::mouseClick(t.w->Command1, Qt::LeftButton);
    QCOMPARE(t.fake.messages.texts(), QStringList{Question});
    QVERIFY(!t.w->Command1->isEnabled());
    QCOMPARE(t.w->Command1->text(), Reconnect);
    // Cancel ends the scan before any port is opened, although the line would have answered the
    // probe.
    QCOMPARE(line->openCount, 0);
    QVERIFY(!t.st().conectado);
}

void TestPuerto::commandOneDisabledDuringTheScan()
{
    AppTest t;
    FakeLine *silent = t.fake.bus.addLine(1);
    bool disabledWhileScanning = false;
    // Sampled at the probe byte, in the middle of the scan: when click() returns, the button is
    // already enabled again.
    silent->onByte = [&](quint8) {
        disabledWhileScanning = !t.w->Command1->isEnabled() && !t.st().conectado;
    };
    t.w->Command1->click();
    QVERIFY(disabledWhileScanning);
    // No logger: enabled again with the invitation.
    QVERIFY(t.w->Command1->isEnabled());
    QCOMPARE(t.w->Command1->text(), Reconnect);
}

void TestPuerto::twoScansStartAtPortOne()
{
    HandOver t;
    FakeLine *first = t.fake.bus.addLine(1);
    FakeLine *second = t.fake.bus.addLine(2);
    FakeLine *logger = t.logger(3);
    t.run();
    QCOMPARE(t.st().numpuerto, qint16(3));

    // Success leaves the button disabled, and click() on a disabled button does nothing.
    t.w->Command1->setEnabled(true);
    // Without this reset and the next, the snapshot would stay that of the first scan, and the box
    // count and at(1) would still refer to its messages.
    t.at = {};
    t.fake.messages.shown.clear();
    t.w->Command1->click();
    t.take();
    // One byte from each scan. A second scan that began at the remembered port 3 would leave a
    // single byte on ports 1 and 2.
    QCOMPARE(first->written, QByteArray(2, char(0xBE)));
    QCOMPARE(second->written, QByteArray(2, char(0xBE)));
    QCOMPARE(logger->openCount >= 2, true);
    QCOMPARE(t.fake.messages.shown.at(1).text, success(3));
    QCOMPARE(t.at.numpuerto, qint16(3));
    QVERIFY(!t.at.command1Enabled);
}

void TestPuerto::missingPortsCostNoWait()
{
    AppTest t;
    t.w->connectLogger();
    QCOMPARE(t.fake.clock.mono, 0);
    QVERIFY(t.fake.clock.settles.isEmpty());
    QCOMPARE(t.fake.messages.texts(), (QStringList{Question, failureText()}));
    QStringList reasons;
    // arg() fills both places marked %1: n = 2 gives "COM 2: no hay dispositivo para el puerto 2".
    // Comparing the whole list also fixes the order and allows one line per port.
    for (int n = 1; n <= 12; ++n)
        reasons.append(QStringLiteral("COM %1: no hay dispositivo para el puerto %1").arg(n));
    QCOMPARE(t.w->traceLines(), reasons);

    // A port the operator may not use is passed over the same way, with its reason.
    AppTest denied;
    // This device exists but refuses to open, so its trace line carries the path as well, unlike
    // that of a port without a device.
    denied.fake.bus.addLine(1)->openError = QStringLiteral("Permiso denegado");
    denied.w->connectLogger();
    QCOMPARE(denied.fake.clock.mono, 0);
    QCOMPARE(denied.w->traceLines().first(), QStringLiteral("COM 1 (/dev/fake1): Permiso denegado"));
}

void TestPuerto::channelsSetUpForEachPort()
{
    AppTest t;
    FakeLine *line = t.fake.bus.addLine(2);
    QList<qint16> thresholds;
    // Port 1 has no device, so the first probe byte goes to port 2. A failing QCOMPARE in here
    // leaves the lambda alone, but the test still counts as failed.
    line->onByte = [&](quint8) {
        for (int n = 1; n <= 6; ++n) {
            thresholds.append(t.w->channel(n).receiveThreshold());
            QCOMPARE(t.w->channel(n).port(), qint16(2));
        }
    };
    t.w->connectLogger();
    // Six values also mean that a single byte was written, since a second would add six more.
    // Channel 1 notifies from 21 bytes, channel 6 from 31, the others from the first byte.
    QCOMPARE(thresholds, (QList<qint16>{21, 1, 1, 1, 1, 31}));
}

void TestPuerto::eachScanTakesThePortListOnce_data()
{
    QTest::addColumn<bool>("fromCommand1");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rescans");
    QTest::newRow("start-up") << false << int(MessageBoxes::Answer::Ok) << 1;
    QTest::newRow("Command1") << true << int(MessageBoxes::Answer::Ok) << 1;
    QTest::newRow("cancelled") << true << int(MessageBoxes::Answer::Cancel) << 0;
}

void TestPuerto::eachScanTakesThePortListOnce()
{
    QFETCH(bool, fromCommand1);
    QFETCH(int, answer);
    QFETCH(int, rescans);
    AppTest t;
    t.probeAnswering(2);
    t.fake.bus.scanLines = {QStringLiteral("COM 1: /dev/ttyS0"),
                            QStringLiteral("COM 2: /dev/ttyUSB0 (FT232R USB UART, FTDI, A10K3ZQ8)")};
    t.fake.messages.answers = {MessageBoxes::Answer(answer)};
    if (fromCommand1)
        t.w->Command1->click();
    else
        t.w->connectLogger();
    // Once per scan, before the first probe, and not again by the configuration read that follows.
    QCOMPARE(t.fake.bus.rescans, rescans);
    // The port list heads the trace, and lines from the probes may follow it, hence the first two
    // lines alone. A cancelled question leaves the trace empty.
    if (rescans > 0)
        QCOMPARE(t.w->traceLines().mid(0, 2), t.fake.bus.scanLines);
    else
        QVERIFY(t.w->traceLines().isEmpty());
}

QTEST_MAIN(TestPuerto)
#include "tst_puerto.moc"
