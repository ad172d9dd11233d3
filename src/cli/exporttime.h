// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The hidden option by which tests fix the moment written into an exported file's header.
extern const QString kExportTimeOption;

// "yyyy-MM-ddTHH:mm:ss"; nothing for any other text.
std::optional<QDateTime> parseExportTime(const QString &text);

// Another clock with its date and time of day fixed; waits and the monotonic time stay the other clock's.
class StampedClock : public Clock
{
public:
    StampedClock(Clock &base, QDateTime at) : base(base), at(std::move(at)) {}

    QTime timeOfDay() const override { return at.time(); }
    QDate today() const override { return at.date(); }
    qint64 monotonicMs() const override { return base.monotonicMs(); }
    void settle(int ms) override { base.settle(ms); }
    void processEventsFor(int ms) override { base.processEventsFor(ms); }

private:
    Clock &base;
    QDateTime at;
};
