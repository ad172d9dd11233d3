// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QSqlDatabase;

// Two things Qt's PostgreSQL driver does not do for its connection, done through libpq's documented C API on
// the driver's own handle. The three functions are looked up at run time in the libpq that the driver loaded
// (opaque pointers only, so no libpq header or development package is needed); where they cannot be found,
// both do nothing and a stop is seen between statements only.

// What cancels the statement the connection is running: libpq's cancel request, which reaches the server on
// a connection of its own. It blocks until the server took it, so it is run on a thread of its own; it holds
// its own copy of what it needs and outlives the connection safely. Empty when libpq cannot be reached.
std::function<void()> pgCanceller(const QSqlDatabase &db);

// Keeps the server's notices (a WARNING before a shutdown ends the connection) off standard error, where
// libpq writes them by default: the failing statement reports what happened in its own one line.
void pgSilenceNotices(const QSqlDatabase &db);
