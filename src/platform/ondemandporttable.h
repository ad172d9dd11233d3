// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serialdevice.h"

#include <functional>
#include <memory>

// A port table made the first time a port is asked for: a program that never looks for a port (a help text,
// a file turned into another) never scans the host's serial devices, which takes thousands of look-ups in the
// host's device tree.
class OnDemandPortTable : public PortTable
{
public:
    explicit OnDemandPortTable(std::function<std::unique_ptr<PortTable>()> make) : make(std::move(make)) {}

    QString devicePath(int n) const override { return table().devicePath(n); }
    QStringList rescan() override { return table().rescan(); }

private:
    PortTable &table() const
    {
        if (!made)
            made = make();
        return *made;
    }

    std::function<std::unique_ptr<PortTable>()> make;
    mutable std::unique_ptr<PortTable> made;
};
