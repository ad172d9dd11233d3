// SPDX-License-Identifier: GPL-3.0-or-later
#include "memorywalk.h"

#include <algorithm>

namespace {

// Rows 0..5 hold the logger's own bookkeeping; rows from 8000 on are never exported.
constexpr int kFirstDataRow = 6;
constexpr int kRowLimit = 8000;
// A record line is about 75 bytes; two records per row.
constexpr qsizetype kBytesPerRow = 2 * 80;

} // namespace

void walkMemoria(const Memoria &m, int memo, float Nserie, ProcesoState &st, QByteArray &body,
                 const std::function<void(int)> &onRow, const TraceFn &trace)
{
    const int last = std::min(memo, Memoria::Rows - 1);
    if (last >= kFirstDataRow)
        body.reserve(body.size() +
                     qsizetype(std::min(last, kRowLimit - 1) - kFirstDataRow + 1) * kBytesPerRow);
    for (int r = 0; r <= last; ++r) {
        const quint8 *row = m.row(r);
        for (int c = 0; c < Memoria::Cols; ++c)
            proceso(st, c, row[c], Nserie, trace);
        if (r >= kFirstDataRow && r < kRowLimit)
            body.append(st.renglon);
        st.renglon.resize(0);
        if (onRow)
            onRow(r);
    }
}
