// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stations of a list and moments of the collector's December, as the schedule's and the collector's tests
// write them.

#include "cli/stationlist.h"

#include <QDateTime>

#include <optional>

inline StationEntry station(const QString &name, const QString &port,
                            std::optional<QTime> schedule = std::nullopt)
{
    StationEntry s;
    s.name = name;
    s.port = port;
    s.schedule = schedule;
    return s;
}

inline QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}
