// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "commands.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// A bound of a period as --from and --to take it: yyyy-MM-dd (a date alone is the whole day, from its first
// second to its last) or yyyy-MM-ddTHH:mm:ss. Read as the logger's plain reading, never through the PC's time
// zone, so that a time in the gap of a change to summer time is as good as any other.
std::optional<QDateTime> periodBound(const QString &text, bool end);
// yyyy-MM-dd.
std::optional<QDate> dayBound(const QString &text);
// yyyy-MM: the month's first day.
std::optional<QDate> monthBound(const QString &text);

// --serial as PARALLEL's definition has it: exactly eight hexadecimal digits, upper-cased. nullopt after the
// usage line (status 2 in *status) when it is missing or malformed.
std::optional<QString> serialOption(Invocation &run, const QString &option, ExitStatus *status);

// The archive the settings name, opened for reading: nothing is created, a missing archive is refused.
// nullptr after the one line of failure (status 6).
std::unique_ptr<Archive> openForReading(Invocation &run);

