// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memoria.h"

#include <QByteArrayView>

#include <functional>

// The most bytes a base file ever contributes (rows 0..kMemo); readers need not read more.
constexpr qint64 kBaseFileBytes = 4099 * 64;

// Copies a base file into memoria: cell (0,0) := 0 first, then for rows 0..memo byte k = row*64 + col when
// the content reaches it. Cells the content does not reach keep what they held. onRow(r) after each row.
void copyBaseFile(Memoria &m, QByteArrayView content, int memo, const std::function<void(int)> &onRow);
