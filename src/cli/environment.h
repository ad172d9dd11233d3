// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archivesettings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serialdevice.h"
#include "platform/serialportlist.h"
#include "platform/stoprequests.h"
#include "platform/terminalwidth.h"

#include <QIODevice>
#include <QString>

// Everything of the host that telelog-cli touches, handed in so that tests can give their own.
struct CliEnvironment
{
    // Waits and, unless a test fixes it, the time stamped into exported files.
    Clock *clock = nullptr;
    Files *files = nullptr;
    SerialPortList *portList = nullptr;
    PortTable *ports = nullptr;
    SerialDeviceFactory *serial = nullptr;
    QIODevice *out = nullptr;
    QIODevice *err = nullptr;
    bool errIsTerminal = false;
    // Standard output is a terminal, which a person reads, rather than a pipe or a file.
    bool outIsTerminal = false;
    // The width of the terminal standard error shows on; 80 columns when null.
    const TerminalWidth *terminal = nullptr;
    // SIGINT and SIGTERM; may be null when nothing can ask the command to stop.
    StopRequests *stop = nullptr;
    // Where downloads are archived and what the archive command reads; off unless the program or a test sets
    // it.
    ArchiveSettings archive{false, {}};
    // The drawing module that plot runs (telelog-plot); empty when it is not installed.
    QString plotModule;
    // The logger session runs on a thread of its own (the program); tests over fakes keep it on theirs.
    bool sessionThread = false;
    // Set by a command that left a thread behind (a session that a stop could not end, held by an archive
    // server that stopped answering): the program then ends at once, without the destructors that the thread
    // could still run into.
    bool abandonedThread = false;
};
