// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class OperatorWindow;

// "Importar Configuracion": the operator's side of the configuration read on channel 2.
class ConfigRead
{
public:
    explicit ConfigRead(OperatorWindow &w);
    // afterWait runs once the read's reply wait is over, or at once when no read starts.
    void click(std::function<void()> afterWait = {});

private:
    OperatorWindow &w;
    bool m_active = false;
    bool m_holdsWait = false;
    std::function<void()> m_afterWait;
};
