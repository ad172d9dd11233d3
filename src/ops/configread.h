#pragma once

#include <QString>

#include <array>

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
    void serie(int k);
    void interval();
    // Returns whether the byte passed its range check.
    bool clockByte(int index);
    void formTime();
    void formDate();
    void endOfExchange();

    inicio &w;
    // The six clock bytes as read: two-digit text when in range, the plain value otherwise.
    std::array<QString, 6> reloj;
};
