// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/collector.h"
#include "manualclock.h"
#include "stationentries.h"

#include <QCoreApplication>
#include <QTest>

#include <csignal>

namespace {

// Runs that take the clock's time: each ends once its duration has passed on the clock, as the test's
// outcome for it says, or at once as interrupted after a stop.
class FakeRunner : public StationRunner
{
public:
    explicit FakeRunner(ManualClock &clock) : clock(clock) {}

    struct Start
    {
        QString station;
        QDateTime at;
        QDateTime ended;
    };
    QList<Start> starts;
    // How many runs of a station fail before one succeeds; -1: every one fails.
    QHash<QString, int> failuresBefore;
    int durationMs = 60 * 1000;
    int mostAtOnce = 0;
    // Whatever started while its station or its port was already under way.
    QStringList overlaps;
    std::function<bool(const QString &, const QString &)> samePort;
    std::function<void()> onStart;
    int stops = 0;

    void start(const StationEntry &s) override
    {
        for (const Running &r : std::as_const(running)) {
            if (r.station.name == s.name || r.station.port == s.port ||
                (samePort && samePort(r.station.port, s.port)))
                overlaps.append(s.name + QStringLiteral(" beside ") + r.station.name);
        }
        running.append({s, now(), clock.monotonicMs() + durationMs, false});
        starts.append({s.name, now(), {}});
        mostAtOnce = std::max(mostAtOnce, int(running.size()));
        if (onStart)
            onStart();
    }

    void stopAll(int) override
    {
        ++stops;
        for (Running &r : running) {
            r.interrupted = true;
            r.endMs = clock.monotonicMs();
        }
    }

    qint64 msToNextEnd() const
    {
        qint64 next = std::numeric_limits<qint64>::max();
        for (const Running &r : running)
            next = std::min(next, std::max<qint64>(0, r.endMs - clock.monotonicMs()));
        return next;
    }

    void finishDue()
    {
        for (qsizetype i = 0; i < running.size();) {
            if (running.at(i).endMs > clock.monotonicMs()) {
                ++i;
                continue;
            }
            const Running r = running.takeAt(i);
            CollectionRun run;
            run.station = r.station.name;
            run.port = r.station.port;
            run.started = r.started;
            run.ended = now();
            const int before = failuresBefore.value(run.station, 0);
            int &done = runsOf[run.station];
            if (r.interrupted)
                run.outcome = CollectionRun::Outcome::Interrupted;
            else if (before < 0 || done < before)
                run.outcome = CollectionRun::Outcome::Failed;
            ++done;
            for (Start &s : starts) {
                if (s.station == run.station && s.at == run.started)
                    s.ended = run.ended;
            }
            emit finished(run, {});
        }
    }

    QList<QDateTime> startsOf(const QString &name) const
    {
        QList<QDateTime> times;
        for (const Start &s : starts) {
            if (s.station == name)
                times.append(s.at);
        }
        return times;
    }
    QList<Start> runsOfStation(const QString &name) const
    {
        QList<Start> runs;
        for (const Start &s : starts) {
            if (s.station == name)
                runs.append(s);
        }
        return runs;
    }

private:
    struct Running
    {
        StationEntry station;
        QDateTime started;
        qint64 endMs = 0;
        bool interrupted = false;
    };
    QDateTime now() const { return QDateTime(clock.today(), clock.timeOfDay()); }

    ManualClock &clock;
    QList<Running> running;
    QHash<QString, int> runsOf;
};

// The collector's waits: time passes up to the next end of a run, which then ends; past stopAtMs the
// collector is stopped as systemd stops it.
class RunClock : public ManualClock
{
public:
    FakeRunner *runner = nullptr;
    Collector *collector = nullptr;
    qint64 stopAtMs = 30LL * 24 * 60 * 60 * 1000;

    void processEventsFor(int ms) override
    {
        QCoreApplication::processEvents();
        advance(int(std::min<qint64>(ms, runner->msToNextEnd())));
        runner->finishDue();
        if (mono >= stopAtMs && collector && !collector->stopped())
            collector->stop(SIGTERM);
    }
};

struct Setup
{
    RunClock clock;
    FakeRunner runner{clock};
    std::unique_ptr<Collector> collector;

    Setup(const QList<StationEntry> &stations, int jobs, bool once, const QDateTime &start,
          Collector::SamePort samePort = {})
    {
        clock.date = start.date();
        clock.tod = start.time();
        clock.runner = &runner;
        runner.samePort = samePort;
        collector = std::make_unique<Collector>(stations, runner, clock, Collector::Options{jobs, once},
                                                std::move(samePort));
        clock.collector = collector.get();
    }
    // Stops the service at that time of the clock.
    void stopAt(const QDateTime &end) { clock.stopAtMs = QDateTime(clock.date, clock.tod).msecsTo(end); }
};

QList<StationEntry> twelveStations()
{
    QList<StationEntry> list;
    for (int i = 1; i <= 12; ++i)
        list.append(station(QStringLiteral("e%1").arg(i), QStringLiteral("tcp://10.0.0.%1:4001").arg(i)));
    return list;
}

} // namespace

// The collector over a stand-in for the station runs and the clock seam: how many run at once, one port at a
// time, a failed station's back-off beside the others' days, --once, a restart and a stop.
class TestCollector : public QObject
{
    Q_OBJECT
private slots:
    void onceRunsEveryStationOnceAtMostJobsAtATime_data();
    void onceRunsEveryStationOnceAtMostJobsAtATime();
    void onePortIsNeverUsedByTwoRunsAtOnce();
    void onceDoesNotRetryAFailedStation();
    void aFailedStationIsRetriedOnItsBackoffWhileTheOthersKeepTheirSchedule();
    void aRestartTakesUpTheScheduleFromTheArchive();
    void aStopEndsTheRunsUnderWayAndStartsNoOther_data();
    void aStopEndsTheRunsUnderWayAndStartsNoOther();
};

void TestCollector::onceRunsEveryStationOnceAtMostJobsAtATime_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("minutes"); // the whole collection's time on the clock
    QTest::newRow("one at a time") << 1 << 12;
    QTest::newRow("four") << 4 << 3;
    QTest::newRow("all twelve") << 12 << 1;
    QTest::newRow("more jobs than stations") << 20 << 1;
}

void TestCollector::onceRunsEveryStationOnceAtMostJobsAtATime()
{
    QFETCH(int, jobs);
    QFETCH(int, minutes);
    Setup s(twelveStations(), jobs, true, at(7, 12, 0));
    s.collector->exec();
    QCOMPARE(s.runner.starts.size(), 12);
    for (int i = 1; i <= 12; ++i)
        QCOMPARE(s.runner.startsOf(QStringLiteral("e%1").arg(i)).size(), 1);
    QCOMPARE(s.runner.mostAtOnce, std::min(jobs, 12));
    QCOMPARE(s.collector->collectedStations(), 12);
    QCOMPARE(s.collector->failedStations(), 0);
    // Each run starts as soon as one ends: no time is lost between them.
    QCOMPARE(s.clock.mono, qint64(minutes) * 60 * 1000);
}

void TestCollector::onePortIsNeverUsedByTwoRunsAtOnce()
{
    // "USB0" and "by-id" are one adapter under two names.
    const auto samePort = [](const QString &a, const QString &b) {
        const auto adapter = [](const QString &p) { return p.contains("USB0") || p.contains("by-id"); };
        return a == b || (adapter(a) && adapter(b));
    };
    Setup s({station("a", "/dev/ttyUSB0"), station("b", "/dev/serial/by-id/usb-FTDI"),
             station("c", "/dev/ttyUSB1"), station("d", "/dev/ttyUSB0")},
            4, true, at(7, 12, 0), samePort);
    s.collector->exec();
    QCOMPARE(s.runner.overlaps, QStringList());
    QCOMPARE(s.runner.starts.size(), 4);
    // c runs beside the first of the one adapter's stations; the other two follow one after the other.
    QCOMPARE(s.runner.mostAtOnce, 2);
    QCOMPARE(s.clock.mono, qint64(3) * 60 * 1000);
}

void TestCollector::onceDoesNotRetryAFailedStation()
{
    Setup s(twelveStations(), 4, true, at(7, 12, 0));
    s.runner.failuresBefore.insert("e3", -1);
    s.runner.failuresBefore.insert("e10", -1);
    QStringList ended;
    s.collector->setOnFinished(
        [&ended](const CollectionRun &run, const QStringList &) { ended.append(run.station); });
    s.collector->exec();
    QCOMPARE(s.runner.startsOf("e3").size(), 1);
    QCOMPARE(s.runner.startsOf("e10").size(), 1);
    QCOMPARE(s.runner.starts.size(), 12);
    QCOMPARE(ended.size(), 12);
    QCOMPARE(s.collector->failedStations(), 2);
    QCOMPARE(s.collector->collectedStations(), 10);
    QVERIFY(!s.collector->stopped());
}

void TestCollector::aFailedStationIsRetriedOnItsBackoffWhileTheOthersKeepTheirSchedule()
{
    Setup s({station("norte", "tcp://10.0.0.1:4001", QTime(4, 0)),
             station("sur", "tcp://10.0.0.1:4002", QTime(4, 10)),
             station("este", "tcp://10.0.0.2:4001", QTime(4, 20))},
            2, false, at(7, 12, 0));
    // Four failures in a row, then it answers again.
    s.runner.failuresBefore.insert("este", 4);
    s.stopAt(at(9, 12, 0));
    s.collector->exec();
    QVERIFY(s.collector->stopped());

    // A collector that never ran takes every station at once (two at a time), then each on its day.
    QCOMPARE(s.runner.startsOf("norte"), (QList<QDateTime>{at(7, 12, 0), at(8, 4, 0), at(9, 4, 0)}));
    QCOMPARE(s.runner.startsOf("sur"), (QList<QDateTime>{at(7, 12, 0), at(8, 4, 10), at(9, 4, 10)}));
    const QList<FakeRunner::Start> este = s.runner.runsOfStation("este");
    QCOMPARE(este.size(), 5 + 2);
    QCOMPARE(este.first().at, at(7, 12, 1));
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(este.at(k).at, este.at(k - 1).ended.addSecs(CollectionSchedule::backoffMinutes(k) * 60));
    QVERIFY(CollectionSchedule::backoffMinutes(4) > CollectionSchedule::backoffMinutes(1));
    // Collected at last on the 7th: its daily time from then on.
    QCOMPARE(este.at(5).at, at(8, 4, 20));
    QCOMPARE(este.at(6).at, at(9, 4, 20));
    QCOMPARE(s.runner.overlaps, QStringList());
}

void TestCollector::aRestartTakesUpTheScheduleFromTheArchive()
{
    Setup s({station("norte", "tcp://10.0.0.1:4001", QTime(4, 0)),
             station("sur", "tcp://10.0.0.1:4002", QTime(4, 10)),
             station("este", "tcp://10.0.0.2:4001", QTime(4, 20)),
             station("oeste", "/dev/ttyUSB0", QTime(4, 30))},
            4, false, at(7, 12, 0));
    CollectionRun norte;
    norte.station = "norte";
    norte.started = at(7, 4, 0);
    norte.ended = at(7, 4, 2);
    CollectionRun sur = norte;
    sur.station = "sur";
    sur.started = at(7, 11, 50);
    sur.ended = at(7, 11, 58);
    sur.outcome = CollectionRun::Outcome::Failed;
    CollectionRun este = norte;
    este.station = "este";
    este.started = at(7, 11, 0);
    este.ended = at(7, 11, 1);
    este.outcome = CollectionRun::Outcome::Interrupted;
    s.collector->resume({norte, sur, este});
    s.stopAt(at(8, 5, 0));
    s.collector->exec();
    QCOMPARE(s.runner.startsOf("norte"), (QList<QDateTime>{at(8, 4, 0)}));
    QCOMPARE(
        s.runner.startsOf("sur"),
        (QList<QDateTime>{sur.ended.addSecs(CollectionSchedule::kFirstBackoffMinutes * 60), at(8, 4, 10)}));
    // A run that was cut off, and a station never run, go at once.
    QCOMPARE(s.runner.startsOf("este"), (QList<QDateTime>{at(7, 12, 0), at(8, 4, 20)}));
    QCOMPARE(s.runner.startsOf("oeste"), (QList<QDateTime>{at(7, 12, 0), at(8, 4, 30)}));
}

void TestCollector::aStopEndsTheRunsUnderWayAndStartsNoOther_data()
{
    QTest::addColumn<bool>("once");
    QTest::newRow("once") << true;
    QTest::newRow("service") << false;
}

void TestCollector::aStopEndsTheRunsUnderWayAndStartsNoOther()
{
    QFETCH(bool, once);
    Setup s(twelveStations(), 4, once, at(7, 12, 0));
    s.runner.durationMs = 10 * 60 * 1000;
    int interrupted = 0;
    s.collector->setOnFinished([&interrupted](const CollectionRun &run, const QStringList &) {
        interrupted += run.outcome == CollectionRun::Outcome::Interrupted;
    });
    s.stopAt(at(7, 12, 15));
    s.collector->exec();
    QVERIFY(s.collector->stopped());
    QCOMPARE(s.collector->stopSignal(), SIGTERM);
    // Four ran, four more were half-way when the stop came, the last four never started.
    QCOMPARE(s.runner.starts.size(), 8);
    QCOMPARE(s.runner.stops, 1);
    QCOMPARE(interrupted, 4);
    QCOMPARE(s.collector->collectedStations(), 4);
    QVERIFY(!s.collector->leftRunsBehind());
    QCOMPARE(s.clock.mono, qint64(15) * 60 * 1000);
}

QTEST_GUILESS_MAIN(TestCollector)
#include "tst_cli_collector.moc"
