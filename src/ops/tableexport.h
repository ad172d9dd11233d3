// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class OperatorWindow;

// "Exportar Eventos (.txt) y Base de Datos (.xls)": the decoded records of memoria written to a table file.
class TableExport
{
public:
    explicit TableExport(OperatorWindow &w) : w(w) {}
    void click();

private:
    // The clock display and the five buttons back, as every way out of the export leaves them.
    void restore();

    OperatorWindow &w;
};
