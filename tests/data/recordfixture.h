// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/memoria.h"
#include "data/proceso.h"

#include <QByteArray>
#include <QList>

#include <array>

// A 32-byte record as the logger stores it; the default is a complete, valid record of 7 Sept 2016 12:30:45.
struct Record
{
    std::array<quint8, 32> bytes{};

    Record()
    {
        const quint8 clock[] = {0x12, 0x30, 0x45, 0x07, 0x09, 0x16};
        const quint8 readings[] = {0x01, 0xF4, 0x02, 0x71, 0x50, 0x00, 0x96, 0x01, 0x2C, 0x00, 0x0E, 0x03};
        std::copy(std::begin(clock), std::end(clock), bytes.begin());
        std::copy(std::begin(readings), std::end(readings), bytes.begin() + 8);
    }
    static Record erased()
    {
        Record r;
        r.bytes.fill(0xFF);
        return r;
    }
    Record &set(int position, QByteArray values)
    {
        for (int i = 0; i < values.size(); ++i)
            bytes[position + i] = quint8(values[i]);
        return *this;
    }
};

inline void feed(ProcesoState &st, const Record &rec, float Nserie, int half = 0)
{
    for (int p = 0; p < 32; ++p)
        proceso(st, half * 32 + p, rec.bytes[p], Nserie, {});
}

// The decoder gives no line for the first record after start-up; one erased record gets it past that.
inline ProcesoState primedState()
{
    ProcesoState st;
    feed(st, Record::erased(), 0);
    st.renglon.clear();
    return st;
}

inline void putRecord(Memoria &m, int row, int half, const Record &rec)
{
    std::copy(rec.bytes.begin(), rec.bytes.end(), m.row(row) + half * 32);
}

inline QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out = text.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}
