// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memoria.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

// The most bytes a base file ever contributes (rows 0..kMemo); readers need not read more.
constexpr qint64 kBaseFileBytes = 4099 * 64;

// Copies a base file into memoria: cell (0,0) := 0 first, then for rows 0..memo byte k = row*64 + col when
// the content reaches it. Cells the content does not reach keep what they held. onRow(r) after each row.
void copyBaseFile(Memoria &m, QByteArrayView content, int memo, const std::function<void(int)> &onRow);

// Rows 6 to kMemo of a memory image, two records each: the most records one image (one chart) holds.
constexpr qsizetype kImageRecords = 2 * (kMemo + 1 - kFirstRecordRow);

// Records of 32 raw bytes (as the archive keeps them) laid out as a memory image from row 6 on, two to a row,
// with erased memory around them, so that they decode as a base file does. records.size() <= kImageRecords.
QByteArray recordsImage(const std::vector<QByteArray> &records);
