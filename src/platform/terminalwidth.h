// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The width, in columns, of the terminal that a line redrawn in place is shown on; asked again at each
// redraw, so that a terminal made narrower or wider is followed.
class TerminalWidth
{
public:
    virtual ~TerminalWidth() = default;
    virtual int columns() const = 0;
};
