#include "basefile.h"

#include "app/inicio.h"

// TEMPORARY: filled in by the base-file work.
void BaseFile::click() {}
