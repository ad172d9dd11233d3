// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/liveframe.h"
#include "protocol/liveexchange.h"
#include "protocolfixture.h"

#include <QTest>

namespace {

QByteArray frame(int k)
{
    QByteArray bytes(kLiveFrameBytes, '\0');
    for (int j = 0; j < kLiveFrameBytes; ++j)
        bytes[j] = char((k * 11 + j * 5) & 0xFF);
    return bytes;
}

QByteArray decoded(int k)
{
    const QByteArray bytes = frame(k);
    return decodeLiveFrame(reinterpret_cast<const quint8 *>(bytes.constData()));
}

struct LiveRun
{
    ProtocolLine p;
    LiveExchange live{p.line, p.st};
    struct Log : LiveListener
    {
        LiveRun *run = nullptr;
        EventLog log;
        int stopAfter = 1;
        QList<QByteArray> frames;
        void trace(const QString &text) override { log.add(QStringLiteral("trace:") + text); }
        void frameRead(const QByteArray &text) override
        {
            frames.append(text);
            log.add(QStringLiteral("frame"));
            // The operator stops after some frames, as a click between two notifications; the frame already
            // asked for still comes.
            if (frames.size() == stopAfter)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [this] { run->live.stop(); }, Qt::QueuedConnection);
        }
        void stopped() override { log.add(QStringLiteral("stopped")); }
    } listener;
    int sent = 0;
    int extra = 0; // bytes beyond each frame

    LiveRun()
    {
        listener.run = this;
        live.setListener(&listener);
        p.channel(6).setReceiveHandler([this] { live.receive(); });
        p.answer = [this](quint8 byte) -> QByteArray {
            if (byte != 0xBE)
                return {};
            return frame(sent++) + QByteArray(extra, '\x7F');
        };
    }

    bool run()
    {
        const bool answered = live.start();
        p.pump();
        return answered;
    }
};

} // namespace

class tst_liveexchange : public QObject
{
    Q_OBJECT
private slots:
    void framesUntilStopped_data();
    void framesUntilStopped();
    void surplusBytesAreTraced();
    void silentLogger();
    void startAfterAStopWithoutItsFrameOpensAfresh();
};

void tst_liveexchange::framesUntilStopped_data()
{
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("one byte at a time") << Delivery::OneAtATime << 3;
    QTest::newRow("frames at once") << Delivery::AllAtOnce << 3;
    QTest::newRow("frames split in two") << Delivery::Split << 3;
    QTest::newRow("stop at the first frame") << Delivery::AllAtOnce << 1;
}

void tst_liveexchange::framesUntilStopped()
{
    QFETCH(Delivery, delivery);
    QFETCH(int, stopAfter);
    LiveRun r;
    r.p.delivery = delivery;
    r.listener.stopAfter = stopAfter;
    QVERIFY(r.run());

    QStringList expected;
    for (int k = 0; k <= stopAfter; ++k)
        expected << QStringLiteral("frame");
    expected << QStringLiteral("stopped");
    QCOMPARE(r.listener.log.events, expected);
    for (int k = 0; k <= stopAfter; ++k)
        QCOMPARE(r.listener.frames.at(k), decoded(k));
    QCOMPARE(r.p.st.linea6, decoded(stopAfter));
    QVERIFY(!r.p.st.linea);
    QVERIFY(!r.live.isRunning());
    // One request per frame, no wake step.
    QCOMPARE(r.p.logger->written, QByteArray(stopAfter + 1, char(0xBE)));
    QVERIFY(r.p.clock.settles.isEmpty());
}

void tst_liveexchange::surplusBytesAreTraced()
{
    LiveRun r;
    r.p.delivery = Delivery::AllAtOnce;
    r.extra = 1;
    r.listener.stopAfter = 1;
    QVERIFY(r.run());
    QVERIFY(r.listener.log.events.contains(QStringLiteral("trace:falta")));
    QVERIFY(!r.live.isRunning());
}

void tst_liveexchange::silentLogger()
{
    ProtocolLine p;
    LiveExchange live(p.line, p.st);
    p.st.conectado = true;
    QVERIFY(!live.start());
    QVERIFY(!p.st.conectado);
    QVERIFY(p.st.linea);
    QCOMPARE(p.clock.mono, qint64(2000));
    QVERIFY(p.clock.settles.isEmpty());
}

void tst_liveexchange::startAfterAStopWithoutItsFrameOpensAfresh()
{
    LiveRun r;
    r.p.answer = nullptr;
    r.live.start();
    r.live.stop();
    QVERIFY(r.live.isRunning());
    const int opens = r.p.logger->openCount;
    r.live.start();
    QCOMPARE(r.p.logger->openCount, opens + 1);
    QVERIFY(r.live.isRunning());
}

QTEST_GUILESS_MAIN(tst_liveexchange)
#include "tst_liveexchange.moc"
