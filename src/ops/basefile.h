// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class OperatorWindow;

// "Abrir Archivo Base (.rgt)": a raw memory image read into memoria.
class BaseFile
{
public:
    explicit BaseFile(OperatorWindow &w) : w(w) {}
    void click();

private:
    // Any failure ends here, silently: Command33 and Command1 keep the state they had.
    void fail();

    OperatorWindow &w;
};
