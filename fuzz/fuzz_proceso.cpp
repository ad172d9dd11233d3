// SPDX-License-Identifier: GPL-3.0-or-later
// The record decoder and the CSV text over an arbitrary memory image and serial number.

#include "data/csvexport.h"
#include "data/memorywalk.h"
#include "data/proceso.h"

#include <QDate>
#include <QTime>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Memoria memoria;
    float Nserie = 0;
    if (size >= sizeof Nserie) {
        std::memcpy(&Nserie, data, sizeof Nserie);
        data += sizeof Nserie;
        size -= sizeof Nserie;
    }
    memoria.fill(0);
    for (size_t k = 0; k < size && k < size_t(Memoria::Rows) * Memoria::Cols; ++k)
        memoria(int(k / Memoria::Cols), int(k % Memoria::Cols)) = data[k];
    // Rows past the input are all zero and decode to nothing: walking them only slows the fuzzer down.
    const int memo = qMin(kMemo, int(size / Memoria::Cols) + 1);

    ProcesoState st;
    QByteArray body;
    walkMemoria(memoria, memo, Nserie, st, body, {}, {});
    const QByteArray text =
        csvFileText(csvHeader(QDate(2016, 9, 7), QTime(10, 0), QString()), isEvaporationModel(Nserie), body);
    if (!text.endsWith("\r\n"))
        __builtin_trap();

    // Columns outside the row only reach the trace.
    int traced = 0;
    for (size_t k = 0; k < size && k < 64; ++k)
        proceso(st, int(int8_t(data[k])) * 3, data[k], Nserie, [&](const QString &) { ++traced; });
    return 0;
}
