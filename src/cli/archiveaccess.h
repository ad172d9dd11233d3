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

// How a merge run off the command's thread ended.
struct MergeOutcome
{
    std::optional<MergeCounts> counts; // when it was done
    std::optional<ArchiveError> error; // when it failed, timed out or was stopped
    int stopSignal = 0;                // SIGINT or SIGTERM, when one asked to stop
};

// Merges the download into the archive of the settings (created when missing) on a thread of its own, while
// this one handles the stop requests. A stop is passed on to the archive (which cancels the server's
// statement) and waited for at most kStopGraceMs; a merge that shows no progress for a statement's limit and
// a margin is given up. A merge given up on is left to its thread, which env.abandonedThread tells the
// program.
MergeOutcome mergeOffThread(Invocation &run, const ArchivedDownload &download,
                            std::vector<DecodedRecord> records);

// How long a stopped merge may take to roll back before the command ends without it.
constexpr int kStopGraceMs = 1500;
