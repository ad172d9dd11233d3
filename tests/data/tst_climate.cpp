// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/climate.h"

#include <QTest>

#include <cmath>

// The climate formulas against FAO Irrigation and Drainage Paper 56 (its worked examples 8 and 18) and
// cases worked by hand, and the daily and monthly summaries made from a day's aggregates.
class TestClimate : public QObject
{
    Q_OBJECT

private slots:
    void dewPointByMagnus_data();
    void dewPointByMagnus();
    void faoExample18();
    void extraterrestrialRadiation_data();
    void extraterrestrialRadiation();
    void latitudeText_data();
    void latitudeText();
    void longitudeText_data();
    void longitudeText();
    void altitudeText_data();
    void altitudeText();
    void dailySummaryOfAFullDay();
    void dailyEt0NeedsCoverageAndLatitude_data();
    void dailyEt0NeedsCoverageAndLatitude();
    void negativeEt0IsWrittenAsZero();
    void anemometerHeightBringsTheWindTo2m();
    void monthlySummariesFromTheDays();
};

namespace {

// Example 18's day (Brussels, 6 July, 50°48' N, 100 m): the paper's own inputs, Rs as it derives it from
// 9.25 hours of sunshine and the pressure it derives from the altitude.
Et0Day example18()
{
    Et0Day d;
    d.tMinC = 12.3;
    d.tMaxC = 21.5;
    d.rhMinPct = 63;
    d.rhMaxPct = 84;
    d.wind2mMs = windAt2m(10 / 3.6, 10);
    d.solarMjM2 = 22.07;
    d.pressureKpa = 100.1;
    d.latitudeDeg = 50 + 48.0 / 60;
    d.altitudeM = 100;
    d.dayOfYear = 187; // 6 July
    return d;
}

// A day of 144 records at 10 minutes whose aggregates give Example 18's inputs.
DayAggregates fullDay(const QDate &date)
{
    DayAggregates a;
    a.date = date;
    a.records = 144;
    a.tempMinC = 12.3;
    a.tempMaxC = 21.5;
    a.tempSumC = 144 * 16.9;
    a.rhMinPct = 63;
    a.rhMaxPct = 84;
    a.rhSumPct = 144 * 73.5;
    a.dewPointCount = 144;
    a.dewPointSumC = 144 * 11.94;
    a.rainMm = 4.4;
    a.windSumKmh = 144 * 7.48;
    a.windMaxKmh = 21.3;
    // 22.07 MJ/m² over 600-second intervals.
    a.radiationSumKwM2 = 22.07 * 1000 / 600;
    a.pressureSumKpa = 144 * 100.1;
    return a;
}

StationClimate brussels()
{
    StationClimate s;
    s.intervalMinutes = 10;
    s.latitudeDeg = 50 + 48.0 / 60;
    s.altitudeM = 100;
    return s;
}

} // namespace

void TestClimate::dewPointByMagnus_data()
{
    QTest::addColumn<double>("temp");
    QTest::addColumn<double>("rh");
    QTest::addColumn<double>("dewPoint"); // NaN: none
    // γ = ln(0.5) + 17.62·20/263.12 = 0.646166; Td = 243.12·γ / (17.62 − γ) = 9.255.
    QTest::newRow("20 °C, 50 %") << 20.0 << 50.0 << 9.255;
    QTest::newRow("saturated air") << 30.0 << 100.0 << 30.0;
    QTest::newRow("below freezing") << -5.0 << 90.0 << -6.386;
    QTest::newRow("humidity 0: none") << 25.0 << 0.0 << qQNaN();
    QTest::newRow("a reading below 0 %: none") << 25.0 << -3.0 << qQNaN();
}

void TestClimate::dewPointByMagnus()
{
    QFETCH(double, temp);
    QFETCH(double, rh);
    QFETCH(double, dewPoint);
    const std::optional<double> d = ::dewPoint(temp, rh);
    if (std::isnan(dewPoint)) {
        QVERIFY(!d);
        return;
    }
    QVERIFY(d);
    QVERIFY2(std::abs(*d - dewPoint) < 0.001, qPrintable(QString::number(*d)));
}

void TestClimate::faoExample18()
{
    const Et0Day day = example18();
    QCOMPARE(day.dayOfYear, 187);
    QVERIFY(std::abs(day.wind2mMs - 2.078) < 0.0005);
    const Et0Pieces p = referenceEvapotranspiration(day);
    // The paper's figures, to the digits it gives.
    const struct
    {
        const char *name;
        double value, paper, tolerance;
    } pieces[] = {
        {"Tmean", p.tMeanC, 16.9, 0.05},   {"es", p.es, 1.997, 0.0005},         {"ea", p.ea, 1.409, 0.0005},
        {"delta", p.delta, 0.122, 0.0005}, {"gamma", p.gamma, 0.0666, 0.00005}, {"Ra", p.ra, 41.09, 0.005},
        {"Rso", p.rso, 30.90, 0.005},      {"Rns", p.rns, 16.99, 0.01},         {"Rnl", p.rnl, 3.71, 0.005},
        {"Rn", p.rn, 13.28, 0.005},
    };
    for (const auto &piece : pieces)
        QVERIFY2(std::abs(piece.value - piece.paper) <= piece.tolerance,
                 qPrintable(QStringLiteral("%1 = %2, the paper %3")
                                .arg(QLatin1String(piece.name))
                                .arg(piece.value, 0, 'f', 5)
                                .arg(piece.paper)));
    QCOMPARE(QString::number(p.et0, 'f', 1), QStringLiteral("3.9"));
}

void TestClimate::extraterrestrialRadiation_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<int>("day");
    QTest::addColumn<double>("ra");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("example 8: 20° S, 3 September") << -20.0 << 246 << 32.2 << 0.05;
    QTest::newRow("example 18: 50°48' N, 6 July") << 50.8 << 187 << 41.09 << 0.005;
    // Beyond the polar circle the sun neither sets nor rises: the hour angle is held, never NaN. With ωs = π
    // the day's Ra is 24·60·Gsc·dr·sinφ·sinδ.
    QTest::newRow("polar night") << 80.0 << 355 << 0.0 << 0.0;
    QTest::newRow("midnight sun") << 80.0 << 172 << 44.745 << 0.001;
}

void TestClimate::extraterrestrialRadiation()
{
    QFETCH(double, latitude);
    QFETCH(int, day);
    QFETCH(double, ra);
    QFETCH(double, tolerance);
    const double got = ::extraterrestrialRadiation(latitude, day);
    QVERIFY2(std::abs(got - ra) <= tolerance, qPrintable(QString::number(got)));
}

void TestClimate::latitudeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("degrees"); // NaN: cannot be read
    QTest::newRow("degrees minutes seconds") << "34 36 12 S" << -34.603333;
    QTest::newRow("as the logger pads it") << "34 36 12 S     " << -34.603333;
    QTest::newRow("with marks") << "34°36'12\" S" << -34.603333;
    QTest::newRow("degrees and minutes, north") << "50 48 N" << 50.8;
    QTest::newRow("decimal comma") << "34,6 S" << -34.6;
    QTest::newRow("decimal point, sign") << "-34.6" << -34.6;
    QTest::newRow("letter first") << "S 34.5" << -34.5;
    QTest::newRow("lower case") << "34.5 s" << -34.5;
    QTest::newRow("plain number is north") << "12" << 12.0;
    QTest::newRow("empty") << "" << qQNaN();
    QTest::newRow("words") << "sin dato" << qQNaN();
    QTest::newRow("sixty minutes") << "34 60 S" << qQNaN();
    QTest::newRow("beyond the pole") << "91 N" << qQNaN();
    QTest::newRow("sign and letter") << "-34 S" << qQNaN();
    QTest::newRow("a longitude's letter") << "58 22 O" << qQNaN();
    QTest::newRow("decimal degrees with minutes") << "34.5 30 S" << qQNaN();
}

void TestClimate::latitudeText()
{
    QFETCH(QString, text);
    QFETCH(double, degrees);
    const std::optional<double> got = parseLatitude(text);
    if (std::isnan(degrees)) {
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
        return;
    }
    QVERIFY(got);
    QVERIFY2(std::abs(*got - degrees) < 1e-6, qPrintable(QString::number(*got, 'f', 6)));
}

void TestClimate::longitudeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("degrees");
    QTest::newRow("west as O") << "58 22 30 O" << -58.375;
    QTest::newRow("west as W") << "58.375W" << -58.375;
    QTest::newRow("east") << "4 21 E" << 4.35;
    QTest::newRow("beyond 180") << "181 E" << qQNaN();
    QTest::newRow("a latitude's letter") << "58 S" << qQNaN();
}

void TestClimate::longitudeText()
{
    QFETCH(QString, text);
    QFETCH(double, degrees);
    const std::optional<double> got = parseLongitude(text);
    if (std::isnan(degrees)) {
        QVERIFY(!got);
        return;
    }
    QVERIFY(got);
    QVERIFY2(std::abs(*got - degrees) < 1e-6, qPrintable(QString::number(*got, 'f', 6)));
}

void TestClimate::altitudeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("metres");
    QTest::newRow("number") << "25   " << 25.0;
    QTest::newRow("with a unit") << "1200,5 msnm" << 1200.5;
    QTest::newRow("below the sea") << "-12 m" << -12.0;
    QTest::newRow("words: 0 m") << "sin dato" << 0.0;
    QTest::newRow("another unit: 0 m") << "300 ft" << 0.0;
    QTest::newRow("empty: 0 m") << "" << 0.0;
}

void TestClimate::altitudeText()
{
    QFETCH(QString, text);
    QFETCH(double, metres);
    QCOMPARE(parseAltitude(text), metres);
}

void TestClimate::dailySummaryOfAFullDay()
{
    const DayAggregates day = fullDay(QDate(2023, 7, 6));
    const DailySummary s = dailySummary(day, brussels());
    QCOMPARE(s.date, QDate(2023, 7, 6));
    QCOMPARE(s.records, 144);
    QCOMPARE(s.coveragePct, 100.0);
    QCOMPARE(s.tempMinC, 12.3);
    QCOMPARE(s.tempMaxC, 21.5);
    QVERIFY(std::abs(s.tempMeanC - 16.9) < 1e-9);
    QVERIFY(std::abs(s.rhMeanPct - 73.5) < 1e-9);
    QVERIFY(s.dewPointMeanC && std::abs(*s.dewPointMeanC - 11.94) < 1e-9);
    QVERIFY(std::abs(s.windMeanKmh - 7.48) < 1e-9);
    QVERIFY(std::abs(s.radiationMjM2 - 22.07) < 1e-9);
    QVERIFY(std::abs(s.pressureMeanKpa - 100.1) < 1e-9);
    QVERIFY(!s.evaporationMm);
    // The mean wind, 7.48 km/h, is Example 18's 2.078 m/s at 2 m: the same ET0 (6 July, day 187).
    QVERIFY(s.et0Mm);
    QCOMPARE(QString::number(*s.et0Mm, 'f', 1), QStringLiteral("3.9"));

    DayAggregates withPan = day;
    withPan.evaporationMm = 5.12;
    QCOMPARE(dailySummary(withPan, brussels()).evaporationMm, std::optional<double>(5.12));
    DayAggregates dry = day;
    dry.dewPointCount = 0;
    dry.dewPointSumC = 0;
    QVERIFY(!dailySummary(dry, brussels()).dewPointMeanC);
}

void TestClimate::dailyEt0NeedsCoverageAndLatitude_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("latitude");
    QTest::addColumn<double>("coverage");
    QTest::addColumn<bool>("et0");
    QTest::newRow("80 %: 115.2 of 144 is not enough") << 115 << 10 << true << 115 * 100.0 / 144 << false;
    QTest::newRow("80 % at 5 minutes") << 231 << 5 << true << 231 * 100.0 / 288 << true;
    QTest::newRow("exactly 80 %") << 48 << 24 << true << 80.0 << true;
    QTest::newRow("no latitude") << 144 << 10 << false << 100.0 << false;
    QTest::newRow("hourly") << 24 << 60 << true << 100.0 << true;
}

void TestClimate::dailyEt0NeedsCoverageAndLatitude()
{
    QFETCH(int, records);
    QFETCH(int, interval);
    QFETCH(bool, latitude);
    QFETCH(double, coverage);
    QFETCH(bool, et0);
    DayAggregates day = fullDay(QDate(2023, 7, 6));
    day.records = records;
    StationClimate station = brussels();
    station.intervalMinutes = interval;
    if (!latitude)
        station.latitudeDeg.reset();
    const DailySummary s = dailySummary(day, station);
    QVERIFY2(std::abs(s.coveragePct - coverage) < 1e-9, qPrintable(QString::number(s.coveragePct)));
    QCOMPARE(bool(s.et0Mm), et0);
}

void TestClimate::negativeEt0IsWrittenAsZero()
{
    // A clear, saturated, frozen winter day loses more longwave radiation than the low sun brings: the
    // equation goes below 0.
    Et0Day e;
    e.tMinC = -5;
    e.tMaxC = -2;
    e.rhMinPct = e.rhMaxPct = 100;
    e.pressureKpa = 100.1;
    e.latitudeDeg = 50.8;
    e.altitudeM = 100;
    e.dayOfYear = 355;
    e.solarMjM2 = clearSkyRadiation(::extraterrestrialRadiation(e.latitudeDeg, e.dayOfYear), e.altitudeM);
    const Et0Pieces p = referenceEvapotranspiration(e);
    QVERIFY(p.rn < 0);
    QVERIFY(p.et0 < 0);
    DayAggregates day = fullDay(QDate(2023, 12, 21));
    day.tempMinC = e.tMinC;
    day.tempMaxC = e.tMaxC;
    day.rhMinPct = day.rhMaxPct = 100;
    day.radiationSumKwM2 = e.solarMjM2 * 1000 / 600;
    day.windSumKmh = 0;
    const DailySummary s = dailySummary(day, brussels());
    QVERIFY(s.et0Mm);
    QCOMPARE(*s.et0Mm, 0.0);
}

void TestClimate::anemometerHeightBringsTheWindTo2m()
{
    QCOMPARE(windAt2m(3.0, 2), 3.0 * 4.87 / std::log(67.8 * 2 - 5.42));
    QVERIFY(std::abs(windAt2m(3.0, 2) - 3.0) < 0.002);
    DayAggregates day = fullDay(QDate(2023, 7, 6));
    StationClimate high = brussels();
    high.anemometerHeightM = 10;
    // A faster wind up the mast is a slower one at 2 m: less evaporative demand on this humid day.
    QVERIFY(*dailySummary(day, high).et0Mm < *dailySummary(day, brussels()).et0Mm);
}

void TestClimate::monthlySummariesFromTheDays()
{
    std::vector<DailySummary> days;
    const auto add = [&](QDate date, int records, double tmin, double tmax, double rain,
                         std::optional<double> et0) {
        DailySummary d;
        d.date = date;
        d.records = records;
        d.tempMinC = tmin;
        d.tempMaxC = tmax;
        d.rainMm = rain;
        d.radiationMjM2 = 10;
        d.et0Mm = et0;
        days.push_back(d);
    };
    add(QDate(2024, 1, 30), 144, 10.5, 25.0, 0.8, 4.0);
    add(QDate(2024, 1, 31), 100, 10.5, 31.25, 1.0, std::nullopt);
    // February has no data; March's first day ties its maximum with its last.
    add(QDate(2024, 3, 1), 144, -2.0, 12.0, 12.4, 1.5);
    add(QDate(2024, 3, 2), 144, 3.0, 12.0, 0.0, 2.25);

    const std::vector<MonthlySummary> months = monthlySummaries(days, 10);
    QCOMPARE(months.size(), std::size_t(2));
    const MonthlySummary &jan = months[0];
    QCOMPARE(jan.year, 2024);
    QCOMPARE(jan.month, 1);
    QCOMPARE(jan.days, 2);
    QVERIFY(std::abs(jan.coveragePct - 244 * 100.0 / (31 * 144)) < 1e-9);
    QCOMPARE(jan.tempMaxMeanC, 28.125);
    QCOMPARE(jan.tempMinMeanC, 10.5);
    QCOMPARE(jan.tempMaxC, 31.25);
    QCOMPARE(jan.tempMaxDate, QDate(2024, 1, 31));
    QCOMPARE(jan.tempMinC, 10.5);
    QCOMPARE(jan.tempMinDate, QDate(2024, 1, 30));
    QVERIFY(std::abs(jan.rainMm - 1.8) < 1e-9);
    QCOMPARE(jan.rainDays, 1); // 1.0 mm counts, 0.8 does not
    QCOMPARE(jan.radiationMjM2, 20.0);
    QCOMPARE(jan.et0Mm, std::optional<double>(4.0));
    QVERIFY(!jan.evaporationMm);

    const MonthlySummary &mar = months[1];
    QCOMPARE(mar.month, 3);
    QCOMPARE(mar.days, 2);
    QCOMPARE(mar.tempMaxDate, QDate(2024, 3, 1));
    QCOMPARE(mar.tempMinC, -2.0);
    QCOMPARE(mar.rainDays, 1);
    QCOMPARE(mar.et0Mm, std::optional<double>(3.75));
    QVERIFY(monthlySummaries({}, 10).empty());
}

QTEST_APPLESS_MAIN(TestClimate)
#include "tst_climate.moc"
