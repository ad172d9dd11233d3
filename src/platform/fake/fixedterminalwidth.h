// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/terminalwidth.h"

// A terminal whose width a test sets, and changes to play a resize.
class FixedTerminalWidth : public TerminalWidth
{
public:
    explicit FixedTerminalWidth(int value = 80) : value(value) {}
    int value;
    int columns() const override { return value; }
};
