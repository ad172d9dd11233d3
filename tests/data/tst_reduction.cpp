// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/reduction.h"

#include <QTest>

#include <cmath>
#include <numeric>

Q_DECLARE_METATYPE(QList<qint64>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

using Buckets = QList<QPair<int, int>>;

Buckets bucketsOf(const std::vector<Bucket> &buckets)
{
    Buckets out;
    for (const Bucket &b : buckets)
        out.append({int(b.first), int(b.last)});
    return out;
}

PeriodRow row(qint64 time, double base, std::optional<double> evaporation = std::nullopt)
{
    PeriodRow r;
    r.time = time;
    r.temperatura = base;
    r.humedad = 50 + base;
    r.direccion = 10 * base;
    r.velocidad = 2 * base;
    r.radiacion = base / 10;
    r.presion = 100 + base / 100;
    r.lluvia = 0.2 * std::fmod(base, 3);
    r.evaporacion = evaporation;
    return r;
}

// A year every 10 minutes with a daily wave, from 1 Jan 2016.
std::vector<PeriodRow> year(bool evaporation)
{
    constexpr qint64 kStart = 1451606400;
    std::vector<PeriodRow> rows;
    for (int i = 0; i < 366 * 144; ++i) {
        const double phase = 2 * M_PI * (i % 144) / 144.0;
        PeriodRow r = row(kStart + qint64(i) * 600, 15 + 8 * std::sin(phase));
        r.lluvia = i % 97 == 0 ? 0.4 : 0;
        if (evaporation)
            r.evaporacion = 0.01 * (i % 5);
        rows.push_back(r);
    }
    return rows;
}

template <typename F> double total(const std::vector<PeriodRow> &rows, F value)
{
    return std::accumulate(rows.begin(), rows.end(), 0.0,
                           [&](double sum, const PeriodRow &r) { return sum + value(r); });
}

} // namespace

// The reduction a chart of any period draws, worked by hand: which records share a bucket, the two rows a
// bucket gives, the totals it keeps and the peak it never loses.
class TestReduction : public QObject
{
    Q_OBJECT

private slots:
    void bucketsFollowTheRule_data();
    void bucketsFollowTheRule();
    void fewRecordsComeBackAsTheyAre();
    void aBucketGivesItsMinimaThenItsMaxima();
    void evaporationAbsentStaysAbsent();
    void aYearKeepsItsTotalsAndExtremes_data();
    void aYearKeepsItsTotalsAndExtremes();
    void aLonePeakStaysInAYear();
};

void TestReduction::bucketsFollowTheRule_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<int>("points");
    QTest::addColumn<std::optional<qint64>>("from");
    QTest::addColumn<std::optional<qint64>>("to");
    QTest::addColumn<Buckets>("buckets");
    const std::optional<qint64> open;

    // Eleven records 0..10 into 5 buckets: floor(t * 5 / 11).
    QTest::newRow("open ends") << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 10 << open << open
                               << Buckets{{0, 3}, {3, 5}, {5, 7}, {7, 9}, {9, 11}};
    // The same records, the period 0..21: floor(t * 5 / 22) puts them in buckets 0, 1 and 2 only.
    QTest::newRow("a period wider than the records")
        << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 10 << std::optional<qint64>(0)
        << std::optional<qint64>(21) << Buckets{{0, 5}, {5, 9}, {9, 11}};
    // Records at the start and end of 0..99, nothing between: the middle bucket is left out.
    QTest::newRow("empty bucket") << QList<qint64>{0, 1, 2, 3, 97, 98, 99} << 6 << std::optional<qint64>(0)
                                  << std::optional<qint64>(99) << Buckets{{0, 4}, {4, 7}};
    // An odd number of points: 5 / 2 = 2 buckets over 100..600, floor((t - 100) * 2 / 501).
    QTest::newRow("odd points") << QList<qint64>{100, 200, 300, 350, 351, 600} << 5 << open << open
                                << Buckets{{0, 4}, {4, 6}};
    // The record at `to` falls in the last bucket, not one past it.
    QTest::newRow("record at the end") << QList<qint64>{0, 10, 20, 30, 40} << 4 << std::optional<qint64>(0)
                                       << std::optional<qint64>(40) << Buckets{{0, 3}, {3, 5}};
    QTest::newRow("as many records as points")
        << QList<qint64>{5, 6, 50} << 3 << open << open << Buckets{{0, 1}, {1, 2}, {2, 3}};
    QTest::newRow("no records") << QList<qint64>{} << 10 << open << open << Buckets{};
}

void TestReduction::bucketsFollowTheRule()
{
    QFETCH(QList<qint64>, times);
    QFETCH(int, points);
    QFETCH(std::optional<qint64>, from);
    QFETCH(std::optional<qint64>, to);
    QFETCH(Buckets, buckets);
    const std::vector<qint64> t(times.begin(), times.end());
    QCOMPARE(bucketsOf(periodBuckets(t, points, from, to)), buckets);
}

void TestReduction::fewRecordsComeBackAsTheyAre()
{
    std::vector<PeriodRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(row(600 * i, i % 4, 0.1 * i));
    QCOMPARE(reducePeriod(rows, 10), rows);
    QCOMPARE(reducePeriod(rows, 10000, -1000000, 1000000), rows);
    QCOMPARE(reducePeriod(rows, 9).size(), std::size_t(8)); // 4 buckets of 2 or 3
}

void TestReduction::aBucketGivesItsMinimaThenItsMaxima()
{
    // Four records in the first of two buckets of 0..199, one in the second.
    std::vector<PeriodRow> rows{row(0, 4, 0.25), row(10, 1, 0.5), row(20, 7, 0.125), row(30, 5, 0),
                                row(150, 2, 1)};
    rows[1].direccion = 350; // the wind's direction is reduced as any other quantity
    const double rain[] = {0.2, 0.6, 0, 0.4};
    for (int i = 0; i < 4; ++i)
        rows[std::size_t(i)].lluvia = rain[i];
    const std::vector<PeriodRow> reduced = reducePeriod(rows, 4, 0, 199);
    QCOMPARE(reduced.size(), std::size_t(3));

    const PeriodRow &low = reduced[0];
    QCOMPARE(low.time, qint64(0));
    QCOMPARE(low.temperatura, 1.0);
    QCOMPARE(low.humedad, 51.0);
    QCOMPARE(low.direccion, 40.0);
    QCOMPARE(low.velocidad, 2.0);
    QCOMPARE(low.radiacion, 0.1);
    QCOMPARE(low.presion, 100.01);
    QVERIFY(qAbs(low.lluvia - 1.2) < 1e-12);
    QCOMPARE(low.evaporacion, std::optional<double>(0.875));

    const PeriodRow &high = reduced[1];
    QCOMPARE(high.time, qint64(30));
    QCOMPARE(high.temperatura, 7.0);
    QCOMPARE(high.humedad, 57.0);
    QCOMPARE(high.direccion, 350.0);
    QCOMPARE(high.velocidad, 14.0);
    QCOMPARE(high.radiacion, 0.7);
    QCOMPARE(high.presion, 100.07);
    QCOMPARE(high.lluvia, 0.0);
    QCOMPARE(high.evaporacion, std::optional<double>(0));

    QCOMPARE(reduced[2], rows[4]);
}

void TestReduction::evaporationAbsentStaysAbsent()
{
    std::vector<PeriodRow> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back(row(60 * i, i % 7));
    for (const PeriodRow &r : reducePeriod(rows, 10))
        QVERIFY(!r.evaporacion);
}

void TestReduction::aYearKeepsItsTotalsAndExtremes_data()
{
    QTest::addColumn<bool>("evaporation");
    QTest::addColumn<int>("points");
    QTest::newRow("a chart's width, evaporation model") << true << 3000;
    QTest::newRow("the fewest points, ordinary model") << false << 10;
    QTest::newRow("the most points") << true << 10000;
}

void TestReduction::aYearKeepsItsTotalsAndExtremes()
{
    QFETCH(bool, evaporation);
    QFETCH(int, points);
    const std::vector<PeriodRow> rows = year(evaporation);
    const std::vector<PeriodRow> reduced = reducePeriod(rows, points);
    QVERIFY(reduced.size() <= std::size_t(points));
    QVERIFY(reduced.size() >= std::size_t(points - 2));
    QVERIFY(std::is_sorted(reduced.begin(), reduced.end(),
                           [](const PeriodRow &a, const PeriodRow &b) { return a.time < b.time; }));
    QCOMPARE(reduced.front().time, rows.front().time);
    QCOMPARE(reduced.back().time, rows.back().time);

    auto rain = [](const PeriodRow &r) { return r.lluvia; };
    auto evap = [](const PeriodRow &r) { return r.evaporacion.value_or(0); };
    QVERIFY(qAbs(total(reduced, rain) - total(rows, rain)) < 1e-6);
    QVERIFY(qAbs(total(reduced, evap) - total(rows, evap)) < 1e-6);
    for (double PeriodRow::*q : {&PeriodRow::temperatura, &PeriodRow::velocidad, &PeriodRow::presion}) {
        auto less = [q](const PeriodRow &a, const PeriodRow &b) { return a.*q < b.*q; };
        QCOMPARE((*std::min_element(reduced.begin(), reduced.end(), less)).*q,
                 (*std::min_element(rows.begin(), rows.end(), less)).*q);
        QCOMPARE((*std::max_element(reduced.begin(), reduced.end(), less)).*q,
                 (*std::max_element(rows.begin(), rows.end(), less)).*q);
    }
}

void TestReduction::aLonePeakStaysInAYear()
{
    std::vector<PeriodRow> rows = year(false);
    const std::size_t peak = 200 * 144 + 77;
    rows[peak].velocidad = 140;
    rows[peak].radiacion = 3.5;
    const std::vector<PeriodRow> reduced = reducePeriod(rows, 1600);
    // The peak's bucket ends at most one bucket's width (a year / 800) after it and carries it.
    const qint64 bucketWidth = (rows.back().time - rows.front().time + 1) / 800 + 1;
    int carried = 0;
    for (const PeriodRow &r : reduced)
        if (r.velocidad == 140) {
            ++carried;
            QCOMPARE(r.radiacion, 3.5);
            QVERIFY(r.time >= rows[peak].time && r.time - rows[peak].time < bucketWidth);
        }
    QCOMPARE(carried, 1);
}

QTEST_GUILESS_MAIN(TestReduction)
#include "tst_reduction.moc"
