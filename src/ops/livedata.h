// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/liveexchange.h"

class OperatorWindow;

// "DATOS EN LINEA" / "PARAR": the operator's side of the live readings on channel 6.
class LiveData : private LiveListener
{
public:
    explicit LiveData(OperatorWindow &w);
    void click();
    void receive() { m_exchange.receive(); } // receive handler of channel 6

private:
    void trace(const QString &text) override;
    void frameRead(const QByteArray &text) override;
    void stopped() override;

    OperatorWindow &w;
    LiveExchange m_exchange;
};
