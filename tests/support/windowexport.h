// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window writes for a base file: started afresh, it reads the file with "Abrir Archivo Base (.rgt)",
// then writes the table with "Exportar Eventos (.txt) y Base de Datos (.xls)" or the CSV with its export, at
// the fake clock's moment.

#include "link/serialchannel.h"

#include "apptest.h"
#include "ops/downloadexport.h"

#include <QByteArray>
#include <QDate>
#include <QTime>

struct WindowExport
{
    QByteArray csv;
    QByteArray table;

    WindowExport(const QByteArray &base, float Nserie, QDate day, QTime time)
    {
        const QString basePath = QStringLiteral("/base/equipo.rgt");
        const QString csvPath = QStringLiteral("/salida/equipo.CSV");
        const QString tablePath = QStringLiteral("/salida/equipo.xls");
        auto readBase = [&](AppTest &a, const QString &output) {
            a.st().memo = kMemo;
            a.st().Nserie = Nserie;
            a.fake.clock.date = day;
            a.fake.clock.tod = time;
            a.fake.files.files.insert(basePath, base);
            a.fake.dialogs.replies = {basePath, output};
            a.button("Command43")->click();
            return a.fake.messages.texts() == QStringList{QStringLiteral("El archivo se proceso con exito")};
        };
        AppTest forTable;
        if (readBase(forTable, tablePath)) {
            forTable.button("Command33")->click();
            table = forTable.fake.files.files.value(tablePath);
        }
        AppTest forCsv;
        if (readBase(forCsv, csvPath)) {
            generargt(*forCsv.w);
            csv = forCsv.fake.files.files.value(csvPath);
        }
    }
};
