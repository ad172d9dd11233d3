// SPDX-License-Identifier: GPL-3.0-or-later
#include "stationrunner.h"

#include "archive/archivesettings.h"
#include "downloadsave.h"
#include "sessionclient.h"

#include <QDir>
#include <QMutexLocker>
#include <QThread>

#include <cstdlib>

namespace {

// How long keeping a run in the archive may take: a stopped collector must end soon after.
constexpr int kKeepStatementMs = 5000;
// In seconds, where the statement and lock limits are in milliseconds.
constexpr int kKeepConnectS = 5;

} // namespace

// Keeps a copy of the environment, from which each run copies its own again, so a run can set its
// stop notifier and its abandoned flag without touching another's.
SessionStationRunner::SessionStationRunner(const CliEnvironment &env, const QString &root)
    : m_env(env), m_root(root)
{
    // The runs write no line of their own: the collector writes one per run, from its thread.
    m_env.out = nullptr;
    m_env.err = nullptr;
    m_env.errIsTerminal = false;
    m_env.terminal = nullptr;
    m_env.stop = nullptr;
    m_env.abandonedThread = false;
}

// The threads are copied under the lock and waited for without it, because a run still needs the
// mutex to take its notifier out of m_stops; waiting with the lock held would deadlock. A run that
// ends here no longer emits finished(), as its queued call dies with this object.
SessionStationRunner::~SessionStationRunner()
{
    QMutexLocker lock(&m_mutex);
    const QList<QThread *> threads = m_threads.values();
    lock.unlock();
    for (QThread *thread : threads) {
        // Read anew for each thread, since a run can set it while an earlier one is waited for.
        if (m_abandoned.load())
            continue;
        thread->wait();
        delete thread;
    }
}

QDateTime SessionStationRunner::now() const
{
    return QDateTime(m_env.clock->today(), m_env.clock->timeOfDay());
}

// Collects and keeps on a new thread, then reports through a call queued to this object's thread.
// Threads are held by station name, so a station must not be started again before its finished():
// a second insert would replace the pointer to the first thread, which nobody would then wait for
// or delete.
void SessionStationRunner::start(const StationEntry &station)
{
    QThread *thread = QThread::create([this, station] {
        QStringList notes;
        const CollectionRun run = collect(station, notes);
        keep(run, notes);
        QMetaObject::invokeMethod(
            this,
            [this, run, notes] {
                QMutexLocker lock(&m_mutex);
                QThread *done = m_threads.take(run.station);
                lock.unlock();
                if (done) {
                    // The call was queued by the thread itself, which may not have returned yet,
                    // and a QThread must not be deleted while it runs.
                    done->wait();
                    delete done;
                }
                // Emitted with the lock released and the thread forgotten, so a slot may start the
                // same station again.
                emit finished(run, notes);
            },
            Qt::QueuedConnection);
    });
    {
        QMutexLocker lock(&m_mutex);
        m_threads.insert(station.name, thread);
    }
    thread->start();
}

void SessionStationRunner::stopAll(int signal)
{
    // Held while posting, too: a notifier lives on its run's stack and leaves m_stops under this
    // mutex before it is destroyed, so each pointer seen here is alive.
    QMutexLocker lock(&m_mutex);
    // The first signal is the one kept for runs that register later; those under way get the
    // signal of every call.
    if (m_stopSignal == 0)
        m_stopSignal = signal;
    // Raised on each run's own thread, where its session client listens.
    for (StopRequests *stop : std::as_const(m_stops))
        QMetaObject::invokeMethod(
            stop, [stop, signal] { emit stop->requested(signal); }, Qt::QueuedConnection);
}

CollectionRun SessionStationRunner::collect(const StationEntry &station, QStringList &notes)
{
    CollectionRun run;
    run.station = station.name;
    run.port = station.port;
    run.started = now();

    StopRequests stop;
    {
        QMutexLocker lock(&m_mutex);
        // Registered before m_stopSignal is read below: a stop that falls between the two is then
        // heard at least once, not lost.
        m_stops.append(&stop);
    }
    CliEnvironment env = m_env;
    env.stop = &stop;
    bool written = false;
    std::optional<SessionFailure> failure;
    {
        SessionClient session(env, station.port);
        // A stop that came before this run could hear it.
        int stoppedBy = 0;
        {
            QMutexLocker lock(&m_mutex);
            stoppedBy = m_stopSignal;
        }
        if (stoppedBy != 0)
            emit stop.requested(stoppedBy);
        Configuration record;
        DownloadResult downloaded;
        failure = session.connect();
        if (!failure)
            failure = session.readConfiguration(record);
        // Serial and drift are noted before the download, so a run whose download fails still
        // carries them.
        if (!failure) {
            run.serial = record.serial.text();
            run.clockDriftS = record.offsetSeconds();
            failure = session.download(downloaded, {});
        }
        if (!failure) {
            // The year is the host's at the end of the download, not that of the records:
            // ROOT/02080057/2024 may hold readings of 2023.
            const QDateTime at = now();
            const QString folder =
                QDir(m_root).filePath(run.serial + u'/' + QString::number(at.date().year()));
            QString why;
            if (!env.files->makeFolders(folder, &why)) {
                SessionFailure f;
                f.kind = SessionFailure::Kind::File;
                f.operation = Operation::Save;
                f.hostReason = why;
                failure = f;
            } else {
                SaveRequest save =
                    downloadSave(record, downloaded, at, folder, QString(), QString(), m_env.archive.url);
                // Needs both a limit and a known drift, and the drift must exceed the limit in
                // either direction: with 30, a drift of -31 sets the clock and one of 30 does not.
                const bool setClock = station.setClockSeconds && run.clockDriftS &&
                                      std::llabs(*run.clockDriftS) > *station.setClockSeconds;
                if (setClock)
                    save.setClock = record;
                failure = session.save(
                    save, [&written](const QString &, const QString &) { written = true; },
                    [&run](const MergeCounts &counts) {
                        run.recordsNew = counts.added;
                        run.recordsDuplicate = counts.alreadyArchived;
                        run.recordsConflicting = int(counts.conflicts.size()) + counts.conflictsKnown;
                    });
                if (!failure && setClock)
                    notes.append(QStringLiteral("reloj puesto en hora"));
            }
        }
    }
    // Read after the session's block, so that whatever its destructor did is over.
    if (env.abandonedThread)
        m_abandoned = true;
    {
        QMutexLocker lock(&m_mutex);
        m_stops.removeOne(&stop);
    }
    run.ended = now();
    if (failure) {
        // Without a failure the outcome stays as CollectionRun initialises it.
        run.outcome = failure->kind == SessionFailure::Kind::Stopped ? CollectionRun::Outcome::Interrupted
                                                                     : CollectionRun::Outcome::Failed;
        QString text = failure->kind == SessionFailure::Kind::File && !failure->hostReason.isEmpty()
                           ? failure->hostReason
                           : failure->text();
        if (written)
            text += QStringLiteral("; los archivos están escritos");
        else
            text += QStringLiteral("; no se escribió ningún archivo");
        run.error = text;
    }
    return run;
}

// Runs on the run's thread with an archive connection of its own. Each failure only adds a note:
// the outcome of the collection is settled by now and does not change.
void SessionStationRunner::keep(const CollectionRun &run, QStringList &notes)
{
    QString why;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(m_env.archive.url, &why);
    if (!target) {
        notes.append(QStringLiteral("no se guardó en el archivo histórico: ") + why);
        return;
    }
    ArchiveLimits limits;
    limits.connectTimeoutS = kKeepConnectS;
    limits.statementTimeoutMs = kKeepStatementMs;
    limits.lockLimitMs = kKeepStatementMs;
    auto archive = Archive::open(*target, Archive::Access::Create, {}, limits);
    if (!archive) {
        notes.append(QStringLiteral("no se guardó en el archivo histórico: ") + archive.error().text());
        return;
    }
    const ArchiveResult<qint64> kept = (*archive)->recordCollection(run);
    if (!kept)
        notes.append(QStringLiteral("no se guardó en el archivo histórico: ") + kept.error().text());
}
