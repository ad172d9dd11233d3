// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>

// The process's standard output and standard error as devices, for a program without windows.
class HostConsole
{
public:
    HostConsole();
    HostConsole(const HostConsole &) = delete;
    HostConsole &operator=(const HostConsole &) = delete;

    QIODevice &out() { return output; }
    QIODevice &err() { return error; }
    // Progress is drawn as a bar only where a person watches it.
    bool errorIsTerminal() const;
    // Live readings are thinned out only for a person.
    bool outputIsTerminal() const;

private:
    QFile output;
    QFile error;
};
