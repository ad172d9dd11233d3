// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "clock.h"
#include "filedialogs.h"
#include "fileopener.h"
#include "files.h"
#include "messagebox.h"
#include "regionalstore.h"
#include "serialdevice.h"

#include <QString>

#include <memory>

// Every touch of the host the program makes, in one bundle handed to the main window.
struct Platform
{
    SerialDeviceFactory *serial = nullptr;
    PortTable *ports = nullptr;
    Clock *clock = nullptr;
    MessageBoxes *messages = nullptr;
    FileDialogs *dialogs = nullptr;
    Files *files = nullptr;
    RegionalStore *regional = nullptr;
    FileOpener *opener = nullptr;
};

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
