// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "climate.h"
#include "records.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// What a chart panel shows; the panels come in this order.
enum class Quantity
{
    Temperatura,
    Humedad,
    Lluvia,
    Viento,
    Presion,
    Radiacion,
    Evaporacion,
    Et0, // the daily reference evapotranspiration, beside a long period of the archive
};

// One reading per record, in time order.
enum class Channel
{
    Temperatura,
    Humedad,
    Lluvia,      // rain in the interval that ends at the record
    LluviaTotal, // running total of the rain since the first record
    Velocidad,
    Direccion, // degrees
    Presion,
    Radiacion,
    Evaporacion,
};
constexpr int kChannelCount = 9;

// A figure of one day: the day D, which holds the records stamped D 00:00 < t <= D+1 00:00, as the moment of
// D 00:00 in the series' milliseconds.
struct DailyValue
{
    qint64 dayMs = 0;
    double value = 0;
    bool operator==(const DailyValue &) const = default;
};

// A period longer than this is read by the day: the temperature's daily band, the ET0 panel.
constexpr qint64 kLongPeriodMs = 60LL * 24 * 3600 * 1000;

// The readings of the decoded records as time series. A moment is the record's plain reading in milliseconds
// counted as if it were UTC, so that a host's time zone and daylight saving never move or fold it.
struct RecordSeries
{
    QList<qint64> times; // ascending
    std::array<QList<double>, kChannelCount> values;
    // Runs of records without a missing interval, as [first, last) indexes into times; a gap lies between
    // two runs and is drawn as a break in the lines.
    std::vector<std::pair<int, int>> runs;
    qint64 stepMs = 0; // the sampling interval: the most common step between records (0 for one record)
    bool evaporation = false;
    // The daily reference evapotranspiration of the days that have one, in date order, when the archive's
    // daily summaries came with the records; empty otherwise.
    QList<DailyValue> et0;

    int size() const { return int(times.size()); }
    bool isEmpty() const { return times.isEmpty(); }
    const QList<double> &channel(Channel c) const { return values[std::size_t(c)]; }
};

// The series of the records, ordered by moment (records of equal moment keep their memory order). A step
// longer than 1.5 sampling intervals is a missing interval.
RecordSeries buildSeries(const std::vector<DecodedRecord> &records);

// Builds the series one record at a time, for records that never sit in one list (an archive's period of
// years); finish() gives what buildSeries gives for the same records in the same order.
class SeriesBuilder
{
public:
    void reserve(qsizetype records);
    void add(const DecodedRecord &record);
    RecordSeries finish();

private:
    struct Reading
    {
        qint64 ms;
        std::array<float, kChannelCount> values; // the total's slot is filled in time order by finish()
    };
    std::vector<Reading> m_readings;
    bool m_evaporation = false;
};

// The series of a memory image (the bytes of a base file) of the logger Nserie, decoded as a base file is.
RecordSeries imageSeries(QByteArrayView image, float Nserie);

// The bytes of one record as the logger's memory and the archive keep it.
constexpr qsizetype kStoredRecordBytes = 32;
// The most records one chart takes: twenty years at one-minute intervals.
constexpr qsizetype kMaxChartRecords = 20LL * 366 * 1440;
// The series of records kept raw, kStoredRecordBytes each one after the other (an archive's period, any
// number of them), decoded as a base file's records are; a trailing part of a record is ignored.
RecordSeries storedRecordsSeries(QByteArrayView records, float Nserie);

// Every quantity the records hold: evaporation only for a model that measures it, ET0 only over more than
// kLongPeriodMs of records with the ET0 of some day.
QList<Quantity> availableQuantities(const RecordSeries &series);

// The ET0 of the days that have one, as the series carries it.
QList<DailyValue> dailyEt0(const std::vector<DailySummary> &days);
// The days' ET0 as the command line hands it to its drawing module: "YYYY-MM-DD,mm" lines, the value with "."
// and every digit it has, so that the module draws what the window draws.
QByteArray et0Lines(const QList<DailyValue> &days);
// The lines back; nullopt with *error naming the first line that is not a date and a number, or a date not
// after the one before.
std::optional<QList<DailyValue>> parseEt0Lines(QByteArrayView text, QString *error);

// The names the command line takes: temp, rh, rain, wind, pressure, radiation, evaporation, et0.
QString quantityName(Quantity q);
std::optional<Quantity> quantityFromName(const QString &name);
// A comma-separated list of names; nullopt with *bad set to the first unknown name.
std::optional<QList<Quantity>> parseQuantities(const QString &list, QString *bad);

// A moment as the axis and the read-out write it.
QString momentText(qint64 ms, const QString &format);

// Labelled ticks for a time axis from min to max (ms): the shortest round step (minutes, hours, days, weeks
// from Monday, months, years) that puts at most maxTicks inside, each tick on a multiple of that step. The
// labels carry the year: "dd/MM/yyyy HH:mm" below a day, "dd/MM/yyyy" below a month, then "MM/yyyy" and
// "yyyy".
struct TimeTick
{
    qint64 ms;
    QString label;
};
QList<TimeTick> timeTicks(qint64 min, qint64 max, int maxTicks);

// Who the records of a chart are of, for its title line: "Estación 02080057, Norte" (serial as its eight
// characters, then the location when there is one), the control characters of the logger's text blanked.
// Empty without a serial.
QString stationHeading(const QString &serial, const QString &ubicacion);
// The title line of a chart image: what the records are of, then the period of those in [min, max]:
// "Estación 02080057, Norte: del 01/09/2016 00:05 al 28/09/2016 23:55".
QString chartTitle(const QString &source, const RecordSeries &series, qint64 min, qint64 max);
