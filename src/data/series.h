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

// The series of a memory image (the bytes of a base file) of the logger Nserie, decoded as a base file is.
RecordSeries imageSeries(QByteArrayView image, float Nserie);

// Every quantity the records hold: evaporation only for a model that measures it.
QList<Quantity> availableQuantities(const RecordSeries &series);

// The names the command line takes: temp, rh, rain, wind, pressure, radiation, evaporation.
QString quantityName(Quantity q);
std::optional<Quantity> quantityFromName(const QString &name);
// A comma-separated list of names; nullopt with *bad set to the first unknown name.
std::optional<QList<Quantity>> parseQuantities(const QString &list, QString *bad);

// A moment as the axis and the read-out write it.
QString momentText(qint64 ms, const QString &format);

// Labelled ticks for a time axis from min to max (ms): a round step (minutes, hours, days) chosen so that at
// most maxTicks fall inside, each tick on a multiple of that step.
struct TimeTick
{
    qint64 ms;
    QString label; // "dd/MM HH:mm"
};
QList<TimeTick> timeTicks(qint64 min, qint64 max, int maxTicks);
