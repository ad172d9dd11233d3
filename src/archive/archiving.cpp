// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiving.h"

#include "data/numberformat.h"

std::optional<qint64> serialFromDigits(const QByteArray &digits)
{
    // 18 digits always fit in a qint64.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<MergeCounts> archiveDownload(const QString &url, qint64 serial, const DownloadInfo &download,
                                           const std::vector<DecodedRecord> &records, QString *error)
{
    const std::optional<ArchiveTarget> target = parseArchiveUrl(url, error);
    if (!target)
        return std::nullopt;
    const std::unique_ptr<Archive> archive = Archive::open(*target, error);
    if (!archive)
        return std::nullopt;
    return archive->merge(serial, download, records, error);
}

QString mergeSummaryText(const MergeCounts &counts)
{
    QString text = QStringLiteral("historico: %1 registros nuevos, %2 ya archivados")
                       .arg(QString::number(counts.added), QString::number(counts.alreadyArchived));
    if (!counts.conflicts.empty())
        text += QStringLiteral(", %1 en conflicto").arg(counts.conflicts.size());
    return text;
}

QStringList conflictTexts(const MergeCounts &counts, int limit)
{
    QStringList out;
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
