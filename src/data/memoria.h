// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Last row that the exports and the base-file copy walk (rows 0..kMemo).
constexpr int kMemo = 4098;
// Rows 0..5 hold the logger's own bookkeeping; the exports keep the records of rows kFirstRecordRow up to,
// not including, kRowLimit.
constexpr int kFirstRecordRow = 6;
constexpr int kRowLimit = 8000;
// Blocks of a whole download: rows 0..4095.
constexpr int kDownloadBlocks = 4096;

// The memory image of the logger: a download fills rows 0..4095, a base file rows 0..kMemo. The size is fixed
// and the storage lives on the heap (1.1 MB).
class Memoria
{
public:
    static constexpr int Rows = 18001;
    static constexpr int Cols = 64;

    Memoria() : cells_(std::size_t(Rows) * Cols, 0) {}

    quint8 &operator()(int row, int col)
    {
        Q_ASSERT(row >= 0 && row < Rows && col >= 0 && col < Cols);
        return cells_[std::size_t(row) * Cols + col];
    }
    const quint8 &operator()(int row, int col) const
    {
        Q_ASSERT(row >= 0 && row < Rows && col >= 0 && col < Cols);
        return cells_[std::size_t(row) * Cols + col];
    }

    quint8 *row(int r)
    {
        Q_ASSERT(r >= 0 && r < Rows);
        return cells_.data() + std::size_t(r) * Cols;
    }
    const quint8 *row(int r) const
    {
        Q_ASSERT(r >= 0 && r < Rows);
        return cells_.data() + std::size_t(r) * Cols;
    }

    void fill(quint8 value) { std::fill(cells_.begin(), cells_.end(), value); }

private:
    std::vector<quint8> cells_;
};
