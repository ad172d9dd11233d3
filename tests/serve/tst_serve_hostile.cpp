// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli serve under traffic meant to harm it, on loopback: bytes that are no HTTP, a large header, a
// thousand connections left idle, a client that reads its answer a byte at a time. Through all of it the
// service answers another client at once and its memory stays within bounds.

#include "archive/archivefixture.h"
#include "servetest.h"

#include <QTest>

#include <cerrno>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace {

const QByteArray kSerial = "02080057";

// An answer to a fresh client, and how long it took.
int freshStatus(quint16 port, qint64 *ms = nullptr, const QByteArray &path = "/api/stations")
{
    QElapsedTimer t;
    t.start();
    const int status = httpGet(port, path).status;
    if (ms)
        *ms = t.elapsed();
    return status;
}

} // namespace

class TestServeHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void malformedRequests_data();
    void malformedRequests();
    void largeHeaders_data();
    void largeHeaders();
    void aThousandIdleConnections();
    void slowReader();
    void manyBadClientsLeaveMemoryBounded();
    void idleConnectionsAreClosed();

private:
    QTemporaryDir m_dir;
    QString m_url;
    ServeProcess m_serve;
};

void TestServeHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_url = m_dir.filePath(QStringLiteral("archive.sqlite"));
    std::unique_ptr<Archive> a = openArchive(m_url);
    QVERIFY(a);
    // Thirty days of ten-minute records: a download of them is far larger than the sockets' buffers.
    std::vector<DecodedRecord> records;
    for (QDateTime t = plain(2016, 9, 1, 0, 10); t <= plain(2016, 10, 1); t = t.addSecs(600))
        records.push_back(recordAt(t));
    QVERIFY(a->merge(downloadOf(QString::fromLatin1(kSerial)), records));
    a.reset();
    QVERIFY2(m_serve.start(m_url, {QStringLiteral("--idle-timeout"), QStringLiteral("60")}),
             m_serve.log().constData());
    QCOMPARE(freshStatus(m_serve.port()), 200);
}

void TestServeHostile::cleanupTestCase()
{
    QCOMPARE(m_serve.stop(), 0);
}

void TestServeHostile::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not HTTP") << QByteArray("GARBAGE\r\n\r\n");
    QTest::newRow("a method alone") << QByteArray("GET\r\n\r\n");
    QTest::newRow("no version") << QByteArray("GET /api/stations\r\n\r\n");
    QTest::newRow("an unknown version") << QByteArray("GET / HTTP/7.3\r\n\r\n");
    QTest::newRow("a header without a colon") << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n");
    QTest::newRow("a control character in the path") << QByteArray("GET /\x01 HTTP/1.1\r\n\r\n", 20);
    QTest::newRow("a NUL in the path") << QByteArray("GET /\0 HTTP/1.1\r\n\r\n", 19);
    QTest::newRow("a pattern in the path") << QByteArray("GET /%1%2%25%n HTTP/1.1\r\n\r\n");
    QTest::newRow("a negative length") << QByteArray("GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n");
}

void TestServeHostile::malformedRequests()
{
    QFETCH(QByteArray, bytes);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_serve.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(bytes);
    // Long before its idle time the service has either given up on the connection or answered what its
    // parser could read; it never waits on such bytes.
    static const QRegularExpression answer(QStringLiteral("^HTTP/1\\.1 [1-5]\\d\\d .*\r\n\r\n"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QByteArray received;
    bool closed = false, answered = false;
    QElapsedTimer waited;
    waited.start();
    while (!closed && !answered && waited.elapsed() < 2000) {
        closed = closedByServer(socket, 100, &received);
        answered = answer.match(QString::fromLatin1(received)).hasMatch();
    }
    QVERIFY2(closed || answered, bytes.toHex().constData());
    QVERIFY2(!received.contains("root:"), received.constData());
    QCOMPARE(freshStatus(m_serve.port()), 200);
    QVERIFY(m_serve.running());
}

void TestServeHostile::largeHeaders_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("answered");
    QTest::newRow("8 KiB") << 8 * 1024 << true;
    QTest::newRow("1 MiB") << 1024 * 1024 << false;
}

void TestServeHostile::largeHeaders()
{
    QFETCH(int, size);
    QFETCH(bool, answered);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_serve.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(requestText("/api/stations", {"X-Relleno: " + QByteArray(size, 'a')}));
    if (answered) {
        QCOMPARE(readAnswer(socket).status, 200);
    } else {
        // Bytes that never make a request are not kept: the line is refused or left to stall, and others
        // are answered all the same.
        socket.waitForBytesWritten(2000);
        QByteArray received;
        closedByServer(socket, 2000, &received);
        QVERIFY2(received.isEmpty() || received.startsWith("HTTP/1.1 4"), received.left(200).constData());
    }
    qint64 ms = 0;
    QCOMPARE(freshStatus(m_serve.port(), &ms), 200);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
}

void TestServeHostile::aThousandIdleConnections()
{
    const qint64 before = m_serve.residentKiB();
    QVERIFY(before > 0);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    const auto openIdle = [&](int n) {
        for (int i = 0; i < n; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, m_serve.port());
        }
        for (const auto &s : idle)
            s->waitForConnected(5000);
    };
    openIdle(1000);
    int connected = 0;
    for (const auto &s : idle)
        connected += s->state() == QAbstractSocket::ConnectedState;
    QCOMPARE(connected, 1000);
    qint64 ms = 0;
    QCOMPARE(freshStatus(m_serve.port(), &ms), 200);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    QCOMPARE(freshStatus(m_serve.port(), &ms, "/api/stations/" + kSerial + "/records?points=500"), 200);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));

    // Past the limit of open connections the longest idle ones make room: a new client is still answered.
    openIdle(300);
    QCOMPARE(freshStatus(m_serve.port(), &ms), 200);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    // The kernel's own word on each line: an end of stream waits to be read on the closed ones. Lines the
    // kernel took past its accept queue reach the service a little later.
    const auto closed = [&idle] {
        int n = 0;
        for (const auto &s : idle) {
            char byte = 0;
            const ssize_t got = ::recv(int(s->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            n += got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() >= 1300 - 1024, 10000);
    const qint64 after = m_serve.residentKiB();
    QVERIFY2(after - before < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB to %2 KiB").arg(before).arg(after)));
}

void TestServeHostile::slowReader()
{
    QTcpSocket slow;
    // A small window, so that the answer waits on the service's side of the line, not in the kernel's.
    slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    slow.setReadBufferSize(1);
    slow.connectToHost(QHostAddress::LocalHost, m_serve.port());
    QVERIFY(slow.waitForConnected(5000));
    slow.write(requestText("/api/stations/" + kSerial + "/records.csv?from=2016-09-01&to=2016-09-30"));
    QVERIFY(slow.waitForBytesWritten(5000));
    QByteArray got;
    for (int second = 0; second < 3; ++second) {
        QElapsedTimer tick;
        tick.start();
        qint64 ms = 0;
        QCOMPARE(freshStatus(m_serve.port(), &ms), 200);
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        while (tick.elapsed() < 1000)
            slow.waitForReadyRead(int(1000 - tick.elapsed()));
        got += slow.read(1);
    }
    QVERIFY2(got.startsWith("HTT"), got.constData());
}

void TestServeHostile::manyBadClientsLeaveMemoryBounded()
{
    // A first round settles the allocator; the second may not add to it beyond a small margin.
    qint64 settled = 0;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 500; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_serve.port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(i % 2 ? QByteArray("GARBAGE\r\n\r\n") : requestText("/%2e%2e/%2e%2e/etc/passwd"));
            QVERIFY(socket.waitForBytesWritten(5000));
            if (i % 2)
                QVERIFY(closedByServer(socket, 3000));
            else
                QCOMPARE(readAnswer(socket).status, 404);
        }
        if (round == 0)
            settled = m_serve.residentKiB();
    }
    const qint64 after = m_serve.residentKiB();
    QVERIFY2(after - settled < 8 * 1024,
             qPrintable(QStringLiteral("%1 KiB to %2 KiB").arg(settled).arg(after)));
    QCOMPARE(freshStatus(m_serve.port()), 200);
}

void TestServeHostile::idleConnectionsAreClosed()
{
    ServeProcess quick;
    QVERIFY2(quick.start(m_url, {QStringLiteral("--idle-timeout"), QStringLiteral("1")}),
             quick.log().constData());
    QTcpSocket silent, halfway, tls, kept;
    for (QTcpSocket *s : {&silent, &halfway, &tls, &kept}) {
        s->connectToHost(QHostAddress::LocalHost, quick.port());
        QVERIFY(s->waitForConnected(5000));
    }
    halfway.write("GET /api/stat");
    // A TLS client's hello, which the parser waits on for more.
    tls.write(QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
    kept.write(requestText("/api/stations"));
    QCOMPARE(readAnswer(kept).status, 200);
    QElapsedTimer waited;
    waited.start();
    QVERIFY(closedByServer(silent, 4000));
    QVERIFY(closedByServer(halfway, 4000));
    QVERIFY(closedByServer(tls, 4000));
    QVERIFY(closedByServer(kept, 4000));
    QVERIFY2(waited.elapsed() >= 500, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(freshStatus(quick.port()), 200);
}

QTEST_GUILESS_MAIN(TestServeHostile)
#include "tst_serve_hostile.moc"
