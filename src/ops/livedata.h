// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class OperatorWindow;

// "DATOS EN LINEA" / "PARAR": the operator's side of the live readings on channel 6.
class LiveData
{
public:
    explicit LiveData(OperatorWindow &w);
    void click();

private:
    OperatorWindow &w;
    bool m_holdsWait = false;
};
