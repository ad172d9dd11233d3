// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostterminalwidth.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

int HostTerminalWidth::columns() const
{
    int terminal = 0;
#ifdef Q_OS_UNIX
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        terminal = size.ws_col;
#endif
    return choose(terminal, qgetenv("COLUMNS"));
}

int HostTerminalWidth::choose(int terminalColumns, const QByteArray &columnsVariable)
{
    if (terminalColumns > 0)
        return terminalColumns;
    bool ok = false;
    const int fromVariable = columnsVariable.trimmed().toInt(&ok);
    if (ok && fromVariable > 0)
        return fromVariable;
    return 80;
}
