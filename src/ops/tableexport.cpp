#include "tableexport.h"

#include "app/inicio.h"

// TEMPORARY: filled in by the table-export work.
void TableExport::click() {}
