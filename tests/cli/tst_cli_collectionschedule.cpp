// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/collectionschedule.h"
#include "stationentries.h"

#include <QTest>

// When the collector runs each station: its daily time, the back-off of a failed one, and what a collector
// that starts again takes up from the archive.
class TestCollectionSchedule : public QObject
{
    Q_OBJECT
private slots:
    void defaultTimesSpreadOverAServer();
    void backoffGrowsToItsCap_data();
    void backoffGrowsToItsCap();
    void due_data();
    void due();
    void aFailedStationKeepsItsBackoffWhileTheOthersKeepTheirDays();
};

void TestCollectionSchedule::defaultTimesSpreadOverAServer()
{
    const CollectionSchedule s({station("norte", "tcp://10.1.2.3:4001"),
                                station("sur", "tcp://10.1.2.3:4002"), station("este", "tcp://10.1.2.3:4003"),
                                station("cable", "/dev/ttyUSB0"), station("oeste", "rfc2217://10.9.9.9:4001"),
                                station("fija", "tcp://10.1.2.3:4004", QTime(6, 15))});
    // Ten minutes apart on one server; another server a minute later; a schedule of its own kept.
    QCOMPARE(s.dailyTime("norte"), QTime(4, 0));
    QCOMPARE(s.dailyTime("sur"), QTime(4, 10));
    QCOMPARE(s.dailyTime("este"), QTime(4, 20));
    QCOMPARE(s.dailyTime("cable"), QTime(4, 1));
    QCOMPARE(s.dailyTime("oeste"), QTime(4, 2));
    QCOMPARE(s.dailyTime("fija"), QTime(6, 15));
}

void TestCollectionSchedule::backoffGrowsToItsCap_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("minutes");
    QTest::newRow("first") << 1 << 5;
    QTest::newRow("second") << 2 << 10;
    QTest::newRow("third") << 3 << 20;
    QTest::newRow("fifth") << 5 << 80;
    QTest::newRow("sixth, capped") << 6 << 120;
    QTest::newRow("fiftieth") << 50 << 120;
}

void TestCollectionSchedule::backoffGrowsToItsCap()
{
    QFETCH(int, failures);
    QFETCH(int, minutes);
    QCOMPARE(CollectionSchedule::backoffMinutes(failures), minutes);
}

void TestCollectionSchedule::due_data()
{
    QTest::addColumn<QString>("history"); // none, ok, failed, interrupted
    QTest::addColumn<QDateTime>("started");
    QTest::addColumn<QDateTime>("ended");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QDateTime>("due");

    const QDateTime now = at(19, 10, 0);
    QTest::newRow("never collected: at once") << "none" << QDateTime() << QDateTime() << 0 << now;
    QTest::newRow("collected this morning: tomorrow at its time")
        << "ok" << at(19, 4, 30) << at(19, 4, 31) << 0 << at(20, 4, 30);
    QTest::newRow("collected before its time today: today at its time")
        << "ok" << at(19, 1, 0) << at(19, 1, 1) << 0 << at(19, 4, 30);
    // A collector that was stopped for days: the time that passed is due at once.
    QTest::newRow("collected days ago") << "ok" << at(15, 4, 30) << at(15, 4, 31) << 0 << at(16, 4, 30);
    QTest::newRow("failed once: five minutes after")
        << "failed" << at(19, 4, 30) << at(19, 4, 31) << 1 << at(19, 4, 36);
    QTest::newRow("failed four times in a row: forty minutes after")
        << "failed" << at(19, 9, 0) << at(19, 9, 2) << 4 << at(19, 9, 42);
    QTest::newRow("cut off by a stop: at once")
        << "interrupted" << at(19, 4, 30) << at(19, 4, 31) << 0 << now;
}

void TestCollectionSchedule::due()
{
    QFETCH(QString, history);
    QFETCH(QDateTime, started);
    QFETCH(QDateTime, ended);
    QFETCH(int, failures);
    QFETCH(QDateTime, due);
    CollectionSchedule s({station("norte", "/dev/ttyUSB0", QTime(4, 30))});
    if (history != QLatin1String("none")) {
        CollectionSchedule::LastRun last;
        last.started = started;
        last.ended = ended;
        last.ok = history == QLatin1String("ok");
        last.interrupted = history == QLatin1String("interrupted");
        last.failures = failures;
        s.resume("norte", last);
    }
    QCOMPARE(s.due("norte", at(19, 10, 0)), due);
}

void TestCollectionSchedule::aFailedStationKeepsItsBackoffWhileTheOthersKeepTheirDays()
{
    CollectionSchedule s(
        {station("norte", "/dev/ttyUSB0", QTime(4, 30)), station("sur", "/dev/ttyUSB1", QTime(4, 30))});
    s.finished("norte", at(19, 4, 30), at(19, 4, 31), true, false);
    s.finished("sur", at(19, 4, 30), at(19, 4, 32), false, false);
    QCOMPARE(s.due("norte", at(19, 4, 32)), at(20, 4, 30));
    QCOMPARE(s.due("sur", at(19, 4, 32)), at(19, 4, 37));
    s.finished("sur", at(19, 4, 37), at(19, 4, 38), false, false);
    QCOMPARE(s.failuresInARow("sur"), 2);
    QCOMPARE(s.due("sur", at(19, 4, 38)), at(19, 4, 48));
    // A good run ends the back-off: the next is a day on.
    s.finished("sur", at(19, 4, 48), at(19, 4, 49), true, false);
    QCOMPARE(s.failuresInARow("sur"), 0);
    QCOMPARE(s.due("sur", at(19, 4, 49)), at(20, 4, 30));
    QCOMPARE(s.due("norte", at(19, 4, 49)), at(20, 4, 30));
}

QTEST_APPLESS_MAIN(TestCollectionSchedule)
#include "tst_cli_collectionschedule.moc"
