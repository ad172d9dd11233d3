// SPDX-License-Identifier: GPL-3.0-or-later
#include "comportcontrol.h"
#include "fakecomportserver.h"
#include "fakenetwork.h"
#include "networkserialdevice.h"

#include <QSignalSpy>
#include <QTest>

// The network transport over the fake network, whose clock only the transport's own waits move: what reaches
// the server and the program in raw and telnet mode, each way an open can fail with its text and how long it
// took, a busy server tried again, and a connection that breaks once open.
class TestNetworkSerialDevice : public QObject
{
    Q_OBJECT
private slots:
    void rawCarriesTheBytesAsTheyAre();
    void nothingBeforeTheFirstWriteIsAnAnswer();
    void rfc2217SetsTheLineFirst();
    void rfc2217DoublesAndUndoublesFF_data();
    void rfc2217DoublesAndUndoublesFF();
    void openFails_data();
    void openFails();
    void busyServerTriedAgain_data();
    void busyServerTriedAgain();
    void droppedHalfWay_data();
    void droppedHalfWay();
    void lineConditionsOfTheServer();
    void closeEndsEverything();
    void closeLetsTheLastBytesGoFirst_data();
    void closeLetsTheLastBytesGoFirst();
    void discardInputDropsWhatWaits();
};

namespace {

const QString kHost = QStringLiteral("10.1.2.3");
constexpr quint16 kPort = 4001;
const QString kRaw = QStringLiteral("tcp://10.1.2.3:4001");
const QString kTelnet = QStringLiteral("rfc2217://10.1.2.3:4001");

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

struct Setup
{
    FakeNetwork network;
    FakeServer *server = network.addServer(kHost, kPort);
    NetworkSerialDevice device{network};
    QString error;

    bool open(const QString &path) { return device.open(path, &error); }
};

enum class Trouble
{
    Malformed,
    UnknownHost,
    NothingListens,
    Refused,
    NoRoute,
    Silent,
    OptionRefused,
    OtherSpeed,
    Unanswered,
    BusyRaw,
    BusyTelnet,
};

} // namespace

void TestNetworkSerialDevice::rawCarriesTheBytesAsTheyAre()
{
    Setup s;
    s.server->onReceive = [](FakePeer &peer, const QByteArray &received) {
        if (received == bytes({0xBE}))
            peer.send(bytes({0xFF, 0xFF, 0x0D, 0x00}));
    };
    QVERIFY2(s.open(kRaw), qPrintable(s.error));
    QVERIFY(s.device.isOpen());
    // Watched for a close at once, briefly: connecting took no time.
    QCOMPARE(s.network.now, qint64(NetworkSerialDevice::BusyWatchMinMs));
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    QVERIFY(s.device.write(bytes({0xBE})));
    QCOMPARE(s.server->lastPeer()->received, bytes({0xBE}));
    QVERIFY(ready.wait(1000));
    QCOMPARE(s.device.readAll(), bytes({0xFF, 0xFF, 0x0D, 0x00}));
    QCOMPARE(s.server->attempts, 1);
}

void TestNetworkSerialDevice::nothingBeforeTheFirstWriteIsAnAnswer()
{
    Setup s;
    s.server->greeting = "TeleLog server\r\n";
    s.server->onReceive = [](FakePeer &peer, const QByteArray &) { peer.send("ok"); };
    QVERIFY(s.open(kRaw));
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    s.server->lastPeer()->send("left over from before");
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 0);
    QVERIFY(s.device.readAll().isEmpty());
    QVERIFY(s.device.write("?"));
    QVERIFY(ready.wait(1000));
    QCOMPARE(s.device.readAll(), QByteArray("ok"));
}

void TestNetworkSerialDevice::rfc2217SetsTheLineFirst()
{
    Setup s;
    FakeComPortServer telnet(*s.server);
    telnet.onSerial = [](FakePeer &peer, quint8 byte) {
        if (byte == 0xBE)
            FakeComPortServer::sendSerial(peer, QByteArray(31, 'x'));
    };
    QVERIFY2(s.open(kTelnet), qPrintable(s.error));
    // The offers first, then the seven settings, each once.
    QVERIFY(s.server->lastPeer()->received.startsWith(bytes({0xFF, 0xFB, 44})));
    QCOMPARE(telnet.requests, ComPortControl::requests());
    QVERIFY(telnet.serial.isEmpty());
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    QVERIFY(s.device.write(bytes({0xBE})));
    QCOMPARE(telnet.serial, bytes({0xBE}));
    QCOMPARE(telnet.serialBeforeSettings, 0);
    QVERIFY(ready.wait(1000));
    QCOMPARE(s.device.readAll(), QByteArray(31, 'x'));
    // ser2net's ECHO was refused, nothing else was answered twice.
    QCOMPARE(s.server->lastPeer()->received.count(bytes({0xFF, 0xFE, 1})), 1);
}

void TestNetworkSerialDevice::rfc2217DoublesAndUndoublesFF_data()
{
    QTest::addColumn<int>("segment");
    QTest::newRow("whole") << 0;
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("pieces of three") << 3;
}

void TestNetworkSerialDevice::rfc2217DoublesAndUndoublesFF()
{
    QFETCH(int, segment);
    Setup s;
    s.server->segmentSize = segment;
    FakeComPortServer telnet(*s.server);
    QByteArray block;
    for (int i = 0; i < 64; ++i)
        block.append(i % 2 ? char(0xFF) : char(i));
    telnet.onSerial = [&block](FakePeer &peer, quint8 byte) {
        if (byte == 0x55)
            FakeComPortServer::sendSerial(peer, block);
    };
    QVERIFY2(s.open(kTelnet), qPrintable(s.error));
    const qsizetype before = s.server->lastPeer()->received.size();
    QVERIFY(s.device.write(bytes({0xFF, 0x55})));
    QCOMPARE(s.server->lastPeer()->received.mid(before), bytes({0xFF, 0xFF, 0x55}));
    QCOMPARE(telnet.serial, bytes({0xFF, 0x55}));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += s.device.readAll()).size() >= block.size(), 2000);
    QCOMPARE(got, block);
}

void TestNetworkSerialDevice::openFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("trouble");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    QTest::newRow("malformed address")
        << QStringLiteral("tcp://10.1.2.3") << int(Trouble::Malformed)
        << QStringLiteral(
               "«tcp://10.1.2.3»: falta el puerto TCP (tcp://SERVIDOR:PUERTO o rfc2217://SERVIDOR:PUERTO)")
        << 0 << 0;
    QTest::newRow("unknown host") << QStringLiteral("tcp://estacion.example:4001")
                                  << int(Trouble::UnknownHost)
                                  << QStringLiteral(
                                         "no se encuentra la dirección del servidor estacion.example "
                                         "(puerto 4001): Host not found")
                                  << 0 << 0;
    QTest::newRow("nothing listens on the port")
        << QStringLiteral("tcp://10.1.2.3:4002") << int(Trouble::NothingListens)
        << QStringLiteral("el servidor 10.1.2.3:4002 rechazó la conexión") << 0 << 0;
    QTest::newRow("refused at once") << kRaw << int(Trouble::Refused)
                                     << QStringLiteral("el servidor 10.1.2.3:4001 rechazó la conexión") << 0
                                     << 0;
    QTest::newRow("no route") << kTelnet << int(Trouble::NoRoute)
                              << QStringLiteral(
                                     "no hay ruta hasta el servidor 10.1.2.3:4001 (Network unreachable)")
                              << 0 << 0;
    QTest::newRow("a host that does not answer")
        << kRaw << int(Trouble::Silent)
        << QStringLiteral("el servidor 10.1.2.3:4001 no respondió a la conexión en 10 s") << 10000 << 10000;
    QTest::newRow("COM-PORT-OPTION refused")
        << kTelnet << int(Trouble::OptionRefused)
        << QStringLiteral(
               "el servidor 10.1.2.3:4001 no acepta la opción COM-PORT de telnet (RFC 2217), con la "
               "que se pone la línea en 19200,n,8,1 sin control de flujo")
        << 0 << 0;
    QTest::newRow("another speed") << kTelnet << int(Trouble::OtherSpeed)
                                   << QStringLiteral(
                                          "el servidor 10.1.2.3:4001 no acepta la línea 19200,n,8,1 sin "
                                          "control de flujo: velocidad 9600 baudios en lugar de 19200")
                                   << 0 << 0;
    QTest::newRow("settings never confirmed")
        << kTelnet << int(Trouble::Unanswered)
        << QStringLiteral(
               "el servidor 10.1.2.3:4001 no confirmó la línea 19200,n,8,1 sin control de flujo en "
               "5 s (sin respuesta: velocidad, bits de datos, paridad, bits de parada, control de "
               "flujo)")
        << 5000 << 5000;
    const QString busy = QStringLiteral(
        "el servidor 10.1.2.3:4001 cierra la conexión en cuanto se abre: su puerto serie está ocupado, "
        "seguramente por otro cliente (reintentado durante 3 s)");
    QTest::newRow("busy for good, raw") << kRaw << int(Trouble::BusyRaw) << busy << 3000 << 3100;
    QTest::newRow("busy for good, telnet") << kTelnet << int(Trouble::BusyTelnet) << busy << 3000 << 3100;
}

void TestNetworkSerialDevice::openFails()
{
    QFETCH(QString, path);
    QFETCH(int, trouble);
    QFETCH(QString, error);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    Setup s;
    std::unique_ptr<FakeComPortServer> telnet;
    switch (Trouble(trouble)) {
    case Trouble::Malformed:
    case Trouble::UnknownHost:
    case Trouble::NothingListens:
        break;
    case Trouble::Refused:
        s.server->answer = FakeServer::Answer::Refuse;
        break;
    case Trouble::NoRoute:
        s.server->answer = FakeServer::Answer::NoRoute;
        break;
    case Trouble::Silent:
        s.server->answer = FakeServer::Answer::Silent;
        break;
    case Trouble::OptionRefused:
        telnet = std::make_unique<FakeComPortServer>(*s.server, FakeComPortServer::Settings::RefuseOption);
        break;
    case Trouble::OtherSpeed:
        telnet = std::make_unique<FakeComPortServer>(*s.server, FakeComPortServer::Settings::OtherSpeed);
        break;
    case Trouble::Unanswered:
        telnet = std::make_unique<FakeComPortServer>(*s.server, FakeComPortServer::Settings::Unanswered);
        break;
    case Trouble::BusyTelnet:
        telnet = std::make_unique<FakeComPortServer>(*s.server);
        [[fallthrough]];
    case Trouble::BusyRaw:
        s.server->closeAtOnce = 1000;
        s.server->busyNotice = "Port already in use\r\n";
        break;
    }
    QVERIFY(!s.open(path));
    QCOMPARE(s.error, error);
    QVERIFY(!s.device.isOpen());
    QVERIFY2(s.network.now >= minMs && s.network.now <= maxMs, qPrintable(QString::number(s.network.now)));
    // Whatever was connected is closed again.
    for (const FakePeer *peer : s.server->peers())
        QVERIFY(!peer->isOpen());
    if (telnet)
        QVERIFY(telnet->serial.isEmpty());
}

void TestNetworkSerialDevice::busyServerTriedAgain_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<int>("closeAfterMs"); // 0: the close comes with the connection
    const QByteArray inUse("Port already in use\r\n");
    QTest::newRow("raw") << kRaw << inUse << 0;
    QTest::newRow("telnet") << kTelnet << inUse << 0;
    // A server on a loaded host closes late: the connection is not free for having stayed open a moment.
    QTest::newRow("raw, closed 60 ms later without a word") << kRaw << QByteArray() << 60;
    QTest::newRow("raw, the notice at once, closed 400 ms later") << kRaw << inUse << 400;
}

void TestNetworkSerialDevice::busyServerTriedAgain()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, notice);
    QFETCH(int, closeAfterMs);
    Setup s;
    std::unique_ptr<FakeComPortServer> telnet;
    if (path == kRaw) {
        s.server->onReceive = [](FakePeer &peer, const QByteArray &) { peer.send("x"); };
    } else {
        telnet = std::make_unique<FakeComPortServer>(*s.server);
        telnet->onSerial = [](FakePeer &peer, quint8) { FakeComPortServer::sendSerial(peer, "x"); };
    }
    // Busy twice, as while another client lets the port go; its notice is no answer of the logger's.
    s.server->closeAtOnce = 2;
    s.server->busyNotice = notice;
    s.server->busyCloseAfterMs = closeAfterMs;
    QVERIFY2(s.open(path), qPrintable(s.error));
    QCOMPARE(s.server->attempts, 3);
    QCOMPARE(s.network.pauses, 2);
    QVERIFY(s.network.now < NetworkSerialDevice::BusyRetryMs);
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    QVERIFY(s.device.write("?"));
    QVERIFY(ready.wait(1000));
    QCOMPARE(s.device.readAll(), QByteArray("x"));
}

void TestNetworkSerialDevice::droppedHalfWay_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the server closes, raw")
        << kRaw << QString() << QStringLiteral("el servidor 10.1.2.3:4001 cortó la conexión");
    QTest::newRow("the server closes, telnet")
        << kTelnet << QString() << QStringLiteral("el servidor 10.1.2.3:4001 cortó la conexión");
    QTest::newRow("the connection breaks")
        << kRaw << QStringLiteral("Connection reset by peer")
        << QStringLiteral("se perdió la conexión con el servidor 10.1.2.3:4001: Connection reset by peer");
}

void TestNetworkSerialDevice::droppedHalfWay()
{
    QFETCH(QString, path);
    QFETCH(QString, hostText);
    QFETCH(QString, reason);
    Setup s;
    std::unique_ptr<FakeComPortServer> telnet;
    if (path == kTelnet)
        telnet = std::make_unique<FakeComPortServer>(*s.server);
    QVERIFY2(s.open(path), qPrintable(s.error));
    QVERIFY(s.device.write("a"));
    QSignalSpy failed(&s.device, &SerialDevice::failed);
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    // The last bytes before the end still reach the program.
    if (path == kRaw)
        s.server->lastPeer()->send("end");
    else
        FakeComPortServer::sendSerial(*s.server->lastPeer(), "end");
    s.server->lastPeer()->close(hostText);
    QVERIFY(failed.wait(1000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), reason);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(s.device.readAll(), QByteArray());
    QVERIFY(!s.device.isOpen());
    QVERIFY(!s.device.write("b"));
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 1);
}

void TestNetworkSerialDevice::lineConditionsOfTheServer()
{
    Setup s;
    FakeComPortServer telnet(*s.server);
    QVERIFY(s.open(kTelnet));
    QSignalSpy events(&s.device, &SerialDevice::lineEvent);
    s.server->lastPeer()->send(
        bytes({0xFF, 0xFA, 44, 106, 0x10, 0xFF, 0xF0, 0xFF, 0xFA, 44, 107, 0x08, 0xFF, 0xF0}));
    QTRY_COMPARE(events.count(), 2);
    QCOMPARE(events.at(0).first().toInt(), int(SerialDevice::BreakReceived));
    QCOMPARE(events.at(1).first().toInt(), int(SerialDevice::CdChanged));
}

void TestNetworkSerialDevice::closeEndsEverything()
{
    Setup s;
    QVERIFY(s.open(kRaw));
    QVERIFY(s.device.write("a"));
    FakePeer *peer = s.server->lastPeer();
    peer->send("late");
    s.device.close();
    QVERIFY(!peer->isOpen());
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    QSignalSpy failed(&s.device, &SerialDevice::failed);
    peer->close();
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(s.device.readAll().isEmpty());
    QVERIFY(!s.device.write("b"));
    // It opens again on a new connection.
    QVERIFY(s.open(kRaw));
    QCOMPARE(s.server->peers().size(), 2);
}

void TestNetworkSerialDevice::closeLetsTheLastBytesGoFirst_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<int>("sinceMs");
    QTest::addColumn<int>("lingerMs");
    QTest::newRow("one byte just sent") << QByteArray("\x16") << 0 << NetworkSerialDevice::CloseLingerMs + 1;
    QTest::newRow("five bytes just sent")
        << QByteArray("abcde") << 0 << NetworkSerialDevice::CloseLingerMs + 5;
    QTest::newRow("sent a while ago") << QByteArray("\xBE") << 2000 << 0;
}

void TestNetworkSerialDevice::closeLetsTheLastBytesGoFirst()
{
    QFETCH(QByteArray, last);
    QFETCH(int, sinceMs);
    QFETCH(int, lingerMs);
    Setup s;
    s.server->onReceive = [](FakePeer &peer, const QByteArray &) { peer.send("late answer"); };
    QVERIFY(s.open(kRaw));
    QVERIFY(s.device.write(last));
    s.network.now += sinceMs;
    const qint64 before = s.network.now;
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    s.device.close();
    QCOMPARE(s.network.now - before, qint64(lingerMs));
    QVERIFY(!s.server->lastPeer()->isOpen());
    QCOMPARE(s.server->lastPeer()->received, last);
    // What came while the device lingered is not handed on.
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 0);
    QVERIFY(s.device.readAll().isEmpty());
}

void TestNetworkSerialDevice::discardInputDropsWhatWaits()
{
    Setup s;
    s.server->segmentSize = 2;
    s.server->onReceive = [](FakePeer &peer, const QByteArray &received) {
        if (received == "?")
            peer.send("abcd");
    };
    QVERIFY(s.open(kRaw));
    QSignalSpy ready(&s.device, &SerialDevice::readyRead);
    QVERIFY(s.device.write("?"));
    QVERIFY(ready.wait(1000));
    // "ab" waits on the device, "cd" on the connection: both go.
    s.device.discardInput();
    QCoreApplication::processEvents();
    QVERIFY(s.device.readAll().isEmpty());
    QVERIFY(s.device.write("?"));
    QByteArray got;
    QTRY_VERIFY((got += s.device.readAll()).size() >= 4);
    QCOMPARE(got, QByteArray("abcd"));
}

QTEST_GUILESS_MAIN(TestNetworkSerialDevice)
#include "tst_networkserialdevice.moc"
