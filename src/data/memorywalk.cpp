// SPDX-License-Identifier: GPL-3.0-or-later
#include "memorywalk.h"

#include <algorithm>

namespace {

// A record line is about 75 bytes; two records per row.
constexpr qsizetype kBytesPerRow = 2 * 80;

} // namespace

void walkMemoria(const Memoria &m, int memo, float Nserie, ProcesoState &st, QByteArray &body,
                 const std::function<void(int)> &onRow, const TraceFn &trace)
{
    const int last = std::min(memo, Memoria::Rows - 1);
    if (last >= kFirstRecordRow)
        body.reserve(body.size() +
                     qsizetype(std::min(last, kRowLimit - 1) - kFirstRecordRow + 1) * kBytesPerRow);
    for (int r = 0; r <= last; ++r) {
        const quint8 *row = m.row(r);
        for (int c = 0; c < Memoria::Cols; ++c)
            proceso(st, c, row[c], Nserie, trace);
        if (r >= kFirstRecordRow && r < kRowLimit)
            body.append(st.renglon);
        st.renglon.resize(0);
        if (onRow)
            onRow(r);
    }
}
