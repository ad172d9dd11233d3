#pragma once

class inicio;

// "DATOS EN LINEA" / "PARAR": the live readings on channel 6.
class LiveData
{
public:
    explicit LiveData(inicio &w) : w(w) {}
    void click();
    void receive(); // receive handler of channel 6

private:
    inicio &w;
};
