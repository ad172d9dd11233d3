// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Opens a file with the application the desktop associates with its type, without waiting for it.
class FileOpener
{
public:
    virtual ~FileOpener() = default;
    virtual bool open(const QString &path) = 0;
};
