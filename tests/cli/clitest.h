// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// telelog-cli run in the test's process, over fake seams, with its standard streams caught in buffers.

#include "cli/commands.h"
#include "fakefiles.h"
#include "fakeserial.h"
#include "fakeserialportlist.h"
#include "manualclock.h"

#include <QBuffer>
#include <QStringList>

struct CliTest
{
    MemoryFiles files;
    ManualClock clock;
    FakeSerialPortList portList;
    FakeSerialBus bus;
    QByteArray out;
    QByteArray err;
    bool terminal = false;
    // The drawing module plot runs; none unless a test gives one.
    QString plotModule;
    // The port table the commands use: the fake bus's unless a test gives another.
    PortTable *ports = nullptr;
    // The archive the commands read; off unless a test gives one.
    ArchiveSettings archive{false, {}};

    // The command line relies on the files' own sentence, as the host's files give it.
    CliTest() { files.namedFailures = true; }

    // Arguments after the program's name.
    int run(const QStringList &arguments)
    {
        out.clear();
        err.clear();
        QBuffer outDevice(&out);
        QBuffer errDevice(&err);
        outDevice.open(QIODevice::WriteOnly);
        errDevice.open(QIODevice::WriteOnly);
        CliEnvironment env;
        env.clock = &clock;
        env.files = &files;
        env.portList = &portList;
        env.ports = ports ? ports : static_cast<PortTable *>(&bus);
        env.serial = &bus;
        env.out = &outDevice;
        env.err = &errDevice;
        env.errIsTerminal = terminal;
        env.plotModule = plotModule;
        env.archive = archive;
        return runCli(QStringList{QStringLiteral("telelog-cli")} + arguments, env);
    }

    QString outText() const { return QString::fromUtf8(out); }
    QStringList errLines() const
    {
        QStringList lines = QString::fromUtf8(err).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};
