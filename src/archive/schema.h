// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

enum class Dialect
{
    Sqlite,
    Postgres
};

// The version the archive's tables have once every migration ran.
constexpr int kSchemaVersion = 3;

// The tables, view, indexes and (PostgreSQL) comments of the current version, on a database that holds none
// of them yet; schema_version is created and set to kSchemaVersion.
QStringList currentSchema(Dialect dialect);

// The statements that bring an archive of schema version 1 to version 2: the coordinates beside the location
// and the counts of each merge.
QStringList version2From1(Dialect dialect);

// Version 2 to 3, around one step the program does itself. The first statements move the version 2 tables
// aside, create the current ones and convert the rows: the serial number as its eight characters, the
// readings as whole steps of their resolution. The program then keeps each download's texts as their raw
// bytes beside a display text and fills in the stations. The last statements drop the old tables.
QStringList version3From2(Dialect dialect);
QStringList version3From2Cleanup();
