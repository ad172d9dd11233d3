#include "generargt.h"

#include "app/inicio.h"

// TEMPORARY: filled in by the CSV-export work.
void generargt(inicio &) {}
