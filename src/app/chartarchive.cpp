// SPDX-License-Identifier: GPL-3.0-or-later
#include "chartarchive.h"

#include "archive/archive.h"
#include "data/serialnumber.h"

#include <memory>

namespace {

// The window's row has room for one line, which names the archive as its trace does.
QString rowText(const ArchiveError &e)
{
    return QStringLiteral("historico: ") + e.text();
}

// Looking at charts never creates an archive: a missing one is refused, the connection is read-only.
std::unique_ptr<Archive> openForReading(const ArchiveSettings &settings, QString *error)
{
    const std::optional<ArchiveTarget> target = parseArchiveUrl(settings.url, error);
    if (!target)
        return nullptr;
    ArchiveResult<std::unique_ptr<Archive>> archive = Archive::open(*target, Archive::Access::Read);
    if (!archive) {
        *error =
            archive.error().kind == ArchiveError::Kind::Missing
                ? QStringLiteral("historico: todavia no hay archivo historico en %1").arg(target->display())
                : rowText(archive.error());
        return nullptr;
    }
    return std::move(*archive);
}

} // namespace

ChartArchive chartArchiveOf(const ArchiveSettings &settings)
{
    if (!settings.enabled)
        return {};
    ChartArchive archive;
    archive.stations = [settings](QString *error) -> std::optional<QList<ArchivedStation>> {
        const std::unique_ptr<Archive> a = openForReading(settings, error);
        if (!a)
            return std::nullopt;
        const ArchiveResult<std::vector<StationInfo>> stations = a->stations();
        if (!stations) {
            *error = rowText(stations.error());
            return std::nullopt;
        }
        QList<ArchivedStation> out;
        for (const StationInfo &s : *stations)
            out.append({s.serial, s.location, s.first, s.last});
        return out;
    };
    archive.period = [settings](const QString &serial, const QDateTime &from, const QDateTime &to,
                                QString *error) -> std::optional<RecordSeries> {
        const std::unique_ptr<Archive> a = openForReading(settings, error);
        if (!a)
            return std::nullopt;
        const ArchiveResult<std::vector<QByteArray>> records = a->periodRecords(serial, from, to);
        if (!records) {
            *error = rowText(records.error());
            return std::nullopt;
        }
        // The same decoding as a base file's, so the archive's charts and the command line's agree.
        QByteArray stored;
        stored.reserve(qsizetype(records->size()) * kStoredRecordBytes);
        for (const QByteArray &record : *records)
            stored.append(record.leftJustified(kStoredRecordBytes, '\xFF', true));
        return storedRecordsSeries(stored,
                                   SerialNumber::fromText(serial).value_or(SerialNumber()).decoderValue());
    };
    archive.summaries = [settings](const QString &serial, const QDate &from, const QDate &to,
                                   QString *error) -> std::optional<std::vector<DailySummary>> {
        const std::unique_ptr<Archive> a = openForReading(settings, error);
        if (!a)
            return std::nullopt;
        ArchiveResult<std::vector<DailySummary>> days = a->dailySummaries(serial, from, to);
        if (!days) {
            *error = rowText(days.error());
            return std::nullopt;
        }
        return std::move(*days);
    };
    return archive;
}
