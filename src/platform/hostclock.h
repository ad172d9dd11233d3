// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "clock.h"

#include <QElapsedTimer>

class HostClock : public Clock
{
public:
    HostClock();

    QTime timeOfDay() const override;
    QDate today() const override;
    qint64 monotonicMs() const override;
    void settle(int ms) override;
    void processEventsFor(int ms) override;

private:
    QElapsedTimer elapsed;
};
