// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archivesettings.h"
#include "data/records.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Where a download's records came from, kept with them.
struct DownloadInfo
{
    QDateTime at; // the PC's time of the download
    QString port;
    QString csvFile;
    QString rgtFile;
    // The logger's configuration text fields, as it sent them (any character, quotes included).
    QString usuario;
    QString ubicacion;
    QString latitud;
    QString longitud;
    QString altitud;
};

// A record whose key was archived with other values: the archive keeps the first and sets this one apart.
struct MergeConflict
{
    QDateTime moment;
    QByteArray archivedLine; // the line of the record the archive holds
    QByteArray line;         // the line of the record that came now
};

struct MergeCounts
{
    int added = 0;
    int alreadyArchived = 0;
    std::vector<MergeConflict> conflicts;
};

struct StationStats
{
    qint64 serial = 0;
    qint64 records = 0;
    QDateTime first;
    QDateTime last;
    qint64 conflicts = 0;
    QString ubicacion; // of the station's latest download
};

// One open archive. Every value reaches SQL as a bound parameter; each merge is one transaction, so a merge
// that fails or is cut off leaves the archive as it was before it.
class Archive
{
public:
    // Records per statement of a merge.
    static constexpr int kBatchRecords = 200;

    // Opens (SQLite: creates) the archive and runs the forward migrations up to kSchemaVersion. nullptr with
    // *error when it cannot.
    static std::unique_ptr<Archive> open(const ArchiveTarget &target, QString *error);
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    const ArchiveTarget &target() const { return target_; }
    int schemaVersion();

    // Called after each batch of records is written, inside the merge's transaction.
    using BatchFn = std::function<void(int done, int total)>;

    // Merges a download's records of the logger `serial`: new keys are added, a key already archived with the
    // same values is counted, one with other values is kept apart as a conflict. nullopt with *error when the
    // database fails; nothing of this download is then archived.
    std::optional<MergeCounts> merge(qint64 serial, const DownloadInfo &download,
                                     const std::vector<DecodedRecord> &records, QString *error,
                                     const BatchFn &onBatch = {});

    // Records per station, their first and last moments, ordered by serial number.
    std::optional<std::vector<StationStats>> stats(QString *error);

    // The title line of the station's model, then the line of every archived record of the station from
    // `from` to `to` (both inclusive; an invalid one leaves that end open), ordered by time, each line the
    // one the download's CSV held. Moments are the logger's local readings, as DecodedRecord::moment() gives.
    std::optional<QByteArray> exportPeriod(qint64 serial, const QDateTime &from, const QDateTime &to,
                                           QString *error);

    // The raw 32 bytes of every archived record of the station from `from` to `to` (as exportPeriod), ordered
    // by time: the records as the logger's memory held them, for the charts.
    std::optional<std::vector<QByteArray>> periodRecords(qint64 serial, const QDateTime &from,
                                                         const QDateTime &to, QString *error);

private:
    Archive(const ArchiveTarget &target, const QString &connection);
    bool migrate(QString *error);
    bool migrateInTransaction(QSqlQuery &q, QString *error);
    struct MergeStatements
    {
        QSqlQuery download;
        std::map<int, QSqlQuery> inserts; // by rows per statement: a full batch and the last, shorter one
        QSqlQuery select;
        QSqlQuery conflict;
    };
    bool mergeInTransaction(MergeStatements &st, qint64 serial, const DownloadInfo &download,
                            const std::vector<DecodedRecord> &records, MergeCounts &counts, QString *error,
                            const BatchFn &onBatch);
    bool exec(const QString &sql, QString *error);
    // Each sets *error ("historico: ...") and returns false.
    bool fail(const QString &what, const QString &detail, QString *error);
    bool dbError(const QSqlQuery &q, QString *error);

    ArchiveTarget target_;
    QString connection_;
    QSqlDatabase db_;
};
