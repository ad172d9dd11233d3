// SPDX-License-Identifier: GPL-3.0-or-later
#include "memoryfiles.h"

#include "data/memorywalk.h"
#include "data/proceso.h"

#include <QDir>
#include <QFileInfo>

QByteArray recordLines(const Memoria &m, float Nserie)
{
    ProcesoState decoder;
    QByteArray body;
    walkMemoria(m, kMemo, Nserie, decoder, body, {}, {});
    return body;
}

std::optional<float> serialNumberValue(const QString &digits)
{
    if (digits.size() != 8)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return float(value);
}

QString besidePath(const QString &path, const QString &extension)
{
    const QFileInfo info(path);
    const QString name = info.completeBaseName() + extension;
    if (!path.contains(u'/'))
        return name;
    return QDir(info.path()).filePath(name);
}
