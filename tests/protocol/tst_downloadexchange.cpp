// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/downloadexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

struct DownloadLog : DownloadListener
{
    EventLog log;
    int blocks = 0;
    void trace(const QString &text) override { log.add(QStringLiteral("trace:") + text); }
    void handshakeDone() override { log.add(QStringLiteral("handshake")); }
    void blockStored(int row) override
    {
        ++blocks;
        if (row != blocks)
            log.add(QStringLiteral("row out of order: %1").arg(row));
    }
    void failed(DownloadFailure failure) override
    {
        log.add(failure == DownloadFailure::Surplus ? QStringLiteral("failed:surplus")
                                                    : QStringLiteral("failed:exchange"));
    }
    void finished() override { log.add(QStringLiteral("finished")); }
};

QByteArray block(int k)
{
    QByteArray bytes(64, '\0');
    for (int j = 0; j < 64; ++j)
        bytes[j] = char((k * 7 + j * 3 + k / 256) & 0xFF);
    return bytes;
}

// The logger's side: echo, confirmation, then one block per request.
struct DownloadRun
{
    ProtocolLine p;
    DownloadLog listener;
    DownloadExchange download{p.line, p.st};
    quint8 echo = 0x55;
    quint8 confirmation = 0xAA;
    int blocks;
    int surplusAfter = -1; // one byte more after this block
    int stallAfter = -1;   // no block after this one
    int stage = 0;
    int sentBlocks = 0;

    explicit DownloadRun(int blocks) : blocks(blocks)
    {
        p.st.memo = blocks + 2;
        download.setListener(&listener);
        p.channel(4).setReceiveHandler([this] { download.receive(); });
        p.answer = [this](quint8 byte) -> QByteArray {
            if (byte == 0xBE)
                return {};
            if (stage == 0 && byte == 0x55) {
                stage = 1;
                return QByteArray(1, char(echo));
            }
            if (stage == 1 && byte == 0xAA) {
                stage = 2;
                return QByteArray(1, char(confirmation));
            }
            if (stage == 2 && byte == 0x55 && sentBlocks < this->blocks) {
                if (stallAfter >= 0 && sentBlocks > stallAfter)
                    return {};
                QByteArray bytes = block(sentBlocks);
                if (sentBlocks == surplusAfter)
                    bytes.append('\x00');
                ++sentBlocks;
                return bytes;
            }
            return {};
        };
    }

    bool run(const std::function<void()> &beforeOpen = {})
    {
        const bool answered = download.start(beforeOpen);
        p.pump();
        return answered;
    }
};

} // namespace

class tst_downloadexchange : public QObject
{
    Q_OBJECT
private slots:
    void wholeMemory_data();
    void wholeMemory();
    void failures_data();
    void failures();
    void startResetsTheState();
    void silentLogger();
    void stallIsVisibleToTheDriver();
    void cancelClosesTheChannel();
};

void tst_downloadexchange::wholeMemory_data()
{
    QTest::addColumn<int>("blocks");
    QTest::addColumn<Delivery>("delivery");
    QTest::newRow("blocks one byte at a time") << 6 << Delivery::OneAtATime;
    QTest::newRow("blocks at once") << 6 << Delivery::AllAtOnce;
    QTest::newRow("blocks split across two notifications") << 6 << Delivery::Split;
    QTest::newRow("the whole memory at once") << 4096 << Delivery::AllAtOnce;
}

void tst_downloadexchange::wholeMemory()
{
    QFETCH(int, blocks);
    QFETCH(Delivery, delivery);
    DownloadRun r(blocks);
    r.p.delivery = delivery;
    QVERIFY(r.run());

    QCOMPARE(r.listener.log.events, (QStringList{QStringLiteral("handshake"), QStringLiteral("finished")}));
    QCOMPARE(r.listener.blocks, blocks);
    QCOMPARE(r.p.st.conti, blocks);
    QCOMPARE(r.p.st.contador, blocks + 2);
    for (int k = 0; k < blocks; ++k)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.p.st.memoria.row(k)), 64), block(k));
    QVERIFY(!r.download.isRunning());
    QCOMPARE(r.p.channel(4).receiveThreshold(), qint16(1));
    // The wake byte, 0x55, 0xAA, the first request, then a request after every block, the last one included.
    QCOMPARE(r.p.logger->written.left(4), QByteArray("\xBE\x55\xAA\x55", 4));
    QCOMPARE(r.p.logger->written.mid(4), QByteArray(blocks, '\x55'));
}

void tst_downloadexchange::failures_data()
{
    QTest::addColumn<quint8>("echo");
    QTest::addColumn<quint8>("confirmation");
    QTest::addColumn<int>("surplusAfter");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("conti");

    QTest::newRow("wrong echo") << quint8(0x54) << quint8(0xAA) << -1
                                << QStringList{QStringLiteral("failed:exchange")} << 0;
    QTest::newRow("wrong confirmation")
        << quint8(0x55) << quint8(0xAB) << -1 << QStringList{QStringLiteral("failed:exchange")} << 0;
    QTest::newRow("surplus byte after the third block")
        << quint8(0x55) << quint8(0xAA) << 2
        << QStringList{QStringLiteral("handshake"), QStringLiteral("trace:InBufferCount=1"),
                       QStringLiteral("failed:surplus")}
        << 3;
}

void tst_downloadexchange::failures()
{
    QFETCH(quint8, echo);
    QFETCH(quint8, confirmation);
    QFETCH(int, surplusAfter);
    QFETCH(QStringList, events);
    QFETCH(int, conti);
    DownloadRun r(6);
    r.p.delivery = Delivery::AllAtOnce;
    r.echo = echo;
    r.confirmation = confirmation;
    r.surplusAfter = surplusAfter;
    QVERIFY(r.run());
    QCOMPARE(r.listener.log.events, events);
    QCOMPARE(r.p.st.conti, conti);
    QVERIFY(!r.download.isRunning());
}

void tst_downloadexchange::startResetsTheState()
{
    DownloadRun r(1);
    r.p.st.conti = 77;
    r.p.st.linea = true;
    r.p.clock.tod = QTime(23, 59, 58);
    bool channelClosedBeforeOpen = false;
    QVERIFY(
        r.run([&] { channelClosedBeforeOpen = !r.p.channel(4).isOpen() && r.p.clock.settles.size() == 1; }));
    QVERIFY(channelClosedBeforeOpen);
    QVERIFY(!r.p.st.linea);
    QCOMPARE(r.p.st.horaini, QTime(23, 59, 58));
    QCOMPARE(r.p.st.conti, 1);
}

void tst_downloadexchange::silentLogger()
{
    DownloadRun r(6);
    r.echo = 0;
    r.p.answer = nullptr;
    r.p.st.conectado = true;
    QVERIFY(!r.download.start());
    QVERIFY(!r.p.st.conectado);
    QCOMPARE(r.p.clock.mono, qint64(3000));
    QCOMPARE(r.p.logger->written, QByteArray("\xBE\x55", 2));
}

void tst_downloadexchange::stallIsVisibleToTheDriver()
{
    DownloadRun r(6);
    r.stallAfter = 2;
    QVERIFY(r.run());
    QCOMPARE(r.p.st.conti, 3);
    QVERIFY(r.download.isRunning());
    const qint64 before = r.download.msSinceLastNotification();
    r.p.clock.advance(10000);
    QCOMPARE(r.download.msSinceLastNotification(), before + 10000);
    QCOMPARE(r.listener.log.events, QStringList{QStringLiteral("handshake")});
}

void tst_downloadexchange::cancelClosesTheChannel()
{
    DownloadRun r(6);
    r.stallAfter = 0;
    QVERIFY(r.run());
    QVERIFY(r.download.isRunning());
    r.download.cancel();
    QVERIFY(!r.download.isRunning());
}

QTEST_GUILESS_MAIN(tst_downloadexchange)
#include "tst_downloadexchange.moc"
