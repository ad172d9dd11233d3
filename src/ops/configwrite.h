// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/writeexchange.h"

class OperatorWindow;

// "Cambiar configuracion" and "Enviar configuracion": editing the configuration and writing it on channel 5.
class ConfigWrite : private WriteListener
{
public:
    explicit ConfigWrite(OperatorWindow &w);
    // Installs the key-release filter on MaskEdBox2.
    void attach();
    void startEditing();                     // Command2
    void send();                             // Command3
    void receive() { m_exchange.receive(); } // receive handler of channel 5
    void fechaChanged();                     // fecha1's text changed
    void timeKeyReleased();                  // a key released in MaskEdBox2

private:
    void trace(const QString &text) override;
    void answered() override;
    void closingSteps();
    void putBack();

    OperatorWindow &w;
    WriteExchange m_exchange;
};
