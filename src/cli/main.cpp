// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archivesettings.h"
#include "commands.h"
#include "platform/hostclock.h"
#include "platform/hostconsole.h"
#include "platform/hostfiles.h"
#include "platform/hostporttable.h"
#include "platform/hostserialportlist.h"
#include "platform/hoststopsignals.h"
#include "platform/hostterminalwidth.h"
#include "platform/ondemandporttable.h"
#include "platform/qttranslation.h"
#include "platform/transportfactory.h"
#include "plotmodule.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// The program reports through its own lines on standard error; Qt's warnings (a database driver that cannot
// free a statement on a lost connection) would add lines a script does not expect. Only grave ones pass.
void keepGraveMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(keepGraveMessages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telelog-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELELOG_VERSION));
    // The parser's own errors and help headings in Spanish, like every other text of the program.
    installQtSpanish(app);

    HostClock clock;
    HostFiles files;
    HostSerialPortList portList;
    // Only the commands that look for a port without --port scan the host's ports.
    OnDemandPortTable ports([] { return std::make_unique<HostPortTable>(); });
    HostDeviceFactory serial;
    HostConsole console;
    HostStopSignals stop;
    HostTerminalWidth terminal;

    CliEnvironment env;
    env.clock = &clock;
    env.files = &files;
    env.portList = &portList;
    env.ports = &ports;
    env.serial = &serial;
    env.out = &console.out();
    env.err = &console.err();
    env.errIsTerminal = console.errorIsTerminal();
    env.outIsTerminal = console.outputIsTerminal();
    env.terminal = &terminal;
    env.stop = &stop;
    env.archive = readArchiveSettings(defaultSettingsPath(), qEnvironmentVariable("TELELOG_ARCHIVE"));
    env.plotModule = findPlotModule(QCoreApplication::applicationDirPath());
    env.sessionThread = true;
    const int status = runCli(QCoreApplication::arguments(), env);
    // A thread a stop could not end is not waited for: the files are whole, the archive rolls the merge back,
    // and the host releases the port.
    if (env.abandonedThread) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
