// SPDX-License-Identifier: GPL-3.0-or-later
#include "plotmodule.h"

#include <QDir>
#include <QFileInfo>

QString findPlotModule(const QString &programDir)
{
    const QDir dir(programDir);
    for (const QString &candidate : {dir.filePath(QStringLiteral("telelog-plot")),
                                     dir.filePath(QStringLiteral("../libexec/telelog/telelog-plot"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}
