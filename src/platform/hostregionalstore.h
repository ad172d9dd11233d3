// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/regionalstore.h"

#include <QString>

// On Windows the user's "Control Panel\International" registry key. Elsewhere a per-user INI file that stands
// for it: <generic config folder>/TeleLog/International.ini, values at top level.
class HostRegionalStore : public RegionalStore
{
public:
    QString read(const QString &name) override;
    bool write(const QString &name, const QString &value) override;

    // Where the values live on this host.
    static QString location();
};
