// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostconsole.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

HostConsole::HostConsole()
{
    // Straight to the descriptors, unbuffered: a live frame reaches a pipe as it comes, and a progress line and
    // an error reach the terminal in the order they were written.
    output.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered);
    error.open(fileno(stderr), QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool HostConsole::errorIsTerminal() const
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

bool HostConsole::outputIsTerminal() const
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}
