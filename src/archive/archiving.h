// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive.h"

#include <QStringList>

#include <memory>

// The step that follows a download's files, shared by the window and the command line.

// Opens the archive that url names (parseArchiveUrl) for writing, creating it when it is missing, merges the
// download's records and closes it again, all on the calling thread. stop may be requested from another one.
ArchiveResult<MergeCounts> archiveDownload(const QString &url, const ArchivedDownload &download,
                                           const std::vector<DecodedRecord> &records,
                                           std::shared_ptr<ArchiveStop> stop = {});

// "historico: 2000 registros nuevos, 1000 ya archivados" (", 3 en conflicto" and ", 2 en conflicto ya
// conocidos" when there are).
QString mergeSummaryText(const MergeCounts &counts);

// A logger whose clock was set back brings back many archived times at once: both front-ends list the first
// few conflicts, then count the rest.
constexpr int kConflictLinesShown = 10;

// One line per new conflict, at most `limit` of them and then one that counts the rest:
// "historico: conflicto 07/09/2016 12:30:45, se conserva 07/09/2016,12:30:45, 38, ... ; llego
// 07/09/2016,...".
QStringList conflictTexts(const MergeCounts &counts, int limit);
