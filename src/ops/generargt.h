// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class OperatorWindow;

// Writes the downloaded memory as a comma-separated file for a spreadsheet; run at the end of every download.
void generargt(OperatorWindow &w);
