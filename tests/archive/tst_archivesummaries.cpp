// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive.h"
#include "archivefixture.h"
#include "data/archivetext.h"
#include "data/recordfixture.h"
#include "simmemory.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QTest>

#include <cmath>
#include <map>

#ifndef TELELOG_SOURCE_DIR
#error "TELELOG_SOURCE_DIR must name the source tree"
#endif

namespace {

const QString kPlain = QStringLiteral("02080157");
const QString kEvap = QStringLiteral("02080050");

// A record every 10 minutes from `start` on, `count` of them, with readings that run through their ranges:
// temperature 12.30 .. 21.50 °C, humidity 63 .. 84 %, a shower now and then.
std::vector<DecodedRecord> tenMinutes(const QDateTime &start, int count, bool evaporation = false)
{
    std::vector<DecodedRecord> out;
    for (int i = 0; i < count; ++i) {
        Reading r;
        r.temp = 12.3 + (i % 93) * 0.1;
        r.rh = 63 + (i % 22);
        r.dir = (i * 45) % 360;
        r.wind = 7.0 + (i % 11) * 0.1;
        r.radiation = (i % 144) > 40 && (i % 144) < 110 ? 0.05 * ((i % 144) - 40) : 0;
        r.pressure = 100.1 + (i % 5) * 0.1;
        r.rain = i % 37 == 0 ? 0.2 : 0;
        if (evaporation)
            r.evaporation = 0.05;
        out.push_back(recordAt(start.addSecs(600LL * i), r));
    }
    return out;
}

qint64 steps(float v, int scale)
{
    return std::llround(double(v) * scale);
}

// The daily summaries by the rule written in the README, computed here from the records themselves: day D
// holds D 00:00 < t <= D+1 00:00. Each record's dew point is rounded to a thousandth as the database does.
std::vector<DailySummary> referenceDaily(std::vector<DecodedRecord> records, const StationClimate &climate)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const DecodedRecord &a, const DecodedRecord &b) { return a.moment() < b.moment(); });
    std::map<QDate, DayAggregates> days;
    for (const DecodedRecord &r : records) {
        const QDate day = r.moment().addSecs(-1).date();
        DayAggregates &a = days[day];
        const double t = steps(r.temperatura, 100) / 100.0;
        const double rh = double(steps(r.humedad, 1));
        const double wind = steps(r.velocidad, 10) / 10.0;
        if (a.records == 0) {
            a.date = day;
            a.tempMinC = a.tempMaxC = t;
            a.rhMinPct = a.rhMaxPct = rh;
            a.windMaxKmh = wind;
        }
        ++a.records;
        a.tempMinC = std::min(a.tempMinC, t);
        a.tempMaxC = std::max(a.tempMaxC, t);
        a.tempSumC += t;
        a.rhMinPct = std::min(a.rhMinPct, rh);
        a.rhMaxPct = std::max(a.rhMaxPct, rh);
        a.rhSumPct += rh;
        if (rh > 0) {
            const double g = std::log(rh / 100) + 17.62 * t / (243.12 + t);
            ++a.dewPointCount;
            a.dewPointSumC += std::floor(1000 * 243.12 * g / (17.62 - g) + 0.5);
        }
        a.rainMm += steps(r.lluvia, 10) / 10.0;
        a.windSumKmh += wind;
        a.windMaxKmh = std::max(a.windMaxKmh, wind);
        a.radiationSumKwM2 += steps(r.radiacion, 100) / 100.0;
        a.pressureSumKpa += steps(r.presion, 10) / 10.0;
        if (r.evaporation)
            a.evaporationMm = a.evaporationMm.value_or(0) + steps(r.evaporacion, 100) / 100.0;
    }
    std::vector<DailySummary> out;
    for (auto &[day, a] : days) {
        a.dewPointSumC /= 1000;
        out.push_back(dailySummary(a, climate));
    }
    return out;
}

// The reduction of a period by its definition, from the period's records in their units.
std::vector<Readings> referenceReduction(const std::vector<Readings> &records, qint64 from, qint64 to,
                                         int points)
{
    if (qsizetype(records.size()) <= points)
        return records;
    const qint64 buckets = points / 2;
    std::map<qint64, std::vector<Readings>> grouped;
    for (const Readings &r : records)
        grouped[(r.timeS - from) * buckets / (to - from + 1)].push_back(r);
    std::vector<Readings> out;
    for (const auto &[bucket, rs] : grouped) {
        if (rs.size() == 1) {
            out.push_back(rs.front());
            continue;
        }
        Readings lo = rs.front();
        Readings hi = rs.back();
        lo.rainMm = 0;
        hi.rainMm = 0;
        for (double Readings::*q : {&Readings::tempC, &Readings::rhPct, &Readings::windDirDeg,
                                    &Readings::windKmh, &Readings::radiationKwM2, &Readings::pressureKpa}) {
            lo.*q = hi.*q = rs.front().*q;
            for (const Readings &r : rs) {
                lo.*q = std::min(lo.*q, r.*q);
                hi.*q = std::max(hi.*q, r.*q);
            }
        }
        for (const Readings &r : rs)
            lo.rainMm += r.rainMm;
        if (lo.evaporationMm) {
            lo.evaporationMm = 0;
            for (const Readings &r : rs)
                *lo.evaporationMm += *r.evaporationMm;
            hi.evaporationMm = 0;
        }
        out.push_back(lo);
        out.push_back(hi);
    }
    return out;
}

QByteArray tidyText(const QString &serial, const std::vector<Readings> &rows)
{
    QByteArray out;
    for (const Readings &r : rows)
        out += tidyCsvLine(serial, r);
    return out;
}

StationClimate brussels()
{
    StationClimate c;
    c.intervalMinutes = 10;
    c.latitudeDeg = 50.8;
    c.altitudeM = 100;
    return c;
}

ArchivedDownload brusselsDownload(const QString &serial)
{
    ArchivedDownload d = downloadOf(serial, "Bruselas");
    d.latitude = "50 48 N";
    d.altitude = "100 m";
    return d;
}

// The records of July and September 2023 (August has none): a 00:00 record that closes 5 July, two whole
// days, a day with gaps, and two days in September.
std::vector<DecodedRecord> summerRecords(bool evaporation = false)
{
    std::vector<DecodedRecord> records = tenMinutes(plain(2023, 7, 6), 289, evaporation);
    const std::vector<DecodedRecord> gaps = tenMinutes(plain(2023, 7, 8, 6, 0), 100, evaporation);
    const std::vector<DecodedRecord> september = tenMinutes(plain(2023, 9, 14, 0, 10), 288, evaporation);
    records.insert(records.end(), gaps.begin(), gaps.end());
    records.insert(records.end(), september.begin(), september.end());
    return records;
}

// The rows of a query, each field as text, numbers with two decimals.
QList<QStringList> rowsOf(QSqlDatabase db, const QString &sql)
{
    QList<QStringList> rows;
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return rows;
    }
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            bool number = false;
            const double d = v.toString().toDouble(&number);
            row << (number && v.typeId() != QMetaType::QString ? QString::number(d, 'f', 2)
                    : v.typeId() == QMetaType::QDateTime
                        ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                    : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                                     : v.toString());
        }
        rows << row;
    }
    return rows;
}

} // namespace

// The archive as a climate record: days grouped in the database by the day rule, the daily and monthly
// figures, the reduction of a period for a chart, the same rows from SQLite and from PostgreSQL, and the
// example queries of docs/archive.md.
class TestArchiveSummaries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dailySummariesFollowTheDayRule_data() { ArchiveBackends::rows(); }
    void dailySummariesFollowTheDayRule();
    void hour24RecordsCloseTheirDay_data() { ArchiveBackends::rows(); }
    void hour24RecordsCloseTheirDay();
    void aStationWithEvaporation_data() { ArchiveBackends::rows(); }
    void aStationWithEvaporation();
    void monthlySummariesFromTheDays_data() { ArchiveBackends::rows(); }
    void monthlySummariesFromTheDays();
    void reductionKeepsEveryPeakAndTotal_data();
    void reductionKeepsEveryPeakAndTotal();
    void periodInTheSpringGap_data() { ArchiveBackends::rows(); }
    void periodInTheSpringGap();
    void sameRowsFromBothDatabases();
    void exampleQueriesOfTheDocumentation();

private:
    std::unique_ptr<Archive> archiveWith(const QString &url, const QString &serial,
                                         const std::vector<DecodedRecord> &records);

    ArchiveBackends m_backends;
};

void TestArchiveSummaries::initTestCase()
{
    QVERIFY(m_backends.start());
}

void TestArchiveSummaries::cleanupTestCase()
{
    m_backends.stop();
}

std::unique_ptr<Archive> TestArchiveSummaries::archiveWith(const QString &url, const QString &serial,
                                                           const std::vector<DecodedRecord> &records)
{
    std::unique_ptr<Archive> a = openArchive(url);
    if (!a)
        return nullptr;
    const ArchiveResult<MergeCounts> c = a->merge(brusselsDownload(serial), records);
    if (!c) {
        qWarning("%s", qPrintable(c.error().text()));
        return nullptr;
    }
    return a;
}

void TestArchiveSummaries::dailySummariesFollowTheDayRule()
{
    FRESH_URL(m_backends, url);
    const std::vector<DecodedRecord> records = summerRecords();
    std::unique_ptr<Archive> a = archiveWith(url, kPlain, records);
    QVERIFY(a);
    const auto days = a->dailySummaries(kPlain, {}, {});
    QVERIFY2(days, qPrintable(days.error().text()));
    QCOMPARE(dailyCsv(*days), dailyCsv(referenceDaily(records, brussels())));

    QCOMPARE(days->size(), std::size_t(6));
    // The 00:00 record of 6 July closes 5 July; 7 July's 00:00 record closes the 6th.
    QCOMPARE(days->at(0).date, QDate(2023, 7, 5));
    QCOMPARE(days->at(0).records, 1);
    QCOMPARE(days->at(1).date, QDate(2023, 7, 6));
    QCOMPARE(days->at(1).records, 144);
    QCOMPARE(days->at(1).coveragePct, 100.0);
    QVERIFY(days->at(1).et0Mm);
    // A day with gaps: covered at 69.4 %, no ET0.
    QCOMPARE(days->at(3).date, QDate(2023, 7, 8));
    QCOMPARE(days->at(3).records, 100);
    QCOMPARE(QString::number(days->at(3).coveragePct, 'f', 1), QStringLiteral("69.4"));
    QVERIFY(!days->at(3).et0Mm);
    // A model without evaporation has none.
    for (const DailySummary &d : *days)
        QVERIFY(!d.evaporationMm);
    // The bounds are whole days, both inclusive.
    const auto two = a->dailySummaries(kPlain, QDate(2023, 7, 6), QDate(2023, 7, 7));
    QCOMPARE(two->size(), std::size_t(2));
    QCOMPARE(two->front().date, QDate(2023, 7, 6));
    QCOMPARE(two->front().records, 144);
    QCOMPARE(two->back().records, 144);
    QVERIFY(a->dailySummaries(kPlain, QDate(2023, 8, 1), QDate(2023, 8, 31))->empty());
    QVERIFY(a->dailySummaries(QStringLiteral("09090909"), {}, {})->empty());
}

void TestArchiveSummaries::hour24RecordsCloseTheirDay()
{
    FRESH_URL(m_backends, url);
    // The logger stamps its last record of 6 July 2016 "24:00:00" of the 6th: 00:00 of the 7th, the 6th's
    // own.
    Memoria m;
    m.fill(0xFF);
    putRecord(m, 6, 0, Record::erased());
    Record last;
    last.set(0, QByteArray("\x24\x00\x00\x06\x07\x16", 6));
    Record first;
    first.set(0, QByteArray("\x23\x50\x00\x06\x07\x16", 6));
    Record next;
    next.set(0, QByteArray("\x00\x10\x00\x07\x07\x16", 6));
    putRecord(m, 6, 1, first);
    putRecord(m, 7, 0, last);
    putRecord(m, 7, 1, next);
    const std::vector<DecodedRecord> records = decodeRecords(m, kMemo, 0);
    QCOMPARE(records.size(), std::size_t(3));
    QCOMPARE(records[1].moment(), plain(2016, 7, 7));
    std::unique_ptr<Archive> a = archiveWith(url, kPlain, records);
    QVERIFY(a);
    const auto days = a->dailySummaries(kPlain, {}, {});
    QVERIFY2(days, qPrintable(days.error().text()));
    QCOMPARE(days->size(), std::size_t(2));
    QCOMPARE(days->at(0).date, QDate(2016, 7, 6));
    QCOMPARE(days->at(0).records, 2);
    QCOMPARE(days->at(1).date, QDate(2016, 7, 7));
    QCOMPARE(days->at(1).records, 1);
}

void TestArchiveSummaries::aStationWithEvaporation()
{
    FRESH_URL(m_backends, url);
    const std::vector<DecodedRecord> records = summerRecords(true);
    std::unique_ptr<Archive> a = archiveWith(url, kEvap, records);
    QVERIFY(a);
    const auto days = a->dailySummaries(kEvap, {}, {});
    QVERIFY2(days, qPrintable(days.error().text()));
    QCOMPARE(dailyCsv(*days), dailyCsv(referenceDaily(records, brussels())));
    // 0.05 mm in each of 144 intervals.
    QCOMPARE(days->at(1).evaporationMm, std::optional<double>(7.2));
    QCOMPARE(days->at(0).evaporationMm, std::optional<double>(0.05));
    const auto months = a->monthlySummaries(kEvap, {}, {});
    QVERIFY(months->front().evaporationMm);
}

void TestArchiveSummaries::monthlySummariesFromTheDays()
{
    FRESH_URL(m_backends, url);
    const std::vector<DecodedRecord> records = summerRecords();
    std::unique_ptr<Archive> a = archiveWith(url, kPlain, records);
    QVERIFY(a);
    const auto months = a->monthlySummaries(kPlain, {}, {});
    QVERIFY2(months, qPrintable(months.error().text()));
    QCOMPARE(monthlyCsv(*months), monthlyCsv(monthlySummaries(referenceDaily(records, brussels()), 10)));
    // August holds no data: no row for it, rather than a row of zeros.
    QCOMPARE(months->size(), std::size_t(2));
    QCOMPARE(months->at(0).month, 7);
    QCOMPARE(months->at(0).days, 4);
    QCOMPARE(months->at(1).month, 9);
    QCOMPARE(months->at(1).days, 2);
    QVERIFY(!months->at(0).evaporationMm);
    // A month of the bounds is the whole month.
    const auto july = a->monthlySummaries(kPlain, QDate(2023, 7, 20), QDate(2023, 8, 1));
    QCOMPARE(july->size(), std::size_t(1));
    QCOMPARE(july->front().days, 4);
}

void TestArchiveSummaries::reductionKeepsEveryPeakAndTotal_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("evaporation");
    QTest::addColumn<bool>("bounded");
    for (const char *backend : {"sqlite", "postgresql"}) {
        const QString b = QString::fromLatin1(backend);
        QTest::newRow(qPrintable(b + QStringLiteral(": open ends"))) << b << 100 << false << false;
        QTest::newRow(qPrintable(b + QStringLiteral(": odd points, given bounds")))
            << b << 61 << false << true;
        QTest::newRow(qPrintable(b + QStringLiteral(": evaporation model"))) << b << 40 << true << false;
        QTest::newRow(qPrintable(b + QStringLiteral(": no more records than points")))
            << b << 10000 << false << true;
    }
}

void TestArchiveSummaries::reductionKeepsEveryPeakAndTotal()
{
    FRESH_URL(m_backends, url);
    QFETCH(int, points);
    QFETCH(bool, evaporation);
    QFETCH(bool, bounded);
    std::vector<DecodedRecord> records = summerRecords(evaporation);
    // One record far above all others, as a gust or a sensor's spike.
    records[200].temperatura = 45.0f;
    const QString serial = evaporation ? kEvap : kPlain;
    std::unique_ptr<Archive> a = archiveWith(url, serial, records);
    QVERIFY(a);
    const QDateTime from = bounded ? plain(2023, 7, 1) : QDateTime();
    const QDateTime to = bounded ? plain(2023, 9, 30, 23, 59, 59) : QDateTime();
    const auto all = a->readings(serial, from, to);
    QVERIFY2(all, qPrintable(all.error().text()));
    QCOMPARE(all->size(), records.size());
    const auto reduced = a->reducedReadings(serial, from, to, points);
    QVERIFY2(reduced, qPrintable(reduced.error().text()));
    const qint64 lo = bounded ? from.toSecsSinceEpoch() : all->front().timeS;
    const qint64 hi = bounded ? to.toSecsSinceEpoch() : all->back().timeS;
    QCOMPARE(tidyText(serial, *reduced), tidyText(serial, referenceReduction(*all, lo, hi, points)));
    QVERIFY(reduced->size() <= std::size_t(2 * (points / 2)) || reduced->size() == all->size());

    double peak = 0, rain = 0, rainAll = 0, evap = 0, evapAll = 0;
    for (const Readings &r : *reduced) {
        peak = std::max(peak, r.tempC);
        rain += r.rainMm;
        evap += r.evaporationMm.value_or(0);
        QCOMPARE(bool(r.evaporationMm), evaporation);
    }
    for (const Readings &r : *all) {
        rainAll += r.rainMm;
        evapAll += r.evaporationMm.value_or(0);
    }
    QCOMPARE(peak, 45.0);
    QCOMPARE(QString::number(rain, 'f', 1), QString::number(rainAll, 'f', 1));
    QCOMPARE(QString::number(evap, 'f', 2), QString::number(evapAll, 'f', 2));
    // The rows in time order.
    for (std::size_t i = 1; i < reduced->size(); ++i)
        QVERIFY((*reduced)[i - 1].timeS <= (*reduced)[i].timeS);
}

void TestArchiveSummaries::periodInTheSpringGap()
{
    FRESH_URL(m_backends, url);
    // The night Madrid's clocks skipped 02:00-03:00: the logger's readings have no zone and go on.
    std::unique_ptr<Archive> a = archiveWith(url, kPlain, tenMinutes(plain(2016, 3, 27, 1, 0), 18));
    QVERIFY(a);
    QDateTime from(QDate(2016, 3, 27), QTime(2, 0), Qt::UTC);
    const auto gap = a->readings(kPlain, from, from.addSecs(59 * 60));
    QVERIFY2(gap, qPrintable(gap.error().text()));
    QCOMPARE(gap->size(), std::size_t(6));
    QCOMPARE(gap->front().time(), from);
    const auto days = a->dailySummaries(kPlain, QDate(2016, 3, 27), QDate(2016, 3, 27));
    QCOMPARE(days->front().records, 18);
    QCOMPARE(a->station(kPlain)->value().first, plain(2016, 3, 27, 1, 0));
}

void TestArchiveSummaries::sameRowsFromBothDatabases()
{
    if (!m_backends.pg())
        QSKIP(qPrintable(m_backends.pgSkip()));
    const std::vector<DecodedRecord> plainRecords = simRecords(
        {QStringLiteral("--records"), QStringLiteral("4000"), QStringLiteral("--serial"), kPlain}, 2080157);
    const std::vector<DecodedRecord> evapRecords =
        simRecords({QStringLiteral("--records"), QStringLiteral("3000"), QStringLiteral("--evaporation"),
                    QStringLiteral("--serial"), kEvap},
                   2080050);
    QStringList outputs[2];
    int i = 0;
    for (const char *backend : {"sqlite", "postgresql"}) {
        const QString url = m_backends.freshUrl(QString::fromLatin1(backend));
        std::unique_ptr<Archive> a = archiveWith(url, kPlain, plainRecords);
        QVERIFY(a);
        QVERIFY(a->merge(brusselsDownload(kEvap), evapRecords));
        for (const QString &serial : {kPlain, kEvap}) {
            outputs[i] << QString::fromLatin1(dailyCsv(*a->dailySummaries(serial, {}, {})))
                       << QString::fromLatin1(monthlyCsv(*a->monthlySummaries(serial, {}, {})))
                       << QString::fromLatin1(tidyText(serial, *a->readings(serial, {}, {})))
                       << QString::fromLatin1(tidyText(serial, *a->reducedReadings(serial, {}, {}, 250)));
        }
        ++i;
    }
    QCOMPARE(outputs[0].size(), 8);
    for (int k = 0; k < 8; ++k) {
        QVERIFY(outputs[0][k].count(u'\n') >= 2);
        QCOMPARE(outputs[1][k], outputs[0][k]);
    }
}

void TestArchiveSummaries::exampleQueriesOfTheDocumentation()
{
    if (!m_backends.pg())
        QSKIP(qPrintable(m_backends.pgSkip()));
    // The queries as the page shows them, each a PostgreSQL block and then a SQLite block.
    QFile page(QStringLiteral(TELELOG_SOURCE_DIR "/docs/archive.md"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    static const QRegularExpression block(QStringLiteral("```sql\\n-- (PostgreSQL|SQLite)\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QStringList pg, sqlite;
    for (const QRegularExpressionMatch &m : block.globalMatch(text))
        (m.captured(1) == QLatin1String("PostgreSQL") ? pg : sqlite) << m.captured(2).trimmed().chopped(1);
    QCOMPARE(pg.size(), 3);
    QCOMPARE(sqlite.size(), 3);

    const std::vector<DecodedRecord> plainRecords = simRecords(
        {QStringLiteral("--records"), QStringLiteral("3000"), QStringLiteral("--serial"), kPlain}, 2080157);
    const std::vector<DecodedRecord> evapRecords =
        simRecords({QStringLiteral("--records"), QStringLiteral("1000"), QStringLiteral("--evaporation"),
                    QStringLiteral("--serial"), kEvap},
                   2080050);
    QList<QStringList> results[2][3];
    std::vector<DailySummary> days;
    std::vector<MonthlySummary> months;
    int i = 0;
    for (const char *backend : {"postgresql", "sqlite"}) {
        const QString url = m_backends.freshUrl(QString::fromLatin1(backend));
        std::unique_ptr<Archive> a = archiveWith(url, kPlain, plainRecords);
        QVERIFY(a);
        QVERIFY(a->merge(brusselsDownload(kEvap), evapRecords));
        days = *a->dailySummaries(kPlain, {}, {});
        months = *a->monthlySummaries(kPlain, {}, {});
        // The analyst's first question is the whole query: the calendar date of each reading, exact sums.
        const QList<QStringList> byDate = rowsOf(
            rawConnection(url), i == 0 ? QStringLiteral("SELECT station, time::date, sum(rain_mm) FROM "
                                                        "observations GROUP BY 1, 2")
                                       : QStringLiteral("SELECT station, date(time), sum(rain_mm) FROM "
                                                        "observations GROUP BY 1, 2"));
        QCOMPARE(byDate.size(), 11 + 4); // 1 September to 11 September, and to 4 September
        if (i == 0)
            QVERIFY2(
                QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]$"))
                    .match(scalar(url, QStringLiteral("SELECT CAST(sum(rain_mm) AS TEXT) FROM observations"))
                               .toString())
                    .hasMatch(),
                "the sums of the view are not exact");
        for (int k = 0; k < 3; ++k) {
            results[i][k] = rowsOf(rawConnection(url), (i == 0 ? pg : sqlite)[k]);
            QVERIFY2(!results[i][k].isEmpty(), qPrintable((i == 0 ? pg : sqlite)[k]));
        }
        ++i;
    }
    // Daily rain: the same on both, and the daily summaries' own.
    QCOMPARE(results[1][0], results[0][0]);
    const QList<QStringList> rainOfPlain = [&] {
        QList<QStringList> out;
        for (const QStringList &row : results[0][0])
            if (row.first() == kPlain)
                out << row;
        return out;
    }();
    QCOMPARE(rainOfPlain.size(), qsizetype(days.size()));
    for (std::size_t d = 0; d < days.size(); ++d) {
        QCOMPARE(rainOfPlain[qsizetype(d)][1], days[d].date.toString(Qt::ISODate));
        QCOMPARE(rainOfPlain[qsizetype(d)][2], QString::number(days[d].rainMm, 'f', 2));
    }
    // Monthly rain and highest temperature: the same on both, and the monthly summaries' own.
    QCOMPARE(results[1][1], results[0][1]);
    QCOMPARE(results[0][1].first(), (QStringList{kEvap, QStringLiteral("2016-08"), results[0][1].first()[2],
                                                 results[0][1].first()[3]}));
    int plainMonths = 0;
    for (const QStringList &row : results[0][1]) {
        if (row.first() != kPlain)
            continue;
        const MonthlySummary &m = months[std::size_t(plainMonths++)];
        QCOMPARE(row[1], QStringLiteral("%1-%2").arg(m.year).arg(m.month, 2, 10, QLatin1Char('0')));
        QCOMPARE(row[2], QString::number(m.rainMm, 'f', 2));
        QCOMPARE(row[3], QString::number(m.tempMaxC, 'f', 2));
    }
    QCOMPARE(plainMonths, int(months.size()));
    // The hourly means of one day: 24 hours, the same to their last rounding on both.
    QCOMPARE(results[0][2].size(), 24);
    QCOMPARE(results[1][2].size(), 24);
    for (int h = 0; h < 24; ++h) {
        QCOMPARE(results[1][2][h][0], results[0][2][h][0]);
        for (int c = 1; c <= 2; ++c)
            QVERIFY2(std::abs(results[1][2][h][c].toDouble() - results[0][2][h][c].toDouble()) <= 0.0101,
                     qPrintable(results[1][2][h].join(u' ') + QStringLiteral(" / ") +
                                results[0][2][h].join(u' ')));
    }
}

QTEST_GUILESS_MAIN(TestArchiveSummaries)
#include "tst_archivesummaries.moc"
