#include "livedata.h"

#include "app/inicio.h"

// TEMPORARY: filled in by the live-data work.
void LiveData::click() {}
void LiveData::receive() {}
