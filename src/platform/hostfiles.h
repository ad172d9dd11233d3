// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files.h"

class HostFiles : public Files
{
public:
    std::optional<QByteArray> readPrefix(const QString &path, qint64 maxBytes, QString *error) override;
    bool writeAll(const QString &path, const QByteArray &bytes, QString *error) override;
};
