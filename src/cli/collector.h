// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "collectionschedule.h"
#include "platform/clock.h"
#include "stationlist.h"
#include "stationrunner.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

// The unattended collector: it starts each station's run when the station is due, at most `jobs` at once,
// never two on one port and never one station twice at a time; a run that ends holds up no other. Once: every
// station runs one time, a failed one is not tried again. As a service: each station on its schedule, a
// failed one again after its back-off, until stopped. Time is the clock's.
class Collector
{
public:
    struct Options
    {
        int jobs = 4;
        bool once = false;
    };
    // A stop waits this long for the runs under way to end, then the collector ends without them.
    static constexpr int kStopGraceMs = 10000;
    // A service looks at the time at least this often, so that a wall clock that jumps is noticed.
    static constexpr int kLongestWaitMs = 60000;

    using SamePort = std::function<bool(const QString &, const QString &)>;

    Collector(const QList<StationEntry> &stations, StationRunner &runner, Clock &clock,
              const Options &options, SamePort samePort = {});

    // Takes up what the archive keeps of earlier runs (by station name): a restart keeps the schedule.
    void resume(const std::vector<CollectionRun> &last);
    // Called once each run is over, on the caller's thread.
    void setOnFinished(std::function<void(const CollectionRun &, const QStringList &)> onFinished);

    // Runs until every station ran once (once), or until a stop; returns when the runs under way ended or
    // the stop's grace passed.
    void exec();
    // No run starts any more, and those under way are asked to end.
    void stop(int signal);

    bool stopped() const { return m_stopSignal != 0; }
    int stopSignal() const { return m_stopSignal; }
    // Whether a stop's grace passed with runs still under way.
    bool leftRunsBehind() const { return !m_running.isEmpty(); }
    // Stations whose run of this collector failed, and that were collected, in the once mode's count.
    int failedStations() const { return int(m_failed.size()); }
    int collectedStations() const { return int(m_collected.size()); }

private:
    QDateTime now() const;
    void startDue();
    bool portBusy(const QString &port) const;
    void finished(const CollectionRun &run, const QStringList &notes);

    QList<StationEntry> m_stations;
    StationRunner &m_runner;
    Clock &m_clock;
    Options m_options;
    SamePort m_samePort;
    CollectionSchedule m_schedule;
    std::function<void(const CollectionRun &, const QStringList &)> m_onFinished;
    // Station name to its port, for the runs under way.
    QHash<QString, QString> m_running;
    QSet<QString> m_ran;
    QSet<QString> m_failed;
    QSet<QString> m_collected;
    int m_stopSignal = 0;
};
