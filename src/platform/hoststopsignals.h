// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stoprequests.h"

#include <memory>

class QSocketNotifier;

// SIGINT and SIGTERM turned into requested(): the handler only writes the signal's number into one end of a
// socket pair, and a notifier on the other end raises requested() on the event loop. One instance at a time;
// the handlers are put back as they were when it goes.
class HostStopSignals : public StopRequests
{
    Q_OBJECT
public:
    explicit HostStopSignals(QObject *parent = nullptr);
    ~HostStopSignals() override;

private:
    void readSignal();

    std::unique_ptr<QSocketNotifier> notifier;
};
