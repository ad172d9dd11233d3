#pragma once

class inicio;

// Writes the downloaded memory as a comma-separated file for a spreadsheet; run at the end of every download.
void generargt(inicio &w);
