// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/sessiontypes.h"

#include <QByteArray>
#include <QString>

// The configuration as telelog-cli prints it: one "key: value" line per field, or one JSON object with the
// same keys (serial, user, location, latitude, longitude, altitude, interval_minutes, clock, clock_offset_s).
// Texts lose the blanks that pad them to their width; what the logger cannot tell is "-" or null.
QString configurationText(const Configuration &record);
// The key of text field i (0 user .. 4 altitude).
QString textFieldKey(int i);
QByteArray configurationJson(const Configuration &record);
