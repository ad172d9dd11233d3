// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archiveerror.h"
#include "archivesettings.h"
#include "archivestop.h"
#include "data/climate.h"
#include "data/readings.h"
#include "data/records.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

// A download as the archive keeps it, beside its records.
struct ArchivedDownload
{
    QString serial; // the logger's eight characters ("02080057"; lower case is taken as upper case)
    // The PC's time of the download; its offset from UTC is kept with it (a local time carries the PC's).
    QDateTime at;
    QString port;
    QString csvFile;
    QString rgtFile;
    // The configuration's texts as the logger sent them (Windows-1252, trailing blanks and any byte
    // included).
    QByteArray user;
    QByteArray location;
    QByteArray latitude;
    QByteArray longitude;
    QByteArray altitude;
    std::optional<int> intervalMinutes; // the configured interval, when the download read it
};

// A record whose time was archived with other readings: the archive keeps the first and sets this one apart.
struct MergeConflict
{
    QDateTime moment;
    QByteArray archivedLine; // the CSV line of the record the archive holds
    QByteArray line;         // the CSV line of the record that came now
};

struct MergeCounts
{
    int added = 0;
    int alreadyArchived = 0;
    // Conflicts the archive had already set apart in an earlier download: counted, not listed again.
    int conflictsKnown = 0;
    std::vector<MergeConflict> conflicts; // the new ones
};

// A station as the archive knows it: the configuration of its newest download and what it holds of it.
struct StationInfo
{
    QString serial;
    // The display texts: control characters replaced, trailing blanks removed.
    QString location;
    QString user;
    QString latitude;
    QString longitude;
    QString altitude;
    std::optional<int> intervalMinutes; // as configured
    int stepSeconds = 0;                // the most common step between its records; 0 below two records
    double anemometerHeightM = 2;
    QDateTime first; // the first and last archived records, the logger's readings (invalid: none)
    QDateTime last;
    qint64 records = 0;
    qint64 conflicts = 0;

    // The interval its summaries use: the most common step, else the configured one.
    int intervalForSummaries() const;
};

// One run of the unattended collector for one station.
struct CollectionRun
{
    enum class Outcome
    {
        Ok,
        Failed,
        Interrupted,
    };
    QString station; // the collector's name for it
    QString serial;  // empty when the logger was not read
    QString port;
    QDateTime started; // the PC's times, their offset from UTC kept
    QDateTime ended;
    Outcome outcome = Outcome::Ok;
    int recordsNew = 0;
    int recordsDuplicate = 0;
    int recordsConflicting = 0;
    std::optional<qint64> clockDriftS; // the logger's clock minus the PC's, when it was read
    QString error;
};

// The limits every statement runs under (the README states them). PostgreSQL enforces its own; SQLite waits
// for a lock in slices of Archive::kBusySliceMs, looking at the stop request between them, up to lockLimitMs.
struct ArchiveLimits
{
    int connectTimeoutS = 10;
    int statementTimeoutMs = 60000;
    int lockLimitMs = 10000;
};

// One open archive, used from one thread: it is opened, used and closed on the thread that opened it, each
// object on a connection of its own, so that a worker thread may run a merge. Values reach SQLite as bound
// parameters; Qt's PostgreSQL driver writes them, escaped, into the text of an EXECUTE of the prepared
// statement, which holds for every text but one with a NUL byte: the logger's texts therefore go in as raw
// bytes (bytea) beside a display text without control characters. Each merge is one transaction, so that a
// merge that fails, is stopped or is cut off leaves the archive as it was.
class Archive
{
public:
    enum class Access
    {
        // For a download or the collector: a missing SQLite file (and its folder) is created.
        Create,
        // For every reader: a missing archive is refused and nothing is created; the connection is read-only
        // (SQLite's read-only open, PostgreSQL's read-only session). An archive of an older schema is brought
        // forward first, the one write a reader makes.
        Read,
        // For a service that others query: as Read, but nothing is ever written; an archive of an older
        // schema is refused until a download or another reader has brought it forward.
        ReadUnchanged,
    };

    // Records per statement of a merge.
    static constexpr int kBatchRecords = 200;
    // SQLite's busy handler waits this long at a time before execute() looks at the stop request again.
    static constexpr int kBusySliceMs = 200;
    // Converting a large archive to a new schema takes longer than any other statement.
    static constexpr int kMigrationTimeoutMs = 30 * 60 * 1000;
    // Reductions of a period: at most about 2 * points rows.
    static constexpr int kMinPoints = 10;
    static constexpr int kMaxPoints = 10000;

    // Opens the archive and brings its schema forward to kSchemaVersion. stop, when given, may be requested
    // from any thread while this object works.
    static ArchiveResult<std::unique_ptr<Archive>> open(const ArchiveTarget &target, Access access,
                                                        std::shared_ptr<ArchiveStop> stop = {},
                                                        const ArchiveLimits &limits = {});
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    const ArchiveTarget &target() const { return m_target; }
    int schemaVersion();

    // Called after each batch of records is written, inside the merge's transaction.
    using BatchFn = std::function<void(int done, int total)>;

    // Merges a download's records: new times are added, a time already archived with the same readings is
    // counted, one with other readings is set apart as a conflict (and counted as known when an earlier
    // download brought the same record). The station takes this download's configuration. On SQLite a damaged
    // file is refused before anything is written. On failure or stop nothing of the download is archived.
    ArchiveResult<MergeCounts> merge(const ArchivedDownload &download,
                                     const std::vector<DecodedRecord> &records, const BatchFn &onBatch = {});

    // Every station, by serial.
    ArchiveResult<std::vector<StationInfo>> stations();
    // One station; nullopt when the archive has none of that serial.
    ArchiveResult<std::optional<StationInfo>> station(const QString &serial);

    // Periods run from `from` to `to`, both inclusive, each the logger's plain reading whatever its time
    // spec; an invalid one leaves that end open.

    // The title line of the station's model, then the line of every record of the period ordered by time,
    // each the line the download's CSV held.
    ArchiveResult<QByteArray> exportPeriod(const QString &serial, const QDateTime &from, const QDateTime &to);
    // The raw 32 bytes of every record of the period, ordered by time.
    ArchiveResult<std::vector<QByteArray>> periodRecords(const QString &serial, const QDateTime &from,
                                                         const QDateTime &to);
    // How many records the period holds.
    ArchiveResult<qint64> recordCount(const QString &serial, const QDateTime &from, const QDateTime &to);
    // The readings of every record of the period in their units, ordered by time.
    ArchiveResult<std::vector<Readings>> readings(const QString &serial, const QDateTime &from,
                                                  const QDateTime &to);
    // The period reduced in the database to at most about 2 * points rows (points is held to kMinPoints ..
    // kMaxPoints). At most `points` records come back as they are. Otherwise [from, to] (an open end: the
    // first or last record) is cut into points / 2 equal buckets, the record at t going to bucket (t - from)
    // * buckets / (to - from + 1); a bucket of one record gives that record, a larger one two rows: at its
    // first record's time every quantity's minimum, at its last record's time every maximum, except rain and
    // evaporation, whose sum the first row carries and the second 0, so that sums keep the totals.
    ArchiveResult<std::vector<Readings>> reducedReadings(const QString &serial, const QDateTime &from,
                                                         const QDateTime &to, int points);

    // One summary per day that holds records, from `from` to `to` inclusive (invalid: open), grouped in the
    // database. Day D holds the records stamped D 00:00 < t <= D+1 00:00.
    ArchiveResult<std::vector<DailySummary>> dailySummaries(const QString &serial, const QDate &from,
                                                            const QDate &to);
    // One summary per month that holds records, from the month of `from` to that of `to` (invalid: open),
    // computed from the daily ones.
    ArchiveResult<std::vector<MonthlySummary>> monthlySummaries(const QString &serial, const QDate &from,
                                                                const QDate &to);

    // Keeps a run of the collector; its number.
    ArchiveResult<qint64> recordCollection(const CollectionRun &run);
    // The last run of every station the collector has run for, by station name.
    ArchiveResult<std::vector<CollectionRun>> lastCollections();

private:
    Archive(const ArchiveTarget &target, std::shared_ptr<ArchiveStop> stop, const ArchiveLimits &limits);
    bool postgres() const { return m_target.kind == ArchiveTarget::Kind::Postgres; }
    bool stopRequested() const { return m_stop && m_stop->requested(); }

    std::optional<ArchiveError> connect(bool readOnly);
    void disconnect();
    std::optional<ArchiveError> checkContents(int *version);
    std::optional<ArchiveError> prepareForWriting();
    std::optional<ArchiveError> migrate();
    bool migrateInTransaction(int version);
    bool keepDownloadTexts();
    std::optional<ArchiveError> checkIntegrity();

    // A statement of the transaction under way: kept until it has ended, as PostgreSQL refuses to free a
    // prepared statement inside a transaction that failed.
    QSqlQuery &transactionQuery();
    bool commit();
    bool mergeInTransaction(const ArchivedDownload &download, const std::vector<DecodedRecord> &records,
                            MergeCounts &counts, const BatchFn &onBatch);
    bool refreshStation(const QString &serial);
    bool readStations(const QString &serial, std::vector<StationInfo> &out);

    // Runs q, prepared (sql empty) or on sql. A stop request seen first fails it unrun; on SQLite a statement
    // that finds the file locked is run again, slice after slice, until the lock limit. On failure the error
    // is in m_error.
    bool execute(QSqlQuery &q, const QString &sql = {});
    // After the last row: whether the rows ended because they were all read, not because reading failed.
    bool drained(const QSqlQuery &q);
    bool fail(const ArchiveError &error);
    ArchiveError lastError() const { return m_error; }
    bool begin();
    void rollback();

    ArchiveTarget m_target;
    std::shared_ptr<ArchiveStop> m_stop;
    ArchiveLimits m_limits;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_readOnly = false;
    bool m_integrityChecked = false;
    ArchiveError m_error;
    std::list<QSqlQuery> m_transactionQueries;
};
