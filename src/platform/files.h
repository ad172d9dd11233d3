// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whole-file reads and writes, as raw bytes.
class Files
{
public:
    virtual ~Files() = default;
    // Reads at most maxBytes from the start of the file; a larger file is not read further. nullopt with
    // *error on failure (missing, unreadable, a folder).
    virtual std::optional<QByteArray> readPrefix(const QString &path, qint64 maxBytes, QString *error) = 0;
    // Replaces the file with bytes in one step: on failure the file that stood there is left as it was.
    virtual bool writeAll(const QString &path, const QByteArray &bytes, QString *error) = 0;
};
