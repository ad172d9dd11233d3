#include "configwrite.h"

#include "app/inicio.h"

// TEMPORARY: filled in by the configuration-write work.
void ConfigWrite::startEditing() {}
void ConfigWrite::send() {}
void ConfigWrite::receive() {}
void ConfigWrite::fechaChanged() {}
void ConfigWrite::timeKeyReleased() {}
