// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/regionalstore.h"

#include <QList>
#include <QMap>
#include <QPair>

// Regional settings held in memory; every write is recorded.
class FakeRegionalStore : public RegionalStore
{
public:
    QMap<QString, QString> values;
    QList<QPair<QString, QString>> writes;
    // Makes every write fail (and change nothing), as a store the user may not change.
    bool failWrite = false;

    // The eight values the program requires, so that its start-up check asks nothing.
    static QMap<QString, QString> requiredValues();

    QString read(const QString &name) override;
    bool write(const QString &name, const QString &value) override;
};
