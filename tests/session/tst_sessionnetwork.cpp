// SPDX-License-Identifier: GPL-3.0-or-later
// The logger session, unchanged, over a network port of the fake network: the probe and a whole download
// through a raw and an rfc2217 server whose bytes arrive in pieces of any size, the memory full of 0xFF, and
// a server that goes away half-way.

#include "fakecomportserver.h"
#include "fakefiles.h"
#include "fakenetwork.h"
#include "fakeserial.h"
#include "link/serialchannel.h"
#include "manualclock.h"
#include "platform/transportfactory.h"
#include "session/loggersession.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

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

// Every fourth byte of every block is 0xFF, which a telnet server doubles.
QByteArray block(int k)
{
    QByteArray bytes(64, '\0');
    for (int j = 0; j < 64; ++j)
        bytes[j] = j % 4 == 0 ? char(0xFF) : char((k * 7 + j * 3) & 0xFF);
    return bytes;
}

// A live frame of 31 bytes, a third of them 0xFF: the probe's answer.
QByteArray frame()
{
    QByteArray bytes;
    for (int i = 0; i < 31; ++i)
        bytes.append(i % 3 == 0 ? char(0xFF) : char(0x30 + i));
    return bytes;
}

struct NetworkSession
{
    FakeSerialBus bus;
    FakeNetwork network;
    TransportFactory devices{bus, network};
    OnePort ports;
    PumpingClock clock;
    MemoryFiles files;
    FakeServer *server = network.addServer(QStringLiteral("station.example"), kPort);
    std::unique_ptr<FakeComPortServer> telnet;
    std::unique_ptr<LoggerSession> session;
    QStringList traces;
    std::vector<SessionFailure> failures;
    // The logger of a download: the probe's frame, the two echoes, then a block for each request.
    int blocks = 4096;
    int stage = 0;
    int sent = 0;
    // Above 0: the server goes away after this many blocks.
    int dropAfterBlocks = 0;

    NetworkSession(bool rfc2217, int segment)
    {
        server->segmentSize = segment;
        ports.path = QStringLiteral("%1://station.example:%2")
                         .arg(rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
                         .arg(kPort);
        const auto answer = [this, rfc2217](FakePeer &peer, quint8 byte) {
            const QByteArray reply = logger(byte);
            if (reply.isEmpty())
                return;
            rfc2217 ? FakeComPortServer::sendSerial(peer, reply) : peer.send(reply);
            if (reply.size() == 64 && sent == dropAfterBlocks)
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
        session = std::make_unique<LoggerSession>(LoggerSession::Seams{&devices, &ports, &clock, &files});
        QObject::connect(session.get(), &LoggerSession::trace,
                         [this](const QString &t) { traces.append(t); });
        QObject::connect(session.get(), &LoggerSession::failed,
                         [this](const SessionFailure &f) { failures.push_back(f); });
    }

    QByteArray logger(quint8 byte)
    {
        // The probe, and the wake step's probe byte, get a frame; the download's requests their answers.
        if (byte == 0xBE)
            return frame();
        if (stage == 0 && byte == 0x55) {
            stage = 1;
            return QByteArray(1, char(0x55));
        }
        if (stage == 1 && byte == 0xAA) {
            stage = 2;
            return QByteArray(1, char(0xAA));
        }
        if (stage == 2 && byte == 0x55 && sent < blocks)
            return block(sent++);
        return {};
    }

    bool discover()
    {
        bool found = false;
        const auto c = QObject::connect(session.get(), &LoggerSession::discoveryFinished,
                                        [&found](const DiscoveryResult &r) { found = r.port == 1; });
        DiscoveryRequest request;
        request.ports = {1};
        session->discover(request);
        QObject::disconnect(c);
        return found;
    }

    std::optional<DownloadResult> download()
    {
        std::optional<DownloadResult> result;
        const auto c = QObject::connect(session.get(), &LoggerSession::downloaded,
                                        [&result](const DownloadResult &r) { result = r; });
        DownloadRequest request;
        request.memo = blocks + 2;
        request.silenceLimitMs = 5000;
        session->download(request);
        QObject::disconnect(c);
        return result;
    }
};

} // namespace

class TestSessionNetwork : public QObject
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

void TestSessionNetwork::probe_data()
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

void TestSessionNetwork::probe()
{
    QFETCH(bool, rfc2217);
    QFETCH(int, segment);
    QFETCH(QString, counted);
    NetworkSession n(rfc2217, segment);
    QVERIFY(n.discover());
    // The answer was counted, never read: exactly the logger's bytes, none of the telnet ones.
    QCOMPARE(n.traces.value(0), counted);
    QVERIFY(!n.session->channel(1).isOpen());
    if (rfc2217)
        QCOMPARE(n.telnet->serial, QByteArray(1, char(0xBE)));
}

void TestSessionNetwork::download_data()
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

void TestSessionNetwork::download()
{
    QFETCH(bool, rfc2217);
    QFETCH(int, segment);
    QFETCH(int, blocks);
    NetworkSession n(rfc2217, segment);
    n.blocks = blocks;
    QVERIFY(n.discover());
    const std::optional<DownloadResult> d = n.download();
    QVERIFY(d);
    QVERIFY(n.failures.empty());
    QCOMPARE(d->blocks, blocks);
    for (int k = 0; k < blocks; ++k)
        QCOMPARE(d->image.mid(k * 64, 64), block(k));
    QVERIFY(!n.session->channel(4).isOpen());
    // The probe's connection, the wake step's and the download's.
    QCOMPARE(n.server->attempts, 3);
    if (rfc2217) {
        // The probe, the wake step's probe byte, the request, the confirmation, and one request per block
        // and one after the last.
        QCOMPARE(n.telnet->serial, QByteArray("\xBE\xBE\x55\xAA", 4) + QByteArray(blocks + 1, '\x55'));
        QCOMPARE(n.telnet->serialBeforeSettings, 0);
    }
}

void TestSessionNetwork::serverGoesAwayHalfWay_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw") << false;
    QTest::newRow("telnet") << true;
}

void TestSessionNetwork::serverGoesAwayHalfWay()
{
    QFETCH(bool, rfc2217);
    NetworkSession n(rfc2217, 0);
    n.dropAfterBlocks = 100;
    QVERIFY(n.discover());
    n.traces.clear();
    QVERIFY(!n.download());
    // The channel heard of it as of an unplugged adapter: closed, with the transport's reason; the download
    // ends as cut off half-way.
    const QString reason = QStringLiteral("el servidor station.example:4001 cortó la conexión");
    QCOMPARE(n.traces, QStringList{QStringLiteral("COM 1: ") + reason});
    QCOMPARE(n.failures.size(), size_t(1));
    QCOMPARE(n.failures.front().kind, SessionFailure::Kind::Dropped);
    QCOMPARE(n.failures.front().hostReason, reason);
    QVERIFY(!n.session->channel(4).isOpen());
}

QTEST_GUILESS_MAIN(TestSessionNetwork)
#include "tst_sessionnetwork.moc"
