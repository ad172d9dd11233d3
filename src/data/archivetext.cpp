// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivetext.h"

#include "numberformat.h"

#include <QList>

#include <utility>

namespace {

// One field: its text, quoted in JSON when it is a string; none for an empty field (null in JSON).
struct Cell
{
    std::optional<QByteArray> text;
    bool quoted = false;
};

using Row = QList<Cell>;

QByteArray fixed(double v, int decimals)
{
    const double r = roundHalfAway(v, decimals);
    return QByteArray::number(r == 0 ? 0.0 : r, 'f', decimals);
}

Cell number(double v, int decimals)
{
    return {fixed(v, decimals), false};
}

Cell number(const std::optional<double> &v, int decimals)
{
    return v ? number(*v, decimals) : Cell{};
}

Cell integer(qint64 v)
{
    return {QByteArray::number(v), false};
}

Cell text(const QString &s)
{
    return {s.toUtf8(), true};
}

Cell date(const QDate &d)
{
    return text(d.toString(Qt::ISODate));
}

QByteArray csvField(const Cell &c)
{
    if (!c.text)
        return {};
    // Only a station's serial or a date reaches a CSV as text: none holds a comma or a quote.
    return *c.text;
}

QByteArray csv(const QList<QByteArray> &columns, const QList<Row> &rows)
{
    QByteArray out = columns.join(',') + '\n';
    for (const Row &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ',';
            out += csvField(row[i]);
        }
        out += '\n';
    }
    return out;
}

void appendJsonValue(QByteArray &out, const Cell &c)
{
    if (!c.text) {
        out += "null";
        return;
    }
    if (c.quoted)
        out += '"';
    out += *c.text;
    if (c.quoted)
        out += '"';
}

// Appended piece by piece into one buffer: a week of records is thousands of fields.
QByteArray json(const QList<QByteArray> &columns, const QList<Row> &rows)
{
    QList<QByteArray> keys;
    qsizetype width = 2;
    for (const QByteArray &column : columns) {
        keys.append('"' + column + "\":");
        width += keys.last().size() + 8;
    }
    QByteArray out;
    out.reserve(2 + rows.size() * width);
    out += '[';
    for (qsizetype r = 0; r < rows.size(); ++r) {
        out += r > 0 ? ",{" : "{";
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                out += ',';
            out += keys[i];
            appendJsonValue(out, rows[r][i]);
        }
        out += '}';
    }
    out += "]\n";
    return out;
}

const QList<QByteArray> kDailyColumns = {
    "date",         "records",         "coverage_pct",      "temp_min_c",      "temp_max_c", "temp_mean_c",
    "rh_min_pct",   "rh_max_pct",      "rh_mean_pct",       "dewpoint_mean_c", "rain_mm",    "wind_mean_kmh",
    "wind_max_kmh", "radiation_mj_m2", "pressure_mean_kpa", "evaporation_mm",  "et0_mm"};

QList<Row> dailyRows(const std::vector<DailySummary> &days)
{
    QList<Row> rows;
    rows.reserve(qsizetype(days.size()));
    for (const DailySummary &d : days)
        rows.append({date(d.date), integer(d.records), number(d.coveragePct, 1), number(d.tempMinC, 2),
                     number(d.tempMaxC, 2), number(d.tempMeanC, 2), number(d.rhMinPct, 0),
                     number(d.rhMaxPct, 0), number(d.rhMeanPct, 1), number(d.dewPointMeanC, 2),
                     number(d.rainMm, 2), number(d.windMeanKmh, 2), number(d.windMaxKmh, 1),
                     number(d.radiationMjM2, 2), number(d.pressureMeanKpa, 2), number(d.evaporationMm, 2),
                     number(d.et0Mm, 2)});
    return rows;
}

const QList<QByteArray> kMonthlyColumns = {
    "month",           "days",          "coverage_pct",  "temp_max_mean_c",
    "temp_min_mean_c", "temp_max_c",    "temp_max_date", "temp_min_c",
    "temp_min_date",   "rain_mm",       "rain_days",     "radiation_mj_m2",
    "et0_mm",          "evaporation_mm"};

QList<Row> monthlyRows(const std::vector<MonthlySummary> &months)
{
    QList<Row> rows;
    rows.reserve(qsizetype(months.size()));
    for (const MonthlySummary &m : months)
        rows.append({text(QStringLiteral("%1-%2")
                              .arg(m.year, 4, 10, QLatin1Char('0'))
                              .arg(m.month, 2, 10, QLatin1Char('0'))),
                     integer(m.days), number(m.coveragePct, 1), number(m.tempMaxMeanC, 2),
                     number(m.tempMinMeanC, 2), number(m.tempMaxC, 2), date(m.tempMaxDate),
                     number(m.tempMinC, 2), date(m.tempMinDate), number(m.rainMm, 2), integer(m.rainDays),
                     number(m.radiationMjM2, 2), number(m.et0Mm, 2), number(m.evaporationMm, 2)});
    return rows;
}

const QList<QByteArray> kTidyColumns = {"time",         "temp_c",   "rh_pct",
                                        "wind_dir_deg", "wind_kmh", "radiation_kw_m2",
                                        "pressure_kpa", "rain_mm",  "evaporation_mm"};

// The decimals of each quantity's resolution, so that every value is written exactly as recorded.
Row tidyRow(const Readings &r)
{
    return {text(r.time().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))),
            number(r.tempC, 2),
            number(r.rhPct, 0),
            number(r.windDirDeg, 1),
            number(r.windKmh, 1),
            number(r.radiationKwM2, 2),
            number(r.pressureKpa, 1),
            number(r.rainMm, 1),
            number(r.evaporationMm, 2)};
}

} // namespace

QByteArray tidyCsvHeader()
{
    return QByteArrayLiteral("station,time,temp_c,rh_pct,wind_dir_deg,wind_kmh,radiation_kw_m2,pressure_kpa,"
                             "rain_mm,evaporation_mm\n");
}

QByteArray tidyCsvLine(const QString &serial, const Readings &r)
{
    const Row row = Row{text(serial)} + tidyRow(r);
    QByteArray out;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(row[i]);
    }
    return out + '\n';
}

QByteArray tidyJson(const std::vector<Readings> &records)
{
    QList<Row> rows;
    rows.reserve(qsizetype(records.size()));
    for (const Readings &r : records)
        rows.append(tidyRow(r));
    return json(kTidyColumns, rows);
}

QByteArray dailyCsv(const std::vector<DailySummary> &days)
{
    return csv(kDailyColumns, dailyRows(days));
}

QByteArray dailyJson(const std::vector<DailySummary> &days)
{
    return json(kDailyColumns, dailyRows(days));
}

QByteArray monthlyCsv(const std::vector<MonthlySummary> &months)
{
    return csv(kMonthlyColumns, monthlyRows(months));
}

QByteArray monthlyJson(const std::vector<MonthlySummary> &months)
{
    return json(kMonthlyColumns, monthlyRows(months));
}
