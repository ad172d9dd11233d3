// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "terminalwidth.h"

#include <QByteArray>

// The width of the terminal on standard error: what the terminal itself says (TIOCGWINSZ), else the COLUMNS
// variable, else 80.
class HostTerminalWidth : public TerminalWidth
{
public:
    int columns() const override;

    // The rule above: terminalColumns 0 when the terminal does not tell, columnsVariable the value of
    // COLUMNS.
    static int choose(int terminalColumns, const QByteArray &columnsVariable);
};
