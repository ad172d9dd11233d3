// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveaccess.h"

std::optional<QDateTime> periodBound(const QString &text, bool end)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10)
        return QDateTime(day, end ? QTime(23, 59, 59) : QTime(0, 0), Qt::UTC);
    QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid() || at.timeSpec() != Qt::LocalTime)
        return std::nullopt;
    return QDateTime(at.date(), at.time(), Qt::UTC);
}

std::unique_ptr<Archive> openArchive(Invocation &run, QString *error)
{
    const std::optional<ArchiveTarget> target = parseArchiveUrl(run.env.archive.url, error);
    return target ? Archive::open(*target, error) : nullptr;
}
