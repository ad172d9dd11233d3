// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/serialportlist.h"

// The host's serial devices as a test lists them.
class FakeSerialPortList : public SerialPortList
{
public:
    QList<SerialPortEntry> entries;
    QList<SerialPortEntry> available() const override { return entries; }
};
