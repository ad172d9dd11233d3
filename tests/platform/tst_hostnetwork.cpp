// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostnetwork.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The host's TCP connection against a server of the test's own on loopback, on a port the host picks: bytes
// both ways without delay, the ends told apart, and a close that hands the server every byte sent before it.
class TestHostNetwork : public QObject
{
    Q_OBJECT
private slots:
    void failureKinds_data();
    void failureKinds();
    void bytesBothWays();
    void byNameAndByAddress_data();
    void byNameAndByAddress();
    void refusedAtOnce();
    void peerCloseIsTold();
    void closeHandsOverTheLastBytes();
    void closeWaitsForTheServerToLetGo_data();
    void closeWaitsForTheServerToLetGo();
    void waitForInputKeepsItsTime();
};

namespace {

struct Server
{
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;

    explicit Server(const QHostAddress &address = QHostAddress::LocalHost) { server.listen(address, 0); }
    quint16 port() const { return server.serverPort(); }
    bool take()
    {
        if (!server.waitForNewConnection(5000))
            return false;
        peer.reset(server.nextPendingConnection());
        return peer != nullptr;
    }
};

// A server on a thread of its own, as a serial device server: once the program's end reaches it, it takes
// lingerMs to let the serial port go and close its own end.
class LingeringServer
{
public:
    explicit LingeringServer(int lingerMs)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, lingerMs] {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[256];
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
            ::close(client);
        });
    }
    ~LingeringServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace

void TestHostNetwork::failureKinds_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("failure");
    using F = NetworkConnection::Failure;
    QTest::newRow("refused") << int(QAbstractSocket::ConnectionRefusedError) << int(F::Refused);
    QTest::newRow("unknown host") << int(QAbstractSocket::HostNotFoundError) << int(F::UnknownHost);
    QTest::newRow("network or host unreachable") << int(QAbstractSocket::NetworkError) << int(F::NoRoute);
    QTest::newRow("timed out") << int(QAbstractSocket::SocketTimeoutError) << int(F::TimedOut);
    QTest::newRow("closed by the peer") << int(QAbstractSocket::RemoteHostClosedError) << int(F::Closed);
    QTest::newRow("anything else") << int(QAbstractSocket::SocketResourceError) << int(F::Other);
}

void TestHostNetwork::failureKinds()
{
    QFETCH(int, error);
    QFETCH(int, failure);
    QCOMPARE(int(HostNetworkConnection::failureFor(QAbstractSocket::SocketError(error))), failure);
}

void TestHostNetwork::bytesBothWays()
{
    Server s;
    QVERIFY(s.server.isListening());
    HostNetworkConnection connection;
    QCOMPARE(connection.connectTo(QStringLiteral("127.0.0.1"), s.port(), 5000),
             NetworkConnection::Failure::None);
    QVERIFY(connection.isConnected());
    QVERIFY(s.take());
#ifdef Q_OS_LINUX
    // Bytes go out at once, one at a time.
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    QCOMPARE(::getsockopt(int(s.peer->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
#endif
    QVERIFY(connection.send(QByteArray("\x55\xFF", 2)));
    QTRY_COMPARE(s.peer->bytesAvailable(), qint64(2));
    QCOMPARE(s.peer->readAll(), QByteArray("\x55\xFF", 2));
    QSignalSpy received(&connection, &NetworkConnection::received);
    s.peer->write(QByteArray(64, '\xFF'));
    s.peer->flush();
    QVERIFY(connection.waitForInput(5000));
    QByteArray got = connection.takeReceived();
    while (got.size() < 64 && connection.waitForInput(5000))
        got += connection.takeReceived();
    QCOMPARE(got, QByteArray(64, '\xFF'));
    QVERIFY(!received.isEmpty());
}

void TestHostNetwork::byNameAndByAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("IPv4 address") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("IPv6 address") << QStringLiteral("::1") << true;
    // localhost may stand for ::1 first: the address that takes the connection wins.
    QTest::newRow("a name") << QStringLiteral("localhost") << false;
}

void TestHostNetwork::byNameAndByAddress()
{
    QFETCH(QString, host);
    QFETCH(bool, ipv6);
    Server s(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    if (!s.server.isListening())
        QSKIP("this host has no loopback address of that kind");
    HostNetworkConnection connection;
    QCOMPARE(connection.connectTo(host, s.port(), 5000), NetworkConnection::Failure::None);
    QVERIFY(s.take());
}

void TestHostNetwork::refusedAtOnce()
{
    quint16 port = 0;
    {
        Server s;
        port = s.port();
    }
    HostNetworkConnection connection;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(connection.connectTo(QStringLiteral("127.0.0.1"), port, 5000),
             NetworkConnection::Failure::Refused);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!connection.isConnected());
    QVERIFY(!connection.failureText().isEmpty());
    QVERIFY(!connection.send("x"));
}

void TestHostNetwork::peerCloseIsTold()
{
    Server s;
    HostNetworkConnection connection;
    QCOMPARE(connection.connectTo(QStringLiteral("127.0.0.1"), s.port(), 5000),
             NetworkConnection::Failure::None);
    QVERIFY(s.take());
    QSignalSpy ended(&connection, &NetworkConnection::ended);
    s.peer->write("bye");
    s.peer->flush();
    s.peer->disconnectFromHost();
    QVERIFY(ended.wait(5000));
    QCOMPARE(connection.failure(), NetworkConnection::Failure::Closed);
    QVERIFY(!connection.isConnected());
    // What came before the end can still be read.
    QCOMPARE(connection.takeReceived(), QByteArray("bye"));
    QVERIFY(connection.waitForInput(0));
}

void TestHostNetwork::closeHandsOverTheLastBytes()
{
    // Bytes the program never read do not keep its last ones from the server.
    Server s;
    HostNetworkConnection connection;
    QCOMPARE(connection.connectTo(QStringLiteral("127.0.0.1"), s.port(), 5000),
             NetworkConnection::Failure::None);
    QVERIFY(s.take());
    // Still in the host's queue, not read by the socket: no event is handled before the close.
    s.peer->write(QByteArray(4096, 'u'));
    s.peer->flush();
    QSignalSpy ended(&connection, &NetworkConnection::ended);
    QVERIFY(connection.send("last"));
    connection.close(500);
    QVERIFY(!connection.isConnected());
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT(
        (got += s.peer->readAll()).size() >= 4 || s.peer->state() == QAbstractSocket::UnconnectedState, 5000);
    got += s.peer->readAll();
    QCOMPARE(got, QByteArray("last"));
    QTRY_COMPARE_WITH_TIMEOUT(s.peer->state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(ended.count(), 0);
}

void TestHostNetwork::closeWaitsForTheServerToLetGo_data()
{
    QTest::addColumn<int>("lingerMs");
    QTest::addColumn<int>("drainMs");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::newRow("the server closes soon") << 150 << 2000 << 140 << 1500;
    QTest::newRow("the server takes longer than the limit") << 1000 << 300 << 290 << 900;
}

void TestHostNetwork::closeWaitsForTheServerToLetGo()
{
    QFETCH(int, lingerMs);
    QFETCH(int, drainMs);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    LingeringServer server(lingerMs);
    QVERIFY(server.port() != 0);
    HostNetworkConnection connection;
    QCOMPARE(connection.connectTo(QStringLiteral("127.0.0.1"), server.port(), 5000),
             NetworkConnection::Failure::None);
    QVERIFY(connection.send("x"));
    QElapsedTimer timer;
    timer.start();
    connection.close(drainMs);
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= minMs && took <= maxMs, qPrintable(QString::number(took)));
    QVERIFY(!connection.isConnected());
}

void TestHostNetwork::waitForInputKeepsItsTime()
{
    Server s;
    HostNetworkConnection connection;
    QCOMPARE(connection.connectTo(QStringLiteral("127.0.0.1"), s.port(), 5000),
             NetworkConnection::Failure::None);
    QVERIFY(s.take());
    HostNetwork network;
    const qint64 start = network.monotonicMs();
    QVERIFY(!connection.waitForInput(150));
    const qint64 waited = network.monotonicMs() - start;
    QVERIFY2(waited >= 140 && waited < 2000, qPrintable(QString::number(waited)));
}

QTEST_GUILESS_MAIN(TestHostNetwork)
#include "tst_hostnetwork.moc"
