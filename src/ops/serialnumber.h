// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/serialexchange.h"

#include <memory>

class QKeyEvent;
class QObject;
class OperatorWindow;

// Writing the serial number typed into Text10 on channel 3.
class SerialNumber : private SerialListener
{
public:
    explicit SerialNumber(OperatorWindow &w);
    ~SerialNumber() override;
    // Installs the key filter on Text10.
    void attach();
    void receive() { m_exchange.receive(); } // receive handler of channel 3

    // The key handler of Text10; true when the key is discarded (it never reaches the text).
    bool keyPress(const QKeyEvent &event);

private:
    void send();
    void trace(const QString &text) override;
    void sent() override;

    OperatorWindow &w;
    SerialExchange m_exchange;
    std::unique_ptr<QObject> m_filter;
};
