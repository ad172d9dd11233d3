// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stationlist.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>

// When each station of the collector's list is due: once a day at its time, a failed one again after a
// back-off that grows with each failure in a row, up to a cap, until it succeeds. Times are the PC's local
// ones, as the operator writes the schedule.
class CollectionSchedule
{
public:
    // The first of the default times: one that exists every night in every time zone (clocks change between
    // 22:00 and 04:00).
    static constexpr int kFirstDefaultMinute = 4 * 60;
    // Stations on one server start this many minutes apart by default.
    static constexpr int kServerSpreadMinutes = 10;
    static constexpr int kFirstBackoffMinutes = 5;
    static constexpr int kLongestBackoffMinutes = 120;

    // What the archive tells of a station's last run, for a collector that starts again.
    struct LastRun
    {
        QDateTime started;
        QDateTime ended;
        bool ok = false;
        bool interrupted = false;
        // Failures in a row up to and including this run.
        int failures = 0;
    };

    explicit CollectionSchedule(const QList<StationEntry> &stations);

    // The station's daily time: its schedule, or one of its own spread over the stations of its server.
    QTime dailyTime(const QString &station) const;
    // The wait after the failures-th failure in a row.
    static int backoffMinutes(int failures);

    // Takes up a station's history: the next run follows from it.
    void resume(const QString &station, const LastRun &last);
    void finished(const QString &station, const QDateTime &started, const QDateTime &ended, bool ok,
                  bool interrupted);
    // When the station is due: a station never run, or whose last run was cut off, at once; after a good
    // run, at its first daily time after that run began (at once when that time has passed already); after a
    // failed one, its back-off after the run ended.
    QDateTime due(const QString &station, const QDateTime &now) const;
    int failuresInARow(const QString &station) const { return m_last.value(station).failures; }

private:
    QHash<QString, QTime> m_daily;
    QHash<QString, LastRun> m_last;
};
