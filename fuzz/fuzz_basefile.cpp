// SPDX-License-Identifier: GPL-3.0-or-later
// The base-file copy over arbitrary file contents: never past memoria, never more than the rows it fills.

#include "data/basefilecopy.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Memoria memoria;
    memoria.fill(0xA5);
    const QByteArrayView content(reinterpret_cast<const char *>(data), qsizetype(size));
    int lastRow = -1;
    copyBaseFile(memoria, content, kMemo, [&](int row) { lastRow = row; });
    if (lastRow != kMemo || memoria(0, 0) != (size > 0 ? data[0] : 0))
        __builtin_trap();
    // File byte k lands in cell k; cells past the content or past row kMemo keep what they held.
    for (qint64 k = 1; k < qint64(Memoria::Rows) * Memoria::Cols; k += 97) {
        const quint8 expected = k < qint64(size) && k < kBaseFileBytes ? data[k] : 0xA5;
        if (memoria(int(k / Memoria::Cols), int(k % Memoria::Cols)) != expected)
            __builtin_trap();
    }
    return 0;
}
