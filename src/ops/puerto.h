// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/probeexchange.h"

class OperatorWindow;

// Discovery of the logger's port, on channel 1.
class Discovery : private ExchangeListener
{
public:
    explicit Discovery(OperatorWindow &w);

    // Asks the operator, then probes ports 1 to 12 in order; the first that answers wins. Returns true when
    // the logger answered: numpuerto holds its port and Command1 shows it. The caller starts the
    // configuration read.
    bool puerto();
    // Receive handler of channel 1: the logger's answer to the probe, and the line conditions for the trace.
    void lineEvents() { m_probe.receive(); }

private:
    void trace(const QString &text) override;

    OperatorWindow &w;
    ProbeExchange m_probe;
};
