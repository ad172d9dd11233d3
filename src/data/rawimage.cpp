// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawimage.h"

QByteArray downloadImage(const Memoria &m)
{
    return QByteArray(reinterpret_cast<const char *>(m.row(0)), kDownloadImageBytes);
}

QString rgtPathFor(const QString &csvPath)
{
    if (csvPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return csvPath.left(csvPath.size() - 4) + QStringLiteral(".rgt");
    return csvPath + QStringLiteral(".rgt");
}
