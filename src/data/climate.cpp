// SPDX-License-Identifier: GPL-3.0-or-later
#include "climate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMagnusA = 17.62;
constexpr double kMagnusB = 243.12;           // °C
constexpr double kSolarConstant = 0.0820;     // MJ/m²/min
constexpr double kStefanBoltzmann = 4.903e-9; // MJ/K⁴/m²/day
constexpr double kAlbedo = 0.23;
constexpr double kKelvin = 273.16;

// Degrees, minutes and seconds, or decimal degrees; the hemisphere letter, or a leading minus sign.
std::optional<double> parseCoordinate(const QString &text, const QString &positive, const QString &negative,
                                      double limit)
{
    QString t = text.trimmed().toUpper();
    int sign = 1;
    bool lettered = false;
    for (const QString &letters : {positive, negative}) {
        for (QChar letter : letters) {
            const bool front = t.startsWith(letter);
            if (!front && !t.endsWith(letter))
                continue;
            if (lettered)
                return std::nullopt;
            lettered = true;
            sign = letters == negative ? -1 : 1;
            t = (front ? t.mid(1) : t.chopped(1)).trimmed();
        }
    }
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        if (lettered)
            return std::nullopt;
        sign = t.startsWith(QLatin1Char('-')) ? -1 : 1;
        t = t.mid(1).trimmed();
    }
    // The marks only separate the parts, as a blank does.
    for (QChar mark : {QChar(0x00B0), QChar(0x00BA), QChar(u'\''), QChar(u'"'), QChar(0x2032), QChar(0x2033)})
        t.replace(mark, QLatin1Char(' '));
    const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;
    static const QRegularExpression whole(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+([.,][0-9]+)?$"));
    double value = 0;
    double scale = 1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        if (!(last ? decimal : whole).match(parts[i]).hasMatch())
            return std::nullopt;
        const double part = QString(parts[i]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        if (i > 0 && part >= 60)
            return std::nullopt;
        value += part / scale;
        scale *= 60;
    }
    if (value > limit)
        return std::nullopt;
    return sign * value;
}

} // namespace

std::optional<double> dewPoint(double tempC, double rhPct)
{
    if (!(rhPct > 0))
        return std::nullopt;
    const double g = std::log(rhPct / 100) + kMagnusA * tempC / (kMagnusB + tempC);
    return kMagnusB * g / (kMagnusA - g);
}

double saturationVapourPressure(double tempC)
{
    return 0.6108 * std::exp(17.27 * tempC / (tempC + 237.3));
}

double saturationSlope(double tempC)
{
    return 4098 * saturationVapourPressure(tempC) / std::pow(tempC + 237.3, 2);
}

double psychrometricConstant(double pressureKpa)
{
    return 0.665e-3 * pressureKpa;
}

double meanSaturationVapourPressure(double tMinC, double tMaxC)
{
    return (saturationVapourPressure(tMaxC) + saturationVapourPressure(tMinC)) / 2;
}

double actualVapourPressure(double tMinC, double tMaxC, double rhMinPct, double rhMaxPct)
{
    return (saturationVapourPressure(tMinC) * rhMaxPct / 100 +
            saturationVapourPressure(tMaxC) * rhMinPct / 100) /
           2;
}

double extraterrestrialRadiation(double latitudeDeg, int dayOfYear)
{
    const double phi = latitudeDeg * std::numbers::pi / 180;
    const double turn = 2 * std::numbers::pi * dayOfYear / 365;
    const double dr = 1 + 0.033 * std::cos(turn);
    const double delta = 0.409 * std::sin(turn - 1.39);
    const double ws = std::acos(std::clamp(-std::tan(phi) * std::tan(delta), -1.0, 1.0));
    const double ra = 24 * 60 / std::numbers::pi * kSolarConstant * dr *
                      (ws * std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::sin(ws));
    return std::max(ra, 0.0);
}

double clearSkyRadiation(double raMjM2, double altitudeM)
{
    return (0.75 + 2e-5 * altitudeM) * raMjM2;
}

double windAt2m(double speedMs, double heightM)
{
    return speedMs * 4.87 / std::log(67.8 * heightM - 5.42);
}

Et0Pieces referenceEvapotranspiration(const Et0Day &day)
{
    Et0Pieces p;
    p.tMeanC = (day.tMaxC + day.tMinC) / 2;
    p.es = meanSaturationVapourPressure(day.tMinC, day.tMaxC);
    p.ea = actualVapourPressure(day.tMinC, day.tMaxC, day.rhMinPct, day.rhMaxPct);
    p.delta = saturationSlope(p.tMeanC);
    p.gamma = psychrometricConstant(day.pressureKpa);
    p.ra = extraterrestrialRadiation(day.latitudeDeg, day.dayOfYear);
    p.rso = clearSkyRadiation(p.ra, day.altitudeM);
    p.rns = (1 - kAlbedo) * day.solarMjM2;
    const double relative = p.rso > 0 ? std::min(day.solarMjM2 / p.rso, 1.0) : 1.0;
    const double kelvin4 =
        (std::pow(day.tMaxC + kKelvin, 4) + std::pow(day.tMinC + kKelvin, 4)) / 2 * kStefanBoltzmann;
    p.rnl = kelvin4 * (0.34 - 0.14 * std::sqrt(std::max(p.ea, 0.0))) * (1.35 * relative - 0.35);
    p.rn = p.rns - p.rnl;
    const double u2 = day.wind2mMs;
    p.et0 = (0.408 * p.delta * p.rn + p.gamma * 900 / (p.tMeanC + 273) * u2 * (p.es - p.ea)) /
            (p.delta + p.gamma * (1 + 0.34 * u2));
    return p;
}

std::optional<double> parseLatitude(const QString &text)
{
    return parseCoordinate(text, QStringLiteral("N"), QStringLiteral("S"), 90);
}

std::optional<double> parseLongitude(const QString &text)
{
    return parseCoordinate(text, QStringLiteral("E"), QStringLiteral("OW"), 180);
}

double parseAltitude(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*([-+]?[0-9]+(?:[.,][0-9]+)?)\\s*(\\D.*)?$"));
    const QRegularExpressionMatch m = leading.match(text);
    if (!m.hasMatch())
        return 0;
    const QString unit = m.captured(2).trimmed().toLower();
    if (!unit.isEmpty() && !unit.startsWith(QLatin1Char('m')))
        return 0;
    return m.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

DailySummary dailySummary(const DayAggregates &day, const StationClimate &station)
{
    DailySummary s;
    s.date = day.date;
    s.records = day.records;
    const int n = std::max(day.records, 1);
    const int interval = std::max(station.intervalMinutes, 1);
    s.coveragePct = day.records * 100.0 * interval / 1440;
    s.tempMinC = day.tempMinC;
    s.tempMaxC = day.tempMaxC;
    s.tempMeanC = day.tempSumC / n;
    s.rhMinPct = day.rhMinPct;
    s.rhMaxPct = day.rhMaxPct;
    s.rhMeanPct = day.rhSumPct / n;
    if (day.dewPointCount > 0)
        s.dewPointMeanC = day.dewPointSumC / day.dewPointCount;
    s.rainMm = day.rainMm;
    s.windMeanKmh = day.windSumKmh / n;
    s.windMaxKmh = day.windMaxKmh;
    s.radiationMjM2 = day.radiationSumKwM2 * interval * 60 / 1000;
    s.pressureMeanKpa = day.pressureSumKpa / n;
    s.evaporationMm = day.evaporationMm;
    if (s.coveragePct >= kEt0MinCoveragePct && station.latitudeDeg && s.pressureMeanKpa > 0) {
        Et0Day e;
        e.tMinC = s.tempMinC;
        e.tMaxC = s.tempMaxC;
        e.rhMinPct = s.rhMinPct;
        e.rhMaxPct = s.rhMaxPct;
        e.wind2mMs = windAt2m(s.windMeanKmh / 3.6, station.anemometerHeightM);
        e.solarMjM2 = s.radiationMjM2;
        e.pressureKpa = s.pressureMeanKpa;
        e.latitudeDeg = *station.latitudeDeg;
        e.altitudeM = station.altitudeM;
        e.dayOfYear = day.date.dayOfYear();
        s.et0Mm = std::max(referenceEvapotranspiration(e).et0, 0.0);
    }
    return s;
}

std::vector<MonthlySummary> monthlySummaries(const std::vector<DailySummary> &days, int intervalMinutes)
{
    std::vector<MonthlySummary> out;
    const int interval = std::max(intervalMinutes, 1);
    int records = 0;
    double maxSum = 0, minSum = 0;
    const auto close = [&] {
        MonthlySummary &m = out.back();
        const int full = QDate(m.year, m.month, 1).daysInMonth() * 1440 / interval;
        m.coveragePct = records * 100.0 / full;
        m.tempMaxMeanC = maxSum / m.days;
        m.tempMinMeanC = minSum / m.days;
    };
    for (const DailySummary &d : days) {
        if (out.empty() || out.back().year != d.date.year() || out.back().month != d.date.month()) {
            if (!out.empty())
                close();
            MonthlySummary m;
            m.year = d.date.year();
            m.month = d.date.month();
            m.tempMaxC = d.tempMaxC;
            m.tempMaxDate = d.date;
            m.tempMinC = d.tempMinC;
            m.tempMinDate = d.date;
            out.push_back(m);
            records = 0;
            maxSum = minSum = 0;
        }
        MonthlySummary &m = out.back();
        ++m.days;
        records += d.records;
        maxSum += d.tempMaxC;
        minSum += d.tempMinC;
        if (d.tempMaxC > m.tempMaxC) {
            m.tempMaxC = d.tempMaxC;
            m.tempMaxDate = d.date;
        }
        if (d.tempMinC < m.tempMinC) {
            m.tempMinC = d.tempMinC;
            m.tempMinDate = d.date;
        }
        m.rainMm += d.rainMm;
        if (d.rainMm >= kRainDayMm)
            ++m.rainDays;
        m.radiationMjM2 += d.radiationMjM2;
        if (d.et0Mm)
            m.et0Mm = m.et0Mm.value_or(0) + *d.et0Mm;
        if (d.evaporationMm)
            m.evaporationMm = m.evaporationMm.value_or(0) + *d.evaporationMm;
    }
    if (!out.empty())
        close();
    return out;
}
