// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiving.h"

#include "data/numberformat.h"

// Takes a finished download into the archive and words the outcome for the user. archiveDownload
// parses the url, opens the target and merges the records; the first step that fails ends the
// work, and its error is what the caller gets. The counts of a merge that succeeds then feed
// mergeSummaryText for the one-line total and conflictTexts for the details.
ArchiveResult<MergeCounts> archiveDownload(const QString &url, const ArchivedDownload &download,
                                           const std::vector<DecodedRecord> &records,
                                           std::shared_ptr<ArchiveStop> stop)
{
    QString error;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(url, &error);
    if (!target)
        return ArchiveError{ArchiveError::Kind::Other, {}, error};
    ArchiveResult<std::unique_ptr<Archive>> archive =
        Archive::open(*target, Archive::Access::Create, std::move(stop));
    if (!archive)
        return archive.error();
    // The merge's result is complete before the local owner of the archive is destroyed on return.
    return (*archive)->merge(download, records);
}

QString mergeSummaryText(const MergeCounts &counts)
{
    QString text = QStringLiteral("historico: %1 registros nuevos, %2 ya archivados")
                       .arg(QString::number(counts.added), QString::number(counts.alreadyArchived));
    if (!counts.conflicts.empty())
        text += QStringLiteral(", %1 en conflicto").arg(counts.conflicts.size());
    if (counts.conflictsKnown > 0)
        text += QStringLiteral(", %1 en conflicto ya conocidos").arg(counts.conflictsKnown);
    return text;
}

QStringList conflictTexts(const MergeCounts &counts, int limit)
{
    QStringList out;
    // With 12 conflicts and a limit of 10, ten are listed and an eleventh line counts the other 2;
    // a list within the limit gets no such line.
    const int shown = std::min<int>(limit, int(counts.conflicts.size()));
    for (int i = 0; i < shown; ++i) {
        const MergeConflict &c = counts.conflicts[std::size_t(i)];
        out << QStringLiteral("historico: conflicto %1 %2, se conserva %3 ; llego %4")
                   .arg(dateText(c.moment.date()), timeText(c.moment.time()),
                        QString::fromLatin1(c.archivedLine.trimmed()), QString::fromLatin1(c.line.trimmed()));
    }
    const int rest = int(counts.conflicts.size()) - shown;
    if (rest > 0)
        out << QStringLiteral("historico: y %1 conflictos mas").arg(rest);
    return out;
}
