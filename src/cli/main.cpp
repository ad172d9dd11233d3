// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"
#include "platform/hostclock.h"
#include "platform/hostconsole.h"
#include "platform/hostfiles.h"
#include "platform/hostporttable.h"
#include "platform/hostserialportlist.h"
#include "platform/hoststopsignals.h"
#include "platform/qtserialdevice.h"
#include "plotmodule.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telelog-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELELOG_VERSION));

    HostClock clock;
    HostFiles files;
    HostSerialPortList portList;
    HostPortTable ports;
    QtSerialDeviceFactory serial;
    HostConsole console;
    HostStopSignals stop;

    CliEnvironment env;
    env.clock = &clock;
    env.files = &files;
    env.portList = &portList;
    env.ports = &ports;
    env.serial = &serial;
    env.out = &console.out();
    env.err = &console.err();
    env.errIsTerminal = console.errorIsTerminal();
    env.stop = &stop;
    env.plotModule = findPlotModule(QCoreApplication::applicationDirPath());
    return runCli(QCoreApplication::arguments(), env);
}
