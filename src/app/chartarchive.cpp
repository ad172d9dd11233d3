// SPDX-License-Identifier: GPL-3.0-or-later
#include "chartarchive.h"

#include "archive/archive.h"

#include <QFileInfo>

#include <memory>

namespace {

std::unique_ptr<Archive> openExisting(const ArchiveSettings &settings, QString *error)
{
    const std::optional<ArchiveTarget> target = parseArchiveUrl(settings.url, error);
    if (!target)
        return nullptr;
    // Looking at charts must not leave an empty archive behind: SQLite would create the file on opening.
    if (target->kind == ArchiveTarget::Kind::Sqlite && !QFileInfo::exists(target->sqlitePath)) {
        *error = QStringLiteral("historico: todavia no hay archivo historico en %1").arg(target->sqlitePath);
        return nullptr;
    }
    return Archive::open(*target, error);
}

} // namespace

ChartArchive chartArchiveOf(const ArchiveSettings &settings)
{
    if (!settings.enabled)
        return {};
    ChartArchive archive;
    archive.stations = [settings](QString *error) -> std::optional<QList<ArchivedStation>> {
        const std::unique_ptr<Archive> a = openExisting(settings, error);
        const auto stats = a ? a->stats(error) : std::nullopt;
        if (!stats)
            return std::nullopt;
        QList<ArchivedStation> stations;
        for (const StationStats &s : *stats)
            stations.append({s.serial, s.ubicacion, s.first, s.last});
        return stations;
    };
    archive.period = [settings](qint64 serial, const QDateTime &from, const QDateTime &to,
                                QString *error) -> std::optional<RecordSeries> {
        const std::unique_ptr<Archive> a = openExisting(settings, error);
        const auto records = a ? a->periodRecords(serial, from, to, error) : std::nullopt;
        if (!records)
            return std::nullopt;
        // The same decoding as a base file's, so the archive's charts and the command line's agree.
        QByteArray stored;
        stored.reserve(qsizetype(records->size()) * kStoredRecordBytes);
        for (const QByteArray &record : *records)
            stored.append(record.leftJustified(kStoredRecordBytes, '\xFF', true));
        return storedRecordsSeries(stored, float(serial));
    };
    return archive;
}
