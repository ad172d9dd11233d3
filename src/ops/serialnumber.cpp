#include "serialnumber.h"

#include "app/inicio.h"

// TEMPORARY: filled in by the serial-number work.
void SerialNumber::attach() {}
void SerialNumber::receive() {}
