// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform.h"

#include <QString>

#include <memory>

// The host's own implementations, owned together.
class HostPlatform
{
public:
    HostPlatform();
    ~HostPlatform();
    HostPlatform(const HostPlatform &) = delete;
    HostPlatform &operator=(const HostPlatform &) = delete;

    Platform platform() const;
    // The title of the message boxes and file dialogs, which have none of their own.
    void setDialogTitle(const QString &title);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
