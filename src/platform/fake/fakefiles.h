// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/files.h"

#include <QMap>
#include <QStringList>

// Files held in memory, with switches that make every read or write fail.
class MemoryFiles : public Files
{
public:
    QMap<QString, QByteArray> files;
    bool failRead = false;
    bool failWrite = false;
    // Writes to these names fail, others succeed.
    QStringList failWritesTo;

    std::optional<QByteArray> readPrefix(const QString &path, qint64 maxBytes, QString *error) override;
    bool writeAll(const QString &path, const QByteArray &bytes, QString *error) override;
};
