// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// The step that follows a download's files, shared by the window and the command line.

// The serial number from the eight digit characters of a configuration read (or a number typed with up to 18
// digits); nullopt while any of them is no decimal digit (no configuration read yet, or a logger that sent
// something else).
std::optional<qint64> serialFromDigits(const QByteArray &digits);

// Opens the archive that url names (parseArchiveUrl), merges the download's records and closes it again.
std::optional<MergeCounts> archiveDownload(const QString &url, qint64 serial, const DownloadInfo &download,
                                           const std::vector<DecodedRecord> &records, QString *error);

// "historico: 2000 registros nuevos, 1000 ya archivados" (and ", 3 en conflicto" when there are).
QString mergeSummaryText(const MergeCounts &counts);

// A logger whose clock was set back brings back many archived times at once: both front-ends list the first
// few conflicts, then count the rest.
constexpr int kConflictLinesShown = 10;

// One line per conflict, at most `limit` of them and then one that counts the rest:
// "historico: conflicto 07/09/2016 12:30:45, se conserva 07/09/2016,12:30:45, 38, ... ; llego
// 07/09/2016,...".
QStringList conflictTexts(const MergeCounts &counts, int limit);
