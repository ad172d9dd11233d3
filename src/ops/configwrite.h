#pragma once

class inicio;

// "Cambiar configuracion" and "Enviar configuracion": editing the configuration and writing it on channel 5.
class ConfigWrite
{
public:
    explicit ConfigWrite(inicio &w) : w(w) {}
    // Installs the key-release filter on MaskEdBox2.
    void attach();
    void startEditing();    // Command2
    void send();            // Command3
    void receive();         // receive handler of channel 5
    void fechaChanged();    // fecha1's text changed
    void timeKeyReleased(); // a key released in MaskEdBox2

private:
    void closingSteps();
    void putBack();

    inicio &w;
};
