// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// Every quantity the records hold: evaporation only for a model that measures it.
QList<Quantity> availableQuantities(const RecordSeries &series);

// The names the command line takes: temp, rh, rain, wind, pressure, radiation, evaporation.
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
