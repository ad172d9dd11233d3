// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fileopener.h"

// The desktop's own association, asked by URL: the file name never passes through a command line.
class HostFileOpener : public FileOpener
{
public:
    bool open(const QString &path) override;
};
