// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/archivetext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The archive's tables as other programs read them: the exact column names, empty fields and nulls where a
// value is missing, the decimals that keep each value as recorded.
class TestArchiveText : public QObject
{
    Q_OBJECT

private slots:
    void tidyLines();
    void tidyJsonRows();
    void dailyTable();
    void monthlyTable();
};

namespace {

DailySummary day(QDate date)
{
    DailySummary d;
    d.date = date;
    d.records = 143;
    d.coveragePct = 143 * 100.0 / 144;
    d.tempMinC = -0.004;
    d.tempMaxC = 21.5;
    d.tempMeanC = 10.125;
    d.rhMinPct = 63;
    d.rhMaxPct = 84;
    d.rhMeanPct = 73.45;
    d.rainMm = 12.4;
    d.windMeanKmh = 7.4849;
    d.windMaxKmh = 21.3;
    d.radiationMjM2 = 22.07;
    d.pressureMeanKpa = 100.1;
    return d;
}

} // namespace

void TestArchiveText::tidyLines()
{
    QCOMPARE(tidyCsvHeader(), QByteArray("station,time,temp_c,rh_pct,wind_dir_deg,wind_kmh,radiation_kw_m2,"
                                         "pressure_kpa,rain_mm,evaporation_mm\n"));
    Readings r;
    r.timeS = QDateTime(QDate(2016, 3, 27), QTime(2, 30), Qt::UTC).toSecsSinceEpoch();
    r.tempC = -5.25;
    r.rhPct = 84;
    r.windDirDeg = 337.5;
    r.windKmh = 12.3;
    r.radiationKwM2 = 0.8;
    r.pressureKpa = 100.7;
    r.rainMm = 0.2;
    QCOMPARE(tidyCsvLine(QStringLiteral("0208005A"), r),
             QByteArray("0208005A,2016-03-27T02:30:00,-5.25,84,337.5,12.3,0.80,100.7,0.2,\n"));
    r.evaporationMm = 1.05;
    QVERIFY(tidyCsvLine(QStringLiteral("02080050"), r).endsWith(",0.2,1.05\n"));
}

void TestArchiveText::tidyJsonRows()
{
    Readings r;
    r.timeS = QDateTime(QDate(2016, 3, 27), QTime(2, 30), Qt::UTC).toSecsSinceEpoch();
    r.tempC = -5.25;
    r.rhPct = 84;
    r.windDirDeg = 337.5;
    r.windKmh = 12.3;
    r.radiationKwM2 = 0.8;
    r.pressureKpa = 100.7;
    r.rainMm = 0.2;
    Readings e = r;
    e.timeS += 600;
    e.evaporationMm = 1.05;
    // The tidy table's keys without the station, in its order, its decimals, and null for what the model does
    // not measure.
    QCOMPARE(tidyJson({r, e}),
             QByteArray(
                 "[{\"time\":\"2016-03-27T02:30:00\",\"temp_c\":-5.25,\"rh_pct\":84,\"wind_dir_deg\":337.5,"
                 "\"wind_kmh\":12.3,\"radiation_kw_m2\":0.80,\"pressure_kpa\":100.7,\"rain_mm\":0.2,"
                 "\"evaporation_mm\":null},{\"time\":\"2016-03-27T02:40:00\",\"temp_c\":-5.25,\"rh_pct\":84,"
                 "\"wind_dir_deg\":337.5,\"wind_kmh\":12.3,\"radiation_kw_m2\":0.80,\"pressure_kpa\":100.7,"
                 "\"rain_mm\":0.2,\"evaporation_mm\":1.05}]\n"));
    QCOMPARE(tidyJson({}), QByteArray("[]\n"));
}

void TestArchiveText::dailyTable()
{
    DailySummary full = day(QDate(2024, 2, 29));
    full.dewPointMeanC = 9.255;
    full.evaporationMm = 4.5;
    full.et0Mm = 3.8804;
    const QByteArray csv = dailyCsv({full, day(QDate(2024, 3, 1))});
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("date,records,coverage_pct,temp_min_c,temp_max_c,temp_mean_c,rh_min_pct,"
                                  "rh_max_pct,rh_mean_pct,dewpoint_mean_c,rain_mm,wind_mean_kmh,wind_max_kmh,"
                                  "radiation_mj_m2,pressure_mean_kpa,evaporation_mm,et0_mm"));
    // A minimum that rounds to zero is written without a sign.
    QCOMPARE(lines[1],
             QByteArray("2024-02-29,143,99.3,0.00,21.50,10.13,63,84,73.5,9.26,12.40,7.48,21.3,22.07,"
                        "100.10,4.50,3.88"));
    QCOMPARE(lines[2], QByteArray("2024-03-01,143,99.3,0.00,21.50,10.13,63,84,73.5,,12.40,7.48,21.3,22.07,"
                                  "100.10,,"));
    QCOMPARE(lines[3], QByteArray());

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(dailyJson({full, day(QDate(2024, 3, 1))}), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray rows = doc.array();
    QCOMPARE(rows.size(), 2);
    const QJsonObject second = rows[1].toObject();
    QCOMPARE(second.size(), 17);
    QCOMPARE(second.value("date").toString(), QStringLiteral("2024-03-01"));
    QCOMPARE(second.value("records").toInt(), 143);
    QCOMPARE(second.value("rain_mm").toDouble(), 12.4);
    QVERIFY(second.value("dewpoint_mean_c").isNull());
    QVERIFY(second.value("evaporation_mm").isNull());
    QVERIFY(second.value("et0_mm").isNull());
    QCOMPARE(rows[0].toObject().value("et0_mm").toDouble(), 3.88);
    // The keys in the CSV's order.
    QVERIFY(dailyJson({full}).startsWith("[{\"date\":\"2024-02-29\",\"records\":143,\"coverage_pct\":99.3,"));
    QCOMPARE(dailyJson({}), QByteArray("[]\n"));
}

void TestArchiveText::monthlyTable()
{
    MonthlySummary m;
    m.year = 2024;
    m.month = 3;
    m.days = 2;
    m.coveragePct = 6.45;
    m.tempMaxMeanC = 12;
    m.tempMinMeanC = 0.5;
    m.tempMaxC = 12;
    m.tempMaxDate = QDate(2024, 3, 1);
    m.tempMinC = -2;
    m.tempMinDate = QDate(2024, 3, 1);
    m.rainMm = 12.4;
    m.rainDays = 1;
    m.radiationMjM2 = 20;
    m.et0Mm = 3.75;
    QCOMPARE(monthlyCsv({m}), QByteArray("month,days,coverage_pct,temp_max_mean_c,temp_min_mean_c,temp_max_c,"
                                         "temp_max_date,temp_min_c,temp_min_date,rain_mm,rain_days,"
                                         "radiation_mj_m2,et0_mm,evaporation_mm\n"
                                         "2024-03,2,6.5,12.00,0.50,12.00,2024-03-01,-2.00,2024-03-01,12.40,1,"
                                         "20.00,3.75,\n"));
    const QJsonObject o = QJsonDocument::fromJson(monthlyJson({m})).array().first().toObject();
    QCOMPARE(o.value("month").toString(), QStringLiteral("2024-03"));
    QCOMPARE(o.value("temp_min_date").toString(), QStringLiteral("2024-03-01"));
    QCOMPARE(o.value("rain_days").toInt(), 1);
    QVERIFY(o.value("evaporation_mm").isNull());
}

QTEST_APPLESS_MAIN(TestArchiveText)
#include "tst_archivetext.moc"
