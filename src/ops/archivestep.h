// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"

class OperatorWindow;

// After a download's files are written, or a base file is read into memoria: the records merged into the
// station's archive that the window's setting names, the outcome in the diagnostic trace. The operator is
// asked nothing; a failing archive shows only in the trace. The station is the serial number of the last
// configuration read, the configuration the window's fields.
void archiveMemoria(OperatorWindow &w, ArchivedDownload download);
