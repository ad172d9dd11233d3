#include "configread.h"

#include "app/inicio.h"

// TEMPORARY: filled in by the configuration-read work.
void ConfigRead::click()
{
    w.closeSplash();
}

void ConfigRead::receive() {}
