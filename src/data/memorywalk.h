// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memoria.h"
#include "proceso.h"

#include <QByteArray>

#include <functional>

// Decodes rows 0..memo of m through proceso (columns 0..63 in order), appending each row's renglon for rows
// 6..7999 to body and emptying renglon after each row. onRow(r) is called after each row (progress bar); may
// be empty. memo is clamped to the last row of the image.
void walkMemoria(const Memoria &m, int memo, float Nserie, ProcesoState &st, QByteArray &body,
                 const std::function<void(int)> &onRow, const TraceFn &trace);
