// SPDX-License-Identifier: GPL-3.0-or-later
#include "exporttime.h"

const QString kExportTimeOption = QStringLiteral("export-time");

std::optional<QDateTime> parseExportTime(const QString &text)
{
    const QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!at.isValid())
        return std::nullopt;
    return at;
}
