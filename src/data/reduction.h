// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>
#include <span>
#include <vector>

// A station's period reduced to a few rows per pixel column, so that a chart of a year or ten draws at most
// about two points per column and still shows every peak. The archive's SQL reduction gives the same rows.

// One row of a period: a record, or one of the two rows that a bucket of records becomes.
struct PeriodRow
{
    qint64 time = 0; // the logger's plain reading in seconds since 1970-01-01 00:00, no time zone
    double temperatura = 0;
    double humedad = 0;
    double direccion = 0; // degrees
    double velocidad = 0;
    double radiacion = 0;
    double presion = 0;
    double lluvia = 0;
    std::optional<double> evaporacion; // absent for a model that does not measure it

    bool operator==(const PeriodRow &) const = default;
};

// The records [first, last) of a period that share one bucket.
struct Bucket
{
    qsizetype first = 0;
    qsizetype last = 0;

    qsizetype size() const { return last - first; }
    bool operator==(const Bucket &) const = default;
};

// The non-empty buckets, in time order, of the records at `times` (ascending seconds) reduced to `points`
// rows (at least 2). At most `points` records: each one is a bucket of its own. Otherwise [from, to], both
// inclusive, is cut into points / 2 equal buckets and the record at t goes to bucket
// floor((t - from) * (points / 2) / (to - from + 1)). An end not given is the first or last record's time.
std::vector<Bucket> periodBuckets(std::span<const qint64> times, int points, std::optional<qint64> from = {},
                                  std::optional<qint64> to = {});

// The period's rows reduced over periodBuckets: a bucket of one record gives that record; a larger one gives
// a row at its first record's time with every quantity's minimum, then one at its last record's time with
// every maximum. Rain and evaporation carry the bucket's sum on the first row and 0 on the second, so that
// the rows still add up to the period's totals. rows are in time order.
std::vector<PeriodRow> reducePeriod(std::span<const PeriodRow> rows, int points,
                                    std::optional<qint64> from = {}, std::optional<qint64> to = {});
