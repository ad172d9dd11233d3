// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveaccess.h"

#include "archive/archiving.h"
#include "data/stationserial.h"
#include "link/waits.h"
#include "platform/clock.h"
#include "platform/stoprequests.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>

std::optional<QDateTime> periodBound(const QString &text, bool end)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:T(\\d{2}:\\d{2}:\\d{2}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
    const QTime time = m.captured(2).isEmpty() ? (end ? QTime(23, 59, 59) : QTime(0, 0))
                                               : QTime::fromString(m.captured(2), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

std::optional<QDate> dayBound(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!form.match(text).hasMatch() || !day.isValid())
        return std::nullopt;
    return day;
}

std::optional<QDate> monthBound(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}$"));
    const QDate day = QDate::fromString(text + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!form.match(text).hasMatch() || !day.isValid())
        return std::nullopt;
    return day;
}

std::optional<QString> serialOption(Invocation &run, const QString &option, ExitStatus *status)
{
    const std::optional<QString> serial = parseSerialText(run.args.value(option));
    if (!serial)
        *status = run.usageError(
            run.args.isSet(option)
                ? QStringLiteral(
                      "--%1 requiere los ocho caracteres del número de serie, como 02080057 o 0208005A,"
                      " no «%2»")
                      .arg(option, run.args.value(option))
                : QStringLiteral("--%1 requiere los ocho caracteres del número de serie, como 02080057")
                      .arg(option));
    return serial;
}

std::unique_ptr<Archive> openForReading(Invocation &run)
{
    QString error;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(run.env.archive.url, &error);
    if (!target) {
        run.fail(ExitStatus::ArchiveFailed, error);
        return nullptr;
    }
    ArchiveResult<std::unique_ptr<Archive>> archive = Archive::open(*target, Archive::Access::Read);
    if (!archive) {
        run.fail(ExitStatus::ArchiveFailed, archive.error().text());
        return nullptr;
    }
    return std::move(*archive);
}

namespace {

// What the merge's thread and the command's share: the thread may outlive the command.
struct MergeJob
{
    std::shared_ptr<ArchiveStop> stop = std::make_shared<ArchiveStop>();
    std::atomic<int> batches{0};
    std::atomic<bool> done{false};
    std::optional<ArchiveResult<MergeCounts>> result; // written before done is set
};

// A statement's own limit and a margin for the connection: past this without a batch written, the server is
// not answering at all.
constexpr int kSilentMergeMs = ArchiveLimits{}.statementTimeoutMs + ArchiveLimits{}.connectTimeoutS * 1000;

} // namespace

MergeOutcome mergeOffThread(Invocation &run, const ArchivedDownload &download,
                            std::vector<DecodedRecord> records)
{
    auto job = std::make_shared<MergeJob>();
    std::thread worker([job, url = run.env.archive.url, download, records = std::move(records)] {
        ArchiveResult<MergeCounts> result = [&]() -> ArchiveResult<MergeCounts> {
            QString error;
            const std::optional<ArchiveTarget> target = parseArchiveUrl(url, &error);
            if (!target)
                return ArchiveError{ArchiveError::Kind::Other, {}, error};
            ArchiveResult<std::unique_ptr<Archive>> archive =
                Archive::open(*target, Archive::Access::Create, job->stop);
            if (!archive)
                return archive.error();
            return (*archive)->merge(download, records, [&job](int, int) { ++job->batches; });
        }();
        job->result.emplace(std::move(result));
        job->done = true;
    });

    MergeOutcome outcome;
    QMetaObject::Connection stopConnection;
    if (run.env.stop)
        stopConnection =
            QObject::connect(run.env.stop, &StopRequests::requested, [&outcome, job](int number) {
                if (outcome.stopSignal == 0)
                    outcome.stopSignal = number;
                job->stop->request();
            });
    Clock &clock = *run.env.clock;
    int seenBatches = 0;
    qint64 lastProgress = clock.monotonicMs();
    exchangeWait(
        clock, [&] { return job->done || outcome.stopSignal != 0; },
        [&] {
            if (job->batches != seenBatches) {
                seenBatches = job->batches;
                lastProgress = clock.monotonicMs();
            }
            return clock.monotonicMs() - lastProgress;
        },
        kSilentMergeMs);
    if (outcome.stopSignal != 0 && !job->done) {
        const qint64 asked = clock.monotonicMs();
        exchangeWait(
            clock, [&] { return bool(job->done); }, [&] { return clock.monotonicMs() - asked; },
            kStopGraceMs);
    }
    QObject::disconnect(stopConnection);

    if (!job->done) {
        // A server that stopped answering holds the thread in its statement: it is left to it, and the
        // transaction it holds ends with the connection when the program does.
        job->stop->request();
        worker.detach();
        run.env.abandonedThread = true;
        if (outcome.stopSignal == 0)
            outcome.error = ArchiveError::of(ArchiveError::Kind::TimedOut,
                                             QStringLiteral("%1 s sin respuesta").arg(kSilentMergeMs / 1000));
        else
            outcome.error = ArchiveError::of(ArchiveError::Kind::Stopped);
        return outcome;
    }
    worker.join();
    if (*job->result)
        outcome.counts = **job->result;
    else
        outcome.error = job->result->error();
    return outcome;
}
