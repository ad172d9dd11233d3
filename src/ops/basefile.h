#pragma once

class inicio;

// "Abrir Archivo Base (.rgt)": a raw memory image read into memoria.
class BaseFile
{
public:
    explicit BaseFile(inicio &w) : w(w) {}
    void click();

private:
    inicio &w;
};
