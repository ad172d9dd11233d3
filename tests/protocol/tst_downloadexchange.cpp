// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/memoria.h"
#include "protocol/downloadexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

using DownloadEvent = DownloadExchange::Event;

QByteArray block(int k)
{
    QByteArray bytes(64, '\0');
    for (int j = 0; j < 64; ++j)
        bytes[j] = char((k * 7 + j * 3 + k / 256) & 0xFF);
    return bytes;
}

QByteArray blocks(int n)
{
    QByteArray bytes;
    for (int k = 0; k < n; ++k)
        bytes += block(k);
    return bytes;
}

// The events as lines; a run of stored blocks, each with its row in order and the bytes the logger sent for
// it, is one line.
QStringList summary(const std::vector<DownloadEvent> &events)
{
    QStringList lines;
    int runStart = 0;
    int runEnd = 0;
    const auto endRun = [&] {
        if (runStart > 0)
            lines << QStringLiteral("stored %1-%2").arg(runStart).arg(runEnd);
        runStart = runEnd = 0;
    };
    for (const DownloadEvent &e : events) {
        if (const auto *b = std::get_if<DownloadExchange::BlockStored>(&e)) {
            if (b->block != block(b->row - 1)) {
                endRun();
                lines << QStringLiteral("stored %1 with wrong bytes").arg(b->row);
            } else if (runStart > 0 && b->row == runEnd + 1) {
                runEnd = b->row;
            } else {
                endRun();
                runStart = runEnd = b->row;
            }
            continue;
        }
        endRun();
        if (std::holds_alternative<DownloadExchange::HandshakeDone>(e)) {
            lines << QStringLiteral("handshake");
        } else if (const auto *f = std::get_if<DownloadExchange::Failed>(&e)) {
            if (f->failure == DownloadFailure::Exchange)
                lines << QStringLiteral("failed exchange");
            else
                lines << QStringLiteral("failed surplus %1 row %2%3")
                             .arg(f->waiting)
                             .arg(f->row)
                             .arg(f->block == block(f->row - 1) ? QString() : QStringLiteral(" wrong bytes"));
        } else if (std::holds_alternative<DownloadExchange::Finished>(e)) {
            lines << QStringLiteral("finished");
        }
    }
    endRun();
    return lines;
}

// The logger's side: echo, confirmation, then one block per request.
struct DownloadRun
{
    DownloadExchange download;
    ChannelHarness<DownloadExchange> ch{download, openingThreshold(DownloadExchange::opening())};
    quint8 echo = 0x55;
    quint8 confirmation = 0xAA;
    int total;
    int surplusAfter = -1; // more bytes after this block
    int surplusBytes = 1;
    int stallAfter = -1; // no block after this one
    int stage = 0;
    int sent = 0;

    explicit DownloadRun(int blockCount) : download(blockCount + 2), total(blockCount)
    {
        ch.logger = [this](quint8 byte) -> QByteArray {
            if (stage == 0 && byte == 0x55) {
                stage = 1;
                return QByteArray(1, char(echo));
            }
            if (stage == 1 && byte == 0xAA) {
                stage = 2;
                return QByteArray(1, char(confirmation));
            }
            if (stage == 2 && byte == 0x55 && sent < total) {
                if (stallAfter >= 0 && sent > stallAfter)
                    return {};
                QByteArray bytes = block(sent);
                if (sent == surplusAfter)
                    bytes.append(QByteArray(surplusBytes, '\0'));
                ++sent;
                return bytes;
            }
            return {};
        };
    }

    void run()
    {
        ch.transmit(DownloadExchange::opening().command);
        ch.run();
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
    void blockNotification_data();
    void blockNotification();
    void counterOutOfRange();
    void failureSendsNothingMore();
};

void tst_downloadexchange::wholeMemory_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<int>("lineEvent");
    QTest::newRow("blocks one byte at a time") << 6 << Delivery::OneAtATime << 0;
    QTest::newRow("blocks at once") << 6 << Delivery::AllAtOnce << 0;
    // Each block comes as 32 bytes, below the threshold, and then the 32 that complete it.
    QTest::newRow("blocks split across two notifications") << 6 << Delivery::Split << 0;
    QTest::newRow("blocks one byte at a time, overflows between") << 6 << Delivery::OneAtATime << 1008;
    QTest::newRow("the whole memory at once") << kDownloadBlocks << Delivery::AllAtOnce << 0;
    QTest::newRow("the whole memory split") << kDownloadBlocks << Delivery::Split << 0;
    QTest::newRow("the whole memory one byte at a time") << kDownloadBlocks << Delivery::OneAtATime << 0;
}

void tst_downloadexchange::wholeMemory()
{
    QFETCH(int, count);
    QFETCH(Delivery, delivery);
    QFETCH(int, lineEvent);
    DownloadRun r(count);
    r.ch.delivery = delivery;
    r.ch.lineEventBefore = lineEvent;
    r.run();

    QCOMPARE(summary(r.ch.events()),
             (QStringList{QStringLiteral("handshake"), QStringLiteral("stored 1-%1").arg(count),
                          QStringLiteral("finished")}));
    QVERIFY(r.ch.traces().isEmpty());
    QVERIFY(r.download.isFinished());
    QCOMPARE(r.download.rows(), count);
    QCOMPARE(r.download.blocks(), count);
    QCOMPARE(r.download.image(), blocks(count));
    QCOMPARE(r.download.count().contador, count + 2);
    QCOMPARE(r.download.count().dato, quint8(block(count - 1).at(0)));
    QVERIFY(!r.ch.isOpen());
    QCOMPARE(r.ch.threshold(), qint16(1));
    QCOMPARE(r.ch.flushes(), 0);
    // The command, 0xAA, the first request, then a request after every block, the last one included.
    QCOMPARE(r.ch.written(), QByteArray("\x55\xAA\x55", 3) + QByteArray(count, '\x55'));

    // One notification per handshake byte and one per block, however the bytes came.
    const std::vector<Step<DownloadEvent>> steps = r.ch.receiveSteps();
    QCOMPARE(steps.size(), std::size_t(count + 2));
    QCOMPARE(steps[0].take, qsizetype(1));
    QCOMPARE(steps[0].write, QByteArray("\xAA"));
    QCOMPARE(steps[0].threshold, qint16(0));
    QCOMPARE(steps[1].take, qsizetype(1));
    QCOMPARE(steps[1].write, QByteArray("\x55"));
    // The next notification comes when a whole block waits.
    QCOMPARE(steps[1].threshold, DownloadExchange::BlockSize);
    for (std::size_t i = 2; i < steps.size(); ++i) {
        QCOMPARE(steps[i].take, qsizetype(64));
        QVERIFY(steps[i].answered);
        QCOMPARE(steps[i].close, i + 1 == steps.size());
    }
    QCOMPARE(steps.back().threshold, qint16(1));
}

void tst_downloadexchange::failures_data()
{
    QTest::addColumn<quint8>("echo");
    QTest::addColumn<quint8>("confirmation");
    QTest::addColumn<int>("surplusAfter");
    QTest::addColumn<int>("surplusBytes");
    QTest::addColumn<int>("stallAfter");
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("open");

    const QString handshake = QStringLiteral("handshake");
    const QByteArray start("\x55\xAA\x55", 3);
    QTest::newRow("wrong echo") << quint8(0x54) << quint8(0xAA) << -1 << 0 << -1 << Delivery::AllAtOnce
                                << QStringList{QStringLiteral("failed exchange")} << QStringList{} << 0
                                << QByteArray("\x55") << false;
    QTest::newRow("wrong confirmation")
        << quint8(0x55) << quint8(0xAB) << -1 << 0 << -1 << Delivery::AllAtOnce
        << QStringList{QStringLiteral("failed exchange")} << QStringList{} << 0 << QByteArray("\x55\xAA")
        << false;
    // The block that came with the surplus is stored all the same; no request follows it.
    QTest::newRow("surplus byte after the third block")
        << quint8(0x55) << quint8(0xAA) << 2 << 1 << -1 << Delivery::AllAtOnce
        << QStringList{handshake, QStringLiteral("stored 1-2"), QStringLiteral("failed surplus 1 row 3")}
        << QStringList{QStringLiteral("InBufferCount=1")} << 3 << start + QByteArray(2, '\x55') << false;
    QTest::newRow("surplus byte after the third block, split")
        << quint8(0x55) << quint8(0xAA) << 2 << 1 << -1 << Delivery::Split
        << QStringList{handshake, QStringLiteral("stored 1-2"), QStringLiteral("failed surplus 1 row 3")}
        << QStringList{QStringLiteral("InBufferCount=1")} << 3 << start + QByteArray(2, '\x55') << false;
    QTest::newRow("five surplus bytes after the first block")
        << quint8(0x55) << quint8(0xAA) << 0 << 5 << -1 << Delivery::AllAtOnce
        << QStringList{handshake, QStringLiteral("failed surplus 5 row 1")}
        << QStringList{QStringLiteral("InBufferCount=5")} << 1 << start << false;
    // The checks after the surplus still run: the last block also finishes the download.
    QTest::newRow("surplus byte after the last block")
        << quint8(0x55) << quint8(0xAA) << 5 << 1 << -1 << Delivery::AllAtOnce
        << QStringList{handshake, QStringLiteral("stored 1-5"), QStringLiteral("failed surplus 1 row 6"),
                       QStringLiteral("finished")}
        << QStringList{QStringLiteral("InBufferCount=1")} << 6 << start + QByteArray(5, '\x55') << false;
    // The unit never times a reply out: the channel stays open for the driver's own limit.
    QTest::newRow("stalls after the third block")
        << quint8(0x55) << quint8(0xAA) << -1 << 0 << 2 << Delivery::AllAtOnce
        << QStringList{handshake, QStringLiteral("stored 1-3")} << QStringList{} << 3
        << start + QByteArray(3, '\x55') << true;
}

void tst_downloadexchange::failures()
{
    QFETCH(quint8, echo);
    QFETCH(quint8, confirmation);
    QFETCH(int, surplusAfter);
    QFETCH(int, surplusBytes);
    QFETCH(int, stallAfter);
    QFETCH(Delivery, delivery);
    QFETCH(QStringList, events);
    QFETCH(QStringList, traces);
    QFETCH(int, rows);
    QFETCH(QByteArray, written);
    QFETCH(bool, open);

    DownloadRun r(6);
    r.ch.delivery = delivery;
    r.echo = echo;
    r.confirmation = confirmation;
    r.surplusAfter = surplusAfter;
    r.surplusBytes = surplusBytes;
    r.stallAfter = stallAfter;
    r.run();

    QCOMPARE(summary(r.ch.events()), events);
    QCOMPARE(r.ch.traces(), traces);
    QCOMPARE(r.download.rows(), rows);
    QCOMPARE(r.download.image(), blocks(rows));
    QCOMPARE(r.ch.written(), written);
    QCOMPARE(r.ch.isOpen(), open);
    // A surplus drops the input before the channel closes.
    QCOMPARE(r.ch.flushes(), surplusAfter >= 0 ? 1 : 0);
    QCOMPARE(r.download.isFinished(), events.contains(QStringLiteral("finished")));
}

void tst_downloadexchange::blockNotification_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("traces");

    QTest::newRow("one block") << 64 << block(0) << QStringList{QStringLiteral("stored 1-1")}
                               << QStringList{};
    QTest::newRow("a byte more") << 65 << block(0) << QStringList{QStringLiteral("failed surplus 1 row 1")}
                                 << QStringList{QStringLiteral("InBufferCount=1")};
    // The count of the bytes beyond is a 16-bit one, as the line reports it.
    QTest::newRow("40000 bytes more")
        << 40064 << block(0) << QStringList{QStringLiteral("failed surplus 32767 row 1")}
        << QStringList{QStringLiteral("InBufferCount=32767")};
    // A channel on another threshold may report less: a missing byte counts as 0, as an empty input reads.
    QTest::newRow("ten bytes") << 10 << block(0).left(10) + QByteArray(54, '\0')
                               << QStringList{QStringLiteral("stored 1 with wrong bytes")} << QStringList{};
}

void tst_downloadexchange::blockNotification()
{
    QFETCH(int, waiting);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, events);
    QFETCH(QStringList, traces);

    DownloadExchange download(3);
    download.receive(received("\x55"));
    download.receive(received("\xAA"));
    const QByteArray bytes = (block(0) + QByteArray(40000, '\x01')).left(waiting);
    const Step<DownloadEvent> step = download.receive(received(bytes));

    QCOMPARE(summary(step.events), events + QStringList{QStringLiteral("finished")});
    QCOMPARE(step.traceTexts(), traces);
    QCOMPARE(download.image(), stored);
    QCOMPARE(download.rows(), 1);
    QCOMPARE(step.take, qsizetype(64));
    QCOMPARE(step.flush, !traces.isEmpty());
    QVERIFY(step.close);
    // The request goes out only after a block that came alone.
    QCOMPARE(step.write, traces.isEmpty() ? QByteArray("\x55") : QByteArray());
    if (const auto *f = std::get_if<DownloadExchange::Failed>(&step.events.front()))
        QCOMPARE(f->block, stored);
}

// A notification after the last block counts beyond memo: an exchange failure, and nothing is stored.
void tst_downloadexchange::counterOutOfRange()
{
    DownloadRun r(6);
    r.run();
    QVERIFY(r.download.isFinished());
    const QByteArray more = block(9);
    const Step<DownloadEvent> step = r.download.receive(received(more));
    QCOMPARE(summary(step.events), QStringList{QStringLiteral("failed exchange")});
    QVERIFY(step.close);
    QVERIFY(step.write.isEmpty());
    QVERIFY(step.traces.empty());
    QCOMPARE(step.take, qsizetype(1));
    QCOMPARE(r.download.count().contador, 9);
    QCOMPARE(r.download.rows(), 6);
    QCOMPARE(r.download.image(), blocks(6));
}

// A failure closes the channel at once: a byte the same notification would still send never goes out. With
// no blocks to ask for (memo 0) the echo itself counts beyond memo.
void tst_downloadexchange::failureSendsNothingMore()
{
    DownloadExchange download(0);
    ChannelHarness<DownloadExchange> ch(download, openingThreshold(DownloadExchange::opening()));
    ch.logger = [](quint8 byte) { return byte == 0x55 ? QByteArray(1, char(byte)) : QByteArray(); };
    ch.transmit(DownloadExchange::opening().command);
    ch.run();
    QCOMPARE(summary(ch.events()), QStringList{QStringLiteral("failed exchange")});
    QVERIFY(!ch.isOpen());
    QCOMPARE(ch.written(), QByteArray("\x55"));
}

QTEST_APPLESS_MAIN(tst_downloadexchange)
#include "tst_downloadexchange.moc"
