// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class OperatorWindow;

// The CSV export at the end of every download: the downloaded memory decoded into a comma-separated file for
// a spreadsheet, saved beside its raw image and merged into the archive.

// Installs the window's side of the session's save step; done once by the window.
void attachDownloadExport(OperatorWindow &w);
// Runs at the end of every download.
void generargt(OperatorWindow &w);
