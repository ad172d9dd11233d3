#pragma once

class inicio;

// "Importar datos desde equipo y exportar a excell (csv)": the memory download on channel 4.
class Download
{
public:
    explicit Download(inicio &w) : w(w) {}
    void click();
    void receive(); // receive handler of channel 4
    void cancel();  // the progress window's cancel button

private:
    void failF1();
    void failF2(int waiting);
    void endOfExchange();

    inicio &w;
};
