// SPDX-License-Identifier: GPL-3.0-or-later
#include "basefilecopy.h"

#include <algorithm>
#include <cstring>

void copyBaseFile(Memoria &m, QByteArrayView content, int memo, const std::function<void(int)> &onRow)
{
    m(0, 0) = 0;
    const int last = std::min(memo, Memoria::Rows - 1);
    for (int r = 0; r <= last; ++r) {
        const qsizetype start = qsizetype(r) * Memoria::Cols;
        if (start < content.size()) {
            const qsizetype count = std::min<qsizetype>(Memoria::Cols, content.size() - start);
            std::memcpy(m.row(r), content.data() + start, std::size_t(count));
        }
        if (onRow)
            onRow(r);
    }
}
