// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class OperatorWindow;

// "Cambiar configuracion" and "Enviar configuracion": editing the configuration and writing it on channel 5.
class ConfigWrite
{
public:
    explicit ConfigWrite(OperatorWindow &w);
    // Installs the key-release filter on MaskEdBox2.
    void attach();
    void startEditing();    // Command2
    void send();            // Command3
    void fechaChanged();    // fecha1's text changed
    void timeKeyReleased(); // a key released in MaskEdBox2

private:
    void closingSteps();
    void putBack();

    OperatorWindow &w;
    bool m_active = false;
    bool m_holdsWait = false;
    // The write takes the PC's clock when the frame is composed.
    bool m_pcClock = false;
};
