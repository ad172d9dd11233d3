// SPDX-License-Identifier: GPL-3.0-or-later
// The channels and exchanges, unchanged, over a network port of the fake network: the probe and a whole
// download through a raw and an rfc2217 server whose bytes arrive in pieces of any size, the memory full of
// 0xFF, and a server that goes away half-way.

#include "fakecomportserver.h"
#include "fakenetwork.h"
#include "fakeserial.h"
#include "link/serialchannel.h"
#include "manualclock.h"
#include "platform/transportfactory.h"
#include "protocol/downloadexchange.h"
#include "protocol/line.h"
#include "protocol/mainstate.h"
#include "protocol/probeexchange.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr quint16 kPort = 4001;

class OnePort : public PortTable
{
public:
    QString path;
    QString devicePath(int n) const override { return n == 1 ? path : QString(); }
};

// Events are handled at each round of a wait, a millisecond apart, so that a wait sees every piece arrive.
class PumpingClock : public ManualClock
{
public:
    void processEventsFor(int) override
    {
        QCoreApplication::processEvents();
        advance(1);
    }
};

struct Traces : ExchangeListener
{
    QStringList lines;
    void trace(const QString &text) override { lines.append(text); }
};

struct Blocks : DownloadListener
{
    int stored = 0;
    bool done = false;
    bool failedExchange = false;
    void blockStored(int row) override { stored = row; }
    void failed(DownloadFailure) override { failedExchange = true; }
    void finished() override { done = true; }
};

// Every fourth byte of every block is 0xFF, which a telnet server doubles.
QByteArray block(int k)
{
    QByteArray bytes(64, '\0');
    for (int j = 0; j < 64; ++j)
        bytes[j] = j % 4 == 0 ? char(0xFF) : char((k * 7 + j * 3) & 0xFF);
    return bytes;
}

struct NetworkLine
{
    FakeSerialBus bus;
    FakeNetwork network;
    TransportFactory devices{bus, network};
    OnePort ports;
    PumpingClock clock;
    std::vector<std::unique_ptr<SerialChannel>> channels;
    Line line;
    MainState st;
    FakeServer *server = network.addServer(QStringLiteral("station.example"), kPort);
    std::unique_ptr<FakeComPortServer> telnet;
    // The logger's answer to each byte the program sends.
    std::function<QByteArray(quint8)> logger;
    // Above 0: the server goes away after this many blocks.
    int dropAfterBlocks = 0;
    int blocksSent = 0;

    NetworkLine(bool rfc2217, int segment)
    {
        server->segmentSize = segment;
        ports.path = QStringLiteral("%1://station.example:%2")
                         .arg(rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
                         .arg(kPort);
        const auto answer = [this, rfc2217](FakePeer &peer, quint8 byte) {
            const QByteArray reply = logger ? logger(byte) : QByteArray();
            if (reply.isEmpty())
                return;
            rfc2217 ? FakeComPortServer::sendSerial(peer, reply) : peer.send(reply);
            if (reply.size() == 64 && ++blocksSent == dropAfterBlocks)
                peer.close();
        };
        if (rfc2217) {
            telnet = std::make_unique<FakeComPortServer>(*server);
            telnet->onSerial = answer;
        } else {
            server->onReceive = [answer](FakePeer &peer, const QByteArray &received) {
                for (const char c : received)
                    answer(peer, quint8(c));
            };
        }
        for (int n = 1; n <= 6; ++n) {
            channels.push_back(std::make_unique<SerialChannel>(n, devices, ports));
            line.channels[n - 1] = channels.back().get();
        }
        line.clock = &clock;
        st.numpuerto = 1;
        st.memo = kMemo;
        for (int n = 1; n <= 6; ++n) {
            channel(n).setPort(1);
            channel(n).configure(n == 6 ? 31 : n == 1 ? 21 : 1);
        }
    }

    SerialChannel &channel(int n) { return *channels.at(n - 1); }

    void pump(const std::function<bool()> &done)
    {
        for (int round = 0; round < 1000000 && !done(); ++round)
            QCoreApplication::processEvents();
    }
};

// The logger of a download: the two echoes, then a block for each request.
std::function<QByteArray(quint8)> downloadLogger(int blocks)
{
    auto stage = std::make_shared<int>(0);
    auto sent = std::make_shared<int>(0);
    return [stage, sent, blocks](quint8 byte) -> QByteArray {
        if (*stage == 0 && byte == 0x55) {
            *stage = 1;
            return QByteArray(1, char(0x55));
        }
        if (*stage == 1 && byte == 0xAA) {
            *stage = 2;
            return QByteArray(1, char(0xAA));
        }
        if (*stage == 2 && byte == 0x55 && *sent < blocks)
            return block((*sent)++);
        return {};
    };
}

} // namespace

class TestNetworkExchanges : public QObject
{
    Q_OBJECT
private slots:
    void probe_data();
    void probe();
    void download_data();
    void download();
    void serverGoesAwayHalfWay_data();
    void serverGoesAwayHalfWay();
};

void TestNetworkExchanges::probe_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QString>("counted");
    QTest::newRow("raw, at once") << false << 0 << " 31";
    QTest::newRow("raw, byte by byte") << false << 1 << " 21";
    QTest::newRow("telnet, at once") << true << 0 << " 31";
    QTest::newRow("telnet, byte by byte") << true << 1 << " 21";
    // Pieces of five bytes on the wire: six pieces hold 21 serial bytes and the doubled 0xFF of the 22nd.
    QTest::newRow("telnet, in pieces of five") << true << 5 << " 22";
}

void TestNetworkExchanges::probe()
{
    QFETCH(bool, rfc2217);
    QFETCH(int, segment);
    QFETCH(QString, counted);
    NetworkLine n(rfc2217, segment);
    // A live frame of 31 bytes, a third of them 0xFF.
    QByteArray frame;
    for (int i = 0; i < 31; ++i)
        frame.append(i % 3 == 0 ? char(0xFF) : char(0x30 + i));
    n.logger = [&frame](quint8 byte) { return byte == 0xBE ? frame : QByteArray(); };
    Traces traces;
    ProbeExchange probe(n.line, n.st);
    probe.setListener(&traces);
    n.channel(1).setReceiveHandler([&probe] { probe.receive(); });
    QVERIFY(probe.probe(1));
    QVERIFY(n.st.conectado);
    // The answer was counted, never read: exactly the logger's bytes, none of the telnet ones.
    QCOMPARE(traces.lines.value(0), counted);
    QVERIFY(!n.channel(1).isOpen());
    if (rfc2217)
        QCOMPARE(n.telnet->serial, QByteArray(1, char(0xBE)));
}

void TestNetworkExchanges::download_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("blocks");
    QTest::newRow("raw, the whole memory") << false << 0 << 4096;
    QTest::newRow("telnet, the whole memory") << true << 0 << 4096;
    QTest::newRow("telnet, the whole memory in pieces of seven") << true << 7 << 4096;
    QTest::newRow("raw, byte by byte") << false << 1 << 200;
    QTest::newRow("telnet, byte by byte") << true << 1 << 200;
}

void TestNetworkExchanges::download()
{
    QFETCH(bool, rfc2217);
    QFETCH(int, segment);
    QFETCH(int, blocks);
    NetworkLine n(rfc2217, segment);
    n.st.memo = qint16(blocks + 2);
    n.logger = downloadLogger(blocks);
    Blocks listener;
    DownloadExchange download(n.line, n.st);
    download.setListener(&listener);
    n.channel(4).setReceiveHandler([&download] { download.receive(); });
    QVERIFY(download.start());
    n.pump([&] { return listener.done || listener.failedExchange; });
    QVERIFY(listener.done);
    QVERIFY(!listener.failedExchange);
    QCOMPARE(listener.stored, blocks);
    for (int k = 0; k < blocks; ++k)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(n.st.memoria.row(k)), 64), block(k));
    QVERIFY(!download.isRunning());
    // The wake step's connection and the download's.
    QCOMPARE(n.server->attempts, 2);
    if (rfc2217) {
        QCOMPARE(n.telnet->serial.left(3), QByteArray("\xBE\x55\xAA", 3));
        QCOMPARE(n.telnet->serial.size(), 3 + blocks + 1);
        QCOMPARE(n.telnet->serialBeforeSettings, 0);
    }
}

void TestNetworkExchanges::serverGoesAwayHalfWay_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw") << false;
    QTest::newRow("telnet") << true;
}

void TestNetworkExchanges::serverGoesAwayHalfWay()
{
    QFETCH(bool, rfc2217);
    NetworkLine n(rfc2217, 0);
    n.logger = downloadLogger(4096);
    n.dropAfterBlocks = 100;
    Blocks listener;
    DownloadExchange download(n.line, n.st);
    download.setListener(&listener);
    n.channel(4).setReceiveHandler([&download] { download.receive(); });
    QStringList trace;
    n.channel(4).setTrace([&trace](const QString &text) { trace.append(text); });
    QVERIFY(download.start());
    n.pump([&] { return !download.isRunning(); });
    // The channel heard of it as of an unplugged adapter: closed, with the transport's reason.
    QVERIFY(!download.isRunning());
    QVERIFY(!listener.done);
    QCOMPARE(listener.stored, 100);
    const QString reason = QStringLiteral("el servidor station.example:4001 cortó la conexión");
    QCOMPARE(n.channel(4).errorString(), reason);
    QCOMPARE(trace, QStringList{QStringLiteral("COM 1: ") + reason});
}

QTEST_GUILESS_MAIN(TestNetworkExchanges)
#include "tst_networkexchanges.moc"
