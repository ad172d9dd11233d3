// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakefiles.h"

std::optional<QByteArray> MemoryFiles::readPrefix(const QString &path, qint64 maxBytes, QString *error)
{
    const auto it = files.constFind(path);
    if (failRead || it == files.constEnd()) {
        if (error)
            *error = failRead ? QStringLiteral("error de lectura") : QStringLiteral("no existe");
        return std::nullopt;
    }
    return it->left(qMax<qint64>(0, maxBytes));
}

bool MemoryFiles::writeAll(const QString &path, const QByteArray &bytes, QString *error)
{
    if (failWrite || failWritesTo.contains(path)) {
        if (error)
            *error = QStringLiteral("error de escritura");
        return false;
    }
    files.insert(path, bytes);
    return true;
}
