// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/liveframe.h"
#include "protocol/liveexchange.h"
#include "protocolfixture.h"

#include <QTest>

#include <algorithm>

namespace {

using LiveEvent = LiveExchange::Event;

QByteArray frame(int k)
{
    QByteArray bytes(kLiveFrameBytes, '\0');
    for (int j = 0; j < kLiveFrameBytes; ++j)
        bytes[j] = char((k * 11 + j * 5) & 0xFF);
    return bytes;
}

QByteArray decoded(const QByteArray &bytes)
{
    return decodeLiveFrame(reinterpret_cast<const quint8 *>(bytes.constData()));
}

QList<QByteArray> framesOf(const std::vector<LiveEvent> &events)
{
    QList<QByteArray> texts;
    for (const LiveEvent &e : events)
        if (const auto *f = std::get_if<LiveExchange::FrameRead>(&e))
            texts.append(f->text);
    return texts;
}

int stopsOf(const std::vector<LiveEvent> &events)
{
    return int(std::count_if(events.begin(), events.end(), [](const LiveEvent &e) {
        return std::holds_alternative<LiveExchange::Stopped>(e);
    }));
}

// Live data against a logger that answers every 0xBE with the next frame; the operator stops after some
// frames, as a click between two notifications, and the frame already asked for still comes.
struct LiveRun
{
    LiveExchange live;
    ChannelHarness<LiveExchange> ch{live, openingThreshold(LiveExchange::opening())};
    int stopAfter = 1;
    int frames = 0;
    int sent = 0;
    int extra = 0; // bytes beyond each frame

    LiveRun()
    {
        ch.logger = [this](quint8 byte) -> QByteArray {
            if (byte != LiveExchange::Request)
                return {};
            return frame(sent++) + QByteArray(extra, '\x7F');
        };
        ch.afterStep = [this](const Step<LiveEvent> &step) {
            frames += int(framesOf(step.events).size());
            if (frames == stopAfter)
                live.stop();
        };
    }

    void run()
    {
        ch.transmit(LiveExchange::opening().command);
        ch.run();
    }
};

} // namespace

class tst_liveexchange : public QObject
{
    Q_OBJECT
private slots:
    void framesUntilStopped_data();
    void framesUntilStopped();
    void stoppedBeforeTheFirstFrame();
    void surplusBytesStartTheNextFrame();
    void frameNotification_data();
    void frameNotification();
};

void tst_liveexchange::framesUntilStopped_data()
{
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("lineEvent");
    QTest::newRow("one byte at a time") << Delivery::OneAtATime << 3 << 0;
    QTest::newRow("one byte at a time, CD changes between") << Delivery::OneAtATime << 3 << 5;
    QTest::newRow("frames at once") << Delivery::AllAtOnce << 3 << 0;
    // 15 bytes stay below the threshold; the other 16 bring the frame.
    QTest::newRow("frames split in two") << Delivery::Split << 3 << 0;
    QTest::newRow("stop at the first frame") << Delivery::AllAtOnce << 1 << 0;
}

void tst_liveexchange::framesUntilStopped()
{
    QFETCH(Delivery, delivery);
    QFETCH(int, stopAfter);
    QFETCH(int, lineEvent);
    LiveRun r;
    r.ch.delivery = delivery;
    r.ch.lineEventBefore = lineEvent;
    r.stopAfter = stopAfter;
    r.run();

    QList<QByteArray> expected;
    for (int k = 0; k <= stopAfter; ++k)
        expected << decoded(frame(k));
    QCOMPARE(framesOf(r.ch.events()), expected);
    // The frame that followed the stop closes the channel, and that is the last event.
    QCOMPARE(stopsOf(r.ch.events()), 1);
    QVERIFY(std::holds_alternative<LiveExchange::Stopped>(r.ch.events().back()));
    QVERIFY(!r.ch.isOpen());
    QVERIFY(!r.live.isOn());
    QCOMPARE(r.ch.flushes(), 1);
    QVERIFY(r.ch.traces().isEmpty());
    QVERIFY(r.ch.answered());
    QCOMPARE(r.ch.receives(), stopAfter + 1);
    // One request per frame: the opening's and one after each frame before the stop.
    QCOMPARE(r.ch.written(), QByteArray(stopAfter + 1, char(0xBE)));
}

void tst_liveexchange::stoppedBeforeTheFirstFrame()
{
    LiveRun r;
    r.stopAfter = -1;
    r.live.stop();
    r.run();
    QCOMPARE(framesOf(r.ch.events()), QList<QByteArray>{decoded(frame(0))});
    QCOMPARE(stopsOf(r.ch.events()), 1);
    QVERIFY(!r.ch.isOpen());
    QCOMPARE(r.ch.written(), QByteArray("\xBE"));
}

// Bytes beyond a frame are left where they are: they start the next frame, and each time the trace says so.
void tst_liveexchange::surplusBytesStartTheNextFrame()
{
    LiveRun r;
    r.ch.delivery = Delivery::AllAtOnce;
    r.extra = 1;
    r.stopAfter = 1;
    r.run();
    QCOMPARE(r.ch.traces(), (QStringList{QStringLiteral("falta"), QStringLiteral("falta")}));
    QCOMPARE(framesOf(r.ch.events()),
             (QList<QByteArray>{decoded(frame(0)), decoded(QByteArray(1, '\x7F') + frame(1).left(30))}));
    QCOMPARE(stopsOf(r.ch.events()), 1);
    QVERIFY(!r.ch.isOpen());
    QCOMPARE(r.ch.written(), QByteArray("\xBE\xBE"));
}

void tst_liveexchange::frameNotification_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QByteArray>("frameBytes"); // the 31 bytes decoded
    QTest::addColumn<QStringList>("traces");

    const QStringList falta{QStringLiteral("falta")};
    QTest::newRow("on, one frame") << true << 31 << frame(4) << QStringList{};
    QTest::newRow("on, two bytes more") << true << 33 << frame(4) << falta;
    // A channel on another threshold may report less: a missing byte counts as 0, as an empty input reads.
    QTest::newRow("on, ten bytes") << true << 10 << frame(4).left(10) + QByteArray(21, '\0') << QStringList{};
    QTest::newRow("stopped, one frame") << false << 31 << frame(4) << QStringList{};
    QTest::newRow("stopped, two bytes more") << false << 33 << frame(4) << falta;
}

void tst_liveexchange::frameNotification()
{
    QFETCH(bool, on);
    QFETCH(int, waiting);
    QFETCH(QByteArray, frameBytes);
    QFETCH(QStringList, traces);

    LiveExchange live;
    if (!on)
        live.stop();
    const QByteArray bytes = (frame(4) + QByteArray(2, '\x7F')).left(waiting);
    const Step<LiveEvent> step = live.receive(received(bytes));
    QCOMPARE(framesOf(step.events), QList<QByteArray>{decoded(frameBytes)});
    QCOMPARE(stopsOf(step.events), on ? 0 : 1);
    QCOMPARE(step.traceTexts(), traces);
    // "falta" follows the frame it came with.
    for (const auto &[at, text] : step.traces)
        QCOMPARE(at, std::size_t(1));
    QVERIFY(step.answered);
    QCOMPARE(step.take, qsizetype(kLiveFrameBytes));
    // While on, the next request goes out at once; after a stop the channel closes with its input dropped.
    QCOMPARE(step.write, on ? QByteArray("\xBE") : QByteArray());
    QCOMPARE(step.flush, !on);
    QCOMPARE(step.close, !on);
    QCOMPARE(live.isOn(), on);
}

QTEST_APPLESS_MAIN(tst_liveexchange)
#include "tst_liveexchange.moc"
