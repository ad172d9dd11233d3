// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "session/loggersession.h"

#include <optional>

class OperatorWindow;

// After a download's files are written, or a base file is read into memoria: the records merged into the
// station's archive that the window's setting names. The operator is asked nothing; the outcome, a failing
// archive included, shows only in the diagnostic trace.

// The records of memoria as a job for the session, keyed by the serial number of the last configuration
// read; nullopt when archiving is off or no configuration was read yet (then the trace says so).
std::optional<ArchiveJob> archiveJob(OperatorWindow &w, ArchivedDownload download);

// Writes every outcome of the session's archive merges to the trace; installed once by the window.
void traceArchiveOutcomes(OperatorWindow &w);
