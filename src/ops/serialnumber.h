#pragma once

class QKeyEvent;
class inicio;

// Writing the serial number typed into Text10 on channel 3.
class SerialNumber
{
public:
    explicit SerialNumber(inicio &w) : w(w) {}
    // Installs the key filter on Text10.
    void attach();
    void receive(); // receive handler of channel 3

private:
    inicio &w;
};
