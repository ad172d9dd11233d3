#pragma once

class inicio;

// "Abrir Archivo Base (.rgt)": a raw memory image read into memoria.
class BaseFile
{
public:
    explicit BaseFile(inicio &w) : w(w) {}
    void click();

private:
    // Any failure ends here, silently: Command33 and Command1 keep the state they had.
    void fail();

    inicio &w;
};
