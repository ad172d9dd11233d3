// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

// The station's climate figures: dew point, the FAO-56 Penman-Monteith reference evapotranspiration with
// its pieces (FAO Irrigation and Drainage Paper 56, equations 6 to 47), the coordinates of the logger's
// configuration texts, and a day's or a month's summary computed from a day's aggregates. No database here:
// the archive hands in what it grouped.

// Dew point in °C by the Magnus formula (a = 17.62, b = 243.12 °C); nullopt for a humidity of 0 % or less,
// which has none.
std::optional<double> dewPoint(double tempC, double rhPct);

// Saturation vapour pressure e°(T) in kPa (equation 11).
double saturationVapourPressure(double tempC);
// Slope of the saturation vapour pressure curve Δ at T in kPa/°C (equation 13).
double saturationSlope(double tempC);
// Psychrometric constant γ in kPa/°C from the atmospheric pressure in kPa (equation 8).
double psychrometricConstant(double pressureKpa);
// Mean saturation vapour pressure es from the day's extremes (equation 12).
double meanSaturationVapourPressure(double tMinC, double tMaxC);
// Actual vapour pressure ea from Tmin with RHmax and Tmax with RHmin (equation 17).
double actualVapourPressure(double tMinC, double tMaxC, double rhMinPct, double rhMaxPct);
// Extraterrestrial radiation Ra in MJ/m²/day for a latitude in degrees (south negative) and a day of the year
// 1..366 (equations 21 to 25; the sunset hour angle held to [0, π] beyond the polar circles).
double extraterrestrialRadiation(double latitudeDeg, int dayOfYear);
// Clear-sky radiation Rso in MJ/m²/day from Ra and the station's altitude in metres (equation 37).
double clearSkyRadiation(double raMjM2, double altitudeM);
// Wind speed at 2 m from one measured at heightM above the ground (equation 47).
double windAt2m(double speedMs, double heightM);

// What equation 6 needs of one day.
struct Et0Day
{
    double tMinC = 0, tMaxC = 0;
    double rhMinPct = 0, rhMaxPct = 0;
    double wind2mMs = 0;    // mean wind speed at 2 m
    double solarMjM2 = 0;   // Rs, the day's solar radiation
    double pressureKpa = 0; // the day's mean pressure
    double latitudeDeg = 0; // south negative
    double altitudeM = 0;
    int dayOfYear = 1;
};

// Every piece of the calculation, for the tests and for a reader who checks one day by hand.
struct Et0Pieces
{
    double tMeanC = 0; // (Tmax + Tmin) / 2
    double es = 0, ea = 0, delta = 0, gamma = 0;
    double ra = 0, rso = 0;
    double rns = 0; // net shortwave radiation, albedo 0.23 (equation 38)
    double rnl = 0; // net longwave radiation (equation 39), Rs/Rso held to 1 at most
    double rn = 0;  // net radiation Rns - Rnl (equation 40); the soil heat flux G is taken as 0
    double et0 = 0; // mm/day; may be negative, the daily summary writes 0 then
};

// FAO-56 Penman-Monteith daily reference evapotranspiration (equation 6).
Et0Pieces referenceEvapotranspiration(const Et0Day &day);

// The configuration's latitude or longitude text in degrees (south and west negative): degrees, minutes and
// seconds separated by blanks ("34 36 12 S"), or decimal degrees with "." or "," ("34,6 S", "-34.6"); "°",
// "'" and '"' may mark the parts; a hemisphere letter before or after (N, S for the latitude; E, O, W for
// the longitude). nullopt when the text cannot be read as such.
std::optional<double> parseLatitude(const QString &text);
std::optional<double> parseLongitude(const QString &text);
// The altitude text in metres: its leading number, a unit after it allowed ("25", "25 m", "1200,5 msnm");
// 0 when it cannot be read.
double parseAltitude(const QString &text);

// A day's records as the database grouped them, in their units. A day D holds the records stamped
// D 00:00 < t <= D+1 00:00.
struct DayAggregates
{
    QDate date;
    int records = 0;
    double tempMinC = 0, tempMaxC = 0, tempSumC = 0;
    double rhMinPct = 0, rhMaxPct = 0, rhSumPct = 0;
    int dewPointCount = 0; // records with a humidity above 0 %
    double dewPointSumC = 0;
    double rainMm = 0;
    double windSumKmh = 0, windMaxKmh = 0;
    double radiationSumKwM2 = 0; // the sum of the records' radiation readings
    double pressureSumKpa = 0;
    std::optional<double> evaporationMm; // none for a model without evaporation
};

// What the station's configuration says that the summaries need.
struct StationClimate
{
    int intervalMinutes = 0;           // the station's interval
    std::optional<double> latitudeDeg; // none when the text cannot be read
    double altitudeM = 0;
    double anemometerHeightM = 2;
};

// Below this coverage a day's ET0 stays empty: too many of its records are missing.
constexpr double kEt0MinCoveragePct = 80;

struct DailySummary
{
    QDate date;
    int records = 0;
    double coveragePct = 0; // records / (1440 / interval) * 100
    double tempMinC = 0, tempMaxC = 0, tempMeanC = 0;
    double rhMinPct = 0, rhMaxPct = 0, rhMeanPct = 0;
    std::optional<double> dewPointMeanC;
    double rainMm = 0;
    double windMeanKmh = 0, windMaxKmh = 0;
    double radiationMjM2 = 0; // sum of radiation (kW/m²) times the interval (s) / 1000
    double pressureMeanKpa = 0;
    std::optional<double> evaporationMm;
    std::optional<double> et0Mm; // none under kEt0MinCoveragePct or without a latitude; never below 0
};

DailySummary dailySummary(const DayAggregates &day, const StationClimate &station);

// A rain day holds at least this much.
constexpr double kRainDayMm = 1.0;

struct MonthlySummary
{
    int year = 0;
    int month = 0;
    int days = 0;           // days with data
    double coveragePct = 0; // the month's records against a full month at the station's interval
    double tempMaxMeanC = 0, tempMinMeanC = 0;
    double tempMaxC = 0;
    QDate tempMaxDate; // the first day that reached it
    double tempMinC = 0;
    QDate tempMinDate;
    double rainMm = 0;
    int rainDays = 0;
    double radiationMjM2 = 0;
    std::optional<double> et0Mm;         // the sum of the days that have one; none when no day has
    std::optional<double> evaporationMm; // none for a model without evaporation
};

// One summary per month that holds data, in order, from the daily summaries (in date order).
std::vector<MonthlySummary> monthlySummaries(const std::vector<DailySummary> &days, int intervalMinutes);
