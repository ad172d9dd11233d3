#pragma once

#include <QString>

class inicio;

// "Importar Configuracion": the configuration read on channel 2.
class ConfigRead
{
public:
    explicit ConfigRead(inicio &w) : w(w) {}
    void click();
    // Receive handler of channel 2.
    void receive();

private:
    inicio &w;
};
