#pragma once

class inicio;

// Finds the port on which the logger answers the probe byte, after asking the operator, and starts the
// configuration read there. Ports 1 to 12 are probed in order; the first that answers wins.
void puerto(inicio &w);

// Receive handler of channel 1: the logger's answer to the probe, and the line conditions for the trace.
void lineEvents(inicio &w);

// The trace text of a line-event code of channel 1 (empty for the codes that write nothing).
const char *lineEventText(int code);
