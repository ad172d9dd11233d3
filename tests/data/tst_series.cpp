// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/series.h"

#include "recordfixture.h"

#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QList<int>)

namespace {

quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

const QDateTime kStart(QDate(2016, 9, 7), QTime(0, 0), Qt::UTC);

// The default record stamped the given number of minutes after 7 Sept 2016 00:00.
Record at(int minutes)
{
    const QDateTime t = kStart.addSecs(qint64(minutes) * 60);
    const char clock[] = {
        char(bcd(t.time().hour())), char(bcd(t.time().minute())), char(0),
        char(bcd(t.date().day())),  char(bcd(t.date().month())),  char(bcd(t.date().year() - 2000))};
    return Record().set(0, QByteArray(clock, 6));
}

qint64 ms(int minutes)
{
    return kStart.addSecs(qint64(minutes) * 60).toMSecsSinceEpoch();
}

// Records in memory order, two per row from row 6 on, the rest erased.
std::vector<DecodedRecord> decoded(const QList<Record> &records, float nserie = 0)
{
    auto m = std::make_unique<Memoria>();
    m->fill(0xFF);
    for (qsizetype i = 0; i < records.size(); ++i)
        putRecord(*m, 6 + int(i / 2), int(i % 2), records[i]);
    return decodeRecords(*m, kMemo, nserie);
}

QList<int> runStarts(const RecordSeries &s)
{
    QList<int> out;
    for (const auto &[first, last] : s.runs)
        out.append(first);
    return out;
}

} // namespace

// The charts draw what the exports write: every decoded record once, in time order, with a break wherever
// the logger missed a sampling interval.
class TestSeries : public QObject
{
    Q_OBJECT

private slots:
    void valuesAndTimesPerQuantity();
    void gapsWhereIntervalsAreMissing_data();
    void gapsWhereIntervalsAreMissing();
    void rainPerIntervalAndRunningTotal();
    void hour24FollowsTheDayBefore();
    void evaporationOnlyForItsModel_data();
    void evaporationOnlyForItsModel();
    void noRecordsGiveAnEmptySeries();
    void quantityLists_data();
    void quantityLists();
    void ticksOnRoundSteps_data();
    void ticksOnRoundSteps();
};

void TestSeries::valuesAndTimesPerQuantity()
{
    // Second record: temperature raw 300 (-7.5), humidity raw 0 (-26), direction byte 40 (90 degrees),
    // wind raw 125 (0), radiation raw 1000 (2.66), pressure raw 102 (179.8), rain 0.
    const QList<Record> records{
        at(0),
        at(5).set(8, QByteArray("\x00\x00\x01\x2C\x28\x00\x7D\x03\xE8\x00\x66\x00", 12)),
        at(10).set(19, QByteArray(1, char(7))),
    };
    const RecordSeries s = buildSeries(decoded(records));
    QCOMPARE(s.size(), 3);
    QCOMPARE(s.times, (QList<qint64>{ms(0), ms(5), ms(10)}));
    QCOMPARE(s.stepMs, qint64(5 * 60 * 1000));
    QCOMPARE(s.channel(Channel::Temperatura), (QList<double>{25, -7.5, 25}));
    QCOMPARE(s.channel(Channel::Humedad), (QList<double>{38, -26, 38}));
    QCOMPARE(s.channel(Channel::Direccion), (QList<double>{180, 90, 180}));
    QCOMPARE(s.channel(Channel::Velocidad), (QList<double>{5, 0, 5}));
    QCOMPARE(s.channel(Channel::Radiacion)[1], double(2.66f));
    QCOMPARE(s.channel(Channel::Presion), (QList<double>{double(100.7f), double(179.8f), double(100.7f)}));
    QCOMPARE(s.channel(Channel::Lluvia), (QList<double>{double(0.6f), 0, double(1.4f)}));
    QVERIFY(!s.evaporation);
    QCOMPARE(s.runs.size(), std::size_t(1));
}

void TestSeries::gapsWhereIntervalsAreMissing_data()
{
    QTest::addColumn<QList<int>>("minutes"); // record moments, in memory order
    QTest::addColumn<QList<int>>("starts");  // indexes (in time order) where a run begins
    QTest::addColumn<int>("step");           // minutes

    QTest::newRow("regular") << QList<int>{0, 5, 10, 15, 20} << QList<int>{0} << 5;
    QTest::newRow("one missing interval") << QList<int>{0, 5, 15, 20, 25} << QList<int>{0, 2} << 5;
    QTest::newRow("two gaps") << QList<int>{0, 10, 20, 60, 70, 80, 200} << QList<int>{0, 3, 6} << 10;
    QTest::newRow("a late record is no gap") << QList<int>{0, 10, 20, 34, 40, 50} << QList<int>{0} << 10;
    QTest::newRow("just over 1.5 intervals") << QList<int>{0, 10, 20, 36, 46, 56} << QList<int>{0, 3} << 10;
    QTest::newRow("single record") << QList<int>{30} << QList<int>{0} << 0;
    QTest::newRow("memory wrapped") << QList<int>{60, 65, 70, 0, 5, 10} << QList<int>{0, 3} << 5;
    // As many 5- as 10-minute steps: the interval is the shorter one, whichever comes first.
    QTest::newRow("tie, shorter step first") << QList<int>{0, 5, 10, 20, 30} << QList<int>{0, 3, 4} << 5;
    QTest::newRow("tie, longer step first") << QList<int>{0, 10, 20, 25, 30} << QList<int>{0, 1, 2} << 5;
    QTest::newRow("hourly over days") << QList<int>{0, 60, 120, 180, 1440 + 180} << QList<int>{0, 4} << 60;
}

void TestSeries::gapsWhereIntervalsAreMissing()
{
    QFETCH(QList<int>, minutes);
    QFETCH(QList<int>, starts);
    QFETCH(int, step);
    QList<Record> records;
    for (int m : minutes)
        records.append(at(m));
    const RecordSeries s = buildSeries(decoded(records));

    QList<int> sorted = minutes;
    std::sort(sorted.begin(), sorted.end());
    QList<qint64> expected;
    for (int m : sorted)
        expected.append(ms(m));
    QCOMPARE(s.times, expected);
    QCOMPARE(s.stepMs, qint64(step) * 60 * 1000);
    QCOMPARE(runStarts(s), starts);
    QCOMPARE(s.runs.back().second, s.size());
    for (std::size_t i = 1; i < s.runs.size(); ++i)
        QCOMPARE(s.runs[i - 1].second, s.runs[i].first);
}

void TestSeries::rainPerIntervalAndRunningTotal()
{
    const int counts[] = {3, 0, 5, 0, 1};
    QList<Record> records;
    for (int i = 0; i < 5; ++i)
        records.append(at(i * 15).set(19, QByteArray(1, char(counts[i]))));
    // The memory holds them out of order; the total runs in time order.
    std::swap(records[0], records[4]);
    const RecordSeries s = buildSeries(decoded(records));
    const QList<double> rain = s.channel(Channel::Lluvia);
    const QList<double> total = s.channel(Channel::LluviaTotal);
    const double expectedRain[] = {0.6, 0, 1.0, 0, 0.2};
    const double expectedTotal[] = {0.6, 0.6, 1.6, 1.6, 1.8};
    QCOMPARE(rain.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QVERIFY2(qAbs(rain[i] - expectedRain[i]) < 1e-6, qPrintable(QString::number(i)));
        QVERIFY2(qAbs(total[i] - expectedTotal[i]) < 1e-6, qPrintable(QString::number(i)));
    }
}

void TestSeries::hour24FollowsTheDayBefore()
{
    // 23:55 of 7 Sept, then a record stamped hour 24 of 7 Sept: five minutes later, not a day earlier.
    const QList<Record> records{at(23 * 60 + 55), at(0).set(0, QByteArray("\x24\x00\x00", 3))};
    const RecordSeries s = buildSeries(decoded(records));
    QCOMPARE(s.times, (QList<qint64>{ms(23 * 60 + 55), ms(24 * 60)}));
    QCOMPARE(s.runs.size(), std::size_t(1));
}

void TestSeries::evaporationOnlyForItsModel_data()
{
    QTest::addColumn<float>("nserie");
    QTest::addColumn<bool>("evaporation");
    QTest::newRow("evaporation model") << 2080000.0f << true;
    QTest::newRow("just past the range") << 2080100.0f << false;
    QTest::newRow("ordinary") << 2070001.0f << false;
}

void TestSeries::evaporationOnlyForItsModel()
{
    QFETCH(float, nserie);
    QFETCH(bool, evaporation);
    const QList<Record> records{at(0).set(23, QByteArray("\x01\x2C", 2)), at(10)};
    const RecordSeries s = buildSeries(decoded(records, nserie));
    QCOMPARE(s.evaporation, evaporation);
    QCOMPARE(availableQuantities(s).contains(Quantity::Evaporacion), evaporation);
    QCOMPARE(availableQuantities(s).size(), evaporation ? 7 : 6);
    QCOMPARE(s.channel(Channel::Evaporacion)[0], evaporation ? double(3.0f) : 0.0);
}

void TestSeries::noRecordsGiveAnEmptySeries()
{
    const RecordSeries s = buildSeries(decoded({}));
    QVERIFY(s.isEmpty());
    QVERIFY(s.runs.empty());
    QCOMPARE(s.stepMs, qint64(0));
    for (const QList<double> &v : s.values)
        QVERIFY(v.isEmpty());
}

void TestSeries::quantityLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("names"); // parsed, or the name refused
    QTest::newRow("three") << "temp,rh,rain" << true << "temp,rh,rain";
    QTest::newRow("all") << "temp,rh,rain,wind,pressure,radiation,evaporation" << true
                         << "temp,rh,rain,wind,pressure,radiation,evaporation";
    QTest::newRow("blanks and case") << " Temp , WIND" << true << "temp,wind";
    QTest::newRow("twice") << "rain,rain,temp" << true << "rain,temp";
    QTest::newRow("unknown") << "temp,snow" << false << "snow";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("only commas") << ",," << false << ",,";
}

void TestSeries::quantityLists()
{
    QFETCH(QString, list);
    QFETCH(bool, ok);
    QFETCH(QString, names);
    QString bad;
    const std::optional<QList<Quantity>> parsed = parseQuantities(list, &bad);
    QCOMPARE(parsed.has_value(), ok);
    if (!ok) {
        QCOMPARE(bad, names);
        return;
    }
    QStringList back;
    for (Quantity q : *parsed)
        back.append(quantityName(q));
    QCOMPARE(back.join(QLatin1Char(',')), names);
}

void TestSeries::ticksOnRoundSteps_data()
{
    QTest::addColumn<int>("from"); // minutes after the start
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("six hours, hourly")
        << 0 << 6 * 60 << 7 << QStringList{"07/09 00:00", "07/09 01:00", "07/09 02:00", "07/09 03:00",
                                           "07/09 04:00", "07/09 05:00", "07/09 06:00"};
    QTest::newRow("first tick after the start")
        << 7 << 52 << 4 << QStringList{"07/09 00:15", "07/09 00:30", "07/09 00:45"};
    QTest::newRow("days") << 0 << 5 * 1440 + 30 << 4
                          << QStringList{"08/09 00:00", "10/09 00:00", "12/09 00:00"};
    QTest::newRow("empty range") << 10 << 10 << 5 << QStringList{};
}

void TestSeries::ticksOnRoundSteps()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, maxTicks);
    QFETCH(QStringList, labels);
    const QList<TimeTick> ticks = timeTicks(ms(from), ms(to), maxTicks);
    QStringList got;
    for (const TimeTick &t : ticks) {
        got.append(t.label);
        QVERIFY(t.ms >= ms(from) && t.ms <= ms(to));
        QCOMPARE(momentText(t.ms, QStringLiteral("dd/MM HH:mm")), t.label);
    }
    QCOMPARE(got, labels);
    QVERIFY(ticks.size() <= maxTicks);
}

QTEST_APPLESS_MAIN(TestSeries)
#include "tst_series.moc"
