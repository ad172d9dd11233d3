// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/readexchange.h"

class OperatorWindow;

// "Importar Configuracion": the operator's side of the configuration read on channel 2.
class ConfigRead : private ReadListener
{
public:
    explicit ConfigRead(OperatorWindow &w);
    void click();
    // Receive handler of channel 2.
    void receive() { m_exchange.receive(); }

private:
    void trace(const QString &text) override;
    void serialRead(const QString &text) override;
    void textByte(ConfigField field, QChar character) override;
    void intervalRead(int option) override;
    bool timeRead(const QString &text) override;
    void dateRead(const QDate &date) override;
    void finished() override;

    OperatorWindow &w;
    ReadExchange m_exchange;
};
