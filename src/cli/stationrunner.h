// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "environment.h"
#include "stationlist.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QThread;

// What the collector hands one station's run to. A run is started on the collector's thread and reported
// there by finished() once it is over, whatever the outcome.
class StationRunner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start(const StationEntry &station) = 0;
    // Every run under way ends at its next step and reports itself interrupted.
    virtual void stopAll(int signal) = 0;

signals:
    // notes: what the run's line tells beside its outcome ("reloj puesto en hora"), and anything that could
    // not be kept of it (an archive that refused the run's record).
    void finished(const CollectionRun &run, const QStringList &notes);
};

// A station run as telelog-cli download runs it, each on a thread of its own with its own logger session:
// the probe and the configuration, the download, the image and the CSV in ROOT/SERIAL/YYYY under names that
// replace nothing, the merge into the archive, and the clock set only then, when it is off by more than the
// station's set_clock. The run is then kept in the archive's collections.
class SessionStationRunner : public StationRunner
{
    Q_OBJECT
public:
    // env: the program's host, shared by the runs (its output devices are never used from them).
    SessionStationRunner(const CliEnvironment &env, const QString &root);
    // Waits for the runs still under way, unless one was left behind by a stop.
    ~SessionStationRunner() override;

    void start(const StationEntry &station) override;
    void stopAll(int signal) override;

    // A run that a stop could not end (an archive server that stopped answering) was left to the process's
    // end.
    bool abandoned() const { return m_abandoned.load(); }

private:
    CollectionRun collect(const StationEntry &station, QStringList &notes);
    void keep(const CollectionRun &run, QStringList &notes);
    QDateTime now() const;

    CliEnvironment m_env;
    QString m_root;
    QMutex m_mutex;
    // The stop notifier of each run under way, living on its run's thread.
    QList<StopRequests *> m_stops;
    int m_stopSignal = 0;
    QHash<QString, QThread *> m_threads;
    std::atomic<bool> m_abandoned = false;
};
