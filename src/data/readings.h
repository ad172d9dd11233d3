// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <optional>

// One record's readings in their units, as the archive hands them out for the charts, the tidy export and the
// web service; or one row of a period reduced to at most about two rows per time bucket.
struct Readings
{
    // The logger's plain reading (it has no time zone) in seconds from 1970-01-01 00:00:00.
    qint64 timeS = 0;
    double tempC = 0;
    double rhPct = 0;
    double windDirDeg = 0;
    double windKmh = 0;
    double radiationKwM2 = 0;
    double pressureKpa = 0;
    double rainMm = 0;                   // in the interval that ends at the record
    std::optional<double> evaporationMm; // none for a model without evaporation

    // The reading as a date and time, UTC serving only as a spec without daylight saving.
    QDateTime time() const { return QDateTime::fromSecsSinceEpoch(timeS, Qt::UTC); }
};
