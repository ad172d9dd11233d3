// SPDX-License-Identifier: GPL-3.0-or-later
#include "collector.h"

#include <QObject>

#include <algorithm>

// Drives the stations' runs from one event loop: exec() starts what is due, works out how long to
// wait and lets the clock process events, during which the runner's finished signal and stop()
// arrive. m_running is the shared state that limits the jobs, keeps ports apart and tells when a
// stop is complete. resume() and setOnFinished() belong before exec(), so that the first round
// already knows the history and no result goes unreported.
Collector::Collector(const QList<StationEntry> &stations, StationRunner &runner, Clock &clock,
                     const Options &options, SamePort samePort)
    : m_stations(stations), m_runner(runner), m_clock(clock), m_options(options),
      m_samePort(std::move(samePort)), m_schedule(stations)
{
    m_options.jobs = std::max(1, m_options.jobs);
    QObject::connect(&m_runner, &StationRunner::finished, &m_runner,
                     [this](const CollectionRun &run, const QStringList &notes) { finished(run, notes); });
}

void Collector::resume(const std::vector<CollectionRun> &last)
{
    for (const CollectionRun &run : last) {
        CollectionSchedule::LastRun r;
        r.started = run.started;
        r.ended = run.ended;
        r.ok = run.outcome == CollectionRun::Outcome::Ok;
        r.interrupted = run.outcome == CollectionRun::Outcome::Interrupted;
        // The archive keeps runs, not the count of failures in a row: a restart begins the back-off again.
        r.failures = run.outcome == CollectionRun::Outcome::Failed ? 1 : 0;
        m_schedule.resume(run.station, r);
    }
}

void Collector::setOnFinished(std::function<void(const CollectionRun &, const QStringList &)> onFinished)
{
    m_onFinished = std::move(onFinished);
}

QDateTime Collector::now() const
{
    return QDateTime(m_clock.today(), m_clock.timeOfDay());
}

bool Collector::portBusy(const QString &port) const
{
    // Ports with different names can still be one device, so the comparison passed in is asked
    // when the texts differ.
    for (const QString &other : m_running) {
        if (other == port || (m_samePort && m_samePort(other, port)))
            return true;
    }
    return false;
}

void Collector::startDue()
{
    const QDateTime at = now();
    for (const StationEntry &station : std::as_const(m_stations)) {
        // Checked for each station, as every start fills a slot and a stop may arrive during the
        // loop.
        if (stopped() || int(m_running.size()) >= m_options.jobs)
            return;
        if (m_running.contains(station.name) || portBusy(station.port))
            continue;
        if (m_options.once ? m_ran.contains(station.name) : m_schedule.due(station.name, at) > at)
            continue;
        // Entered before start(), so that a run which finishes inside that call finds its entry to
        // remove; the other way round the station would stay marked as running.
        m_running.insert(station.name, station.port);
        m_ran.insert(station.name);
        m_runner.start(station);
    }
}

void Collector::finished(const CollectionRun &run, const QStringList &notes)
{
    m_running.remove(run.station);
    m_schedule.finished(run.station, run.started, run.ended, run.outcome == CollectionRun::Outcome::Ok,
                        run.outcome == CollectionRun::Outcome::Interrupted);
    m_failed.remove(run.station);
    m_collected.remove(run.station);
    if (run.outcome == CollectionRun::Outcome::Failed)
        m_failed.insert(run.station);
    else if (run.outcome == CollectionRun::Outcome::Ok)
        m_collected.insert(run.station);
    if (m_onFinished)
        m_onFinished(run, notes);
}

void Collector::exec()
{
    qint64 stopAt = 0;
    for (;;) {
        startDue();
        if (stopped()) {
            if (m_running.isEmpty())
                return;
            // The first round after a stop sets the deadline and later rounds compare against it.
            // The monotonic clock keeps a change of the wall clock from stretching or cutting the
            // grace.
            if (stopAt == 0)
                stopAt = m_clock.monotonicMs() + kStopGraceMs;
            else if (m_clock.monotonicMs() >= stopAt)
                return;
        } else if (m_options.once && m_running.isEmpty() && m_ran.size() >= m_stations.size()) {
            return;
        }
        // Until the next station is due; a run that ends or a stop wakes the wait earlier. A station due but
        // held up by another run waits for a run to end.
        qint64 waitMs = kLongestWaitMs;
        if (stopped()) {
            waitMs = stopAt - m_clock.monotonicMs();
        } else if (!m_options.once) {
            const QDateTime at = now();
            for (const StationEntry &station : std::as_const(m_stations)) {
                const qint64 until = at.msecsTo(m_schedule.due(station.name, at));
                // A station already due is left out: its wait would be 0 or less and turn the loop
                // into a busy one while its port or a job slot is taken.
                if (!m_running.contains(station.name) && until > 0)
                    waitMs = std::min(waitMs, until);
            }
        }
        m_clock.processEventsFor(int(std::max<qint64>(waitMs, 10)));
    }
}

void Collector::stop(int signal)
{
    // The first signal decides the exit status; a later one is still passed on to the runner.
    if (m_stopSignal == 0)
        m_stopSignal = signal;
    m_runner.stopAll(signal);
}
