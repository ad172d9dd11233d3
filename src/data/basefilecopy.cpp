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

QByteArray recordsImage(const std::vector<QByteArray> &records)
{
    QByteArray image(kBaseFileBytes, '\xFF');
    const std::size_t count = std::min<std::size_t>(records.size(), std::size_t(kImageRecords));
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(image.data() + kFirstRecordRow * Memoria::Cols + i * 32, records[i].constData(),
                    std::min<std::size_t>(32, std::size_t(records[i].size())));
    return image;
}
