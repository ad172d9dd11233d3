// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

enum class Dialect
{
    Sqlite,
    Postgres
};

// The version the archive's tables have once every migration ran.
constexpr int kSchemaVersion = 2;

// The statements that bring an archive of schema version `from` to `from` + 1 (from 0, an empty database, to
// version 1, the first layout). Migrations only move forward; an archive newer than kSchemaVersion is
// refused.
QStringList migrationStatements(Dialect dialect, int from);
