// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fileopener.h"

#include <QStringList>

// Records the files the program asks to open.
class FakeFileOpener : public FileOpener
{
public:
    QStringList opened;
    // What open() answers.
    bool result = true;

    bool open(const QString &path) override;
};
