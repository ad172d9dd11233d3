// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A text from the logger, the host or the archive as it may reach a terminal or a line-based log: every
// control character written out ("\n", "\t", "\r", "\e", "\x07", "\u009b"), as are the characters that turn
// the direction of the text around, and "\" itself as "\\", so that such a text keeps to its own field and
// line and never moves the cursor, clears the screen or forges a line of output. Anything else stays as it
// is.
QString printable(const QString &text);
