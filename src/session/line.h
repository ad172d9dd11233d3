// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

class Clock;
class SerialChannel;

// What the exchanges run on: the six channels MSComm1 to MSComm6 of the logger's port and the clock their
// waits measure. The logger session owns both.
struct Line
{
    std::array<SerialChannel *, 6> channels{};
    Clock *clock = nullptr;

    SerialChannel &channel(int n) const { return *channels.at(std::size_t(n - 1)); }
};
