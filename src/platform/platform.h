// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "clock.h"
#include "filedialogs.h"
#include "fileopener.h"
#include "files.h"
#include "messagebox.h"
#include "regionalstore.h"
#include "serialdevice.h"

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
