// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archivesettings.h"
#include "windows/graficos.h"

// The chart window's way to the station archive of the settings: none when archiving is off. Each call opens
// the archive afresh, so that the window holds no connection while it only shows charts.
ChartArchive chartArchiveOf(const ArchiveSettings &settings);
