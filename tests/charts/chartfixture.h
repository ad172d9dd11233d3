// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A memory image with a known day of records for the chart tests and the benchmark.

#include "data/basefilecopy.h"
#include "data/memoria.h"
#include "data/records.h"
#include "data/series.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace chartfixture {

inline quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

inline void putWord(quint8 *rec, int position, int raw)
{
    rec[position] = quint8(raw >> 8);
    rec[position + 1] = quint8(raw);
}

// One record stamped `minutes` after 1 Sept 2016 00:00 (or `start`), the i-th of its series, with readings
// that change through the day (rain in every third interval) and, over a year, with the season.
inline void putRecord(quint8 *rec, int i, qint64 minutes, QDate start = QDate(2016, 9, 1))
{
    const QDate date = start.addDays(minutes / 1440);
    const int ofDay = int(minutes % 1440);
    rec[0] = bcd(ofDay / 60);
    rec[1] = bcd(ofDay % 60);
    rec[2] = 0;
    rec[3] = bcd(date.day());
    rec[4] = bcd(date.month());
    rec[5] = bcd(date.year() - 2000);
    const double phase = 2 * M_PI * ofDay / 1440.0;
    const double season = std::sin(2 * M_PI * double(minutes) / (365.0 * 1440));
    putWord(rec, 8, int(450 + 150 * std::sin(phase)));                // humidity
    putWord(rec, 10, int(560 + 100 * std::cos(phase) + 80 * season)); // temperature
    rec[12] = quint8((i * 10) % 170);                                 // direction
    putWord(rec, 13, int(200 + 60 * std::sin(3 * phase)));            // wind
    putWord(rec, 15, int(std::max(0.0, 300 * std::sin(phase))));      // radiation
    putWord(rec, 17, int(10 + 5 * std::cos(phase)));                  // pressure
    rec[19] = quint8(i % 3 == 0 ? 1 + i % 5 : 0);                     // rain
    putWord(rec, 23, 20 + i % 40);                                    // evaporation
}

// `count` records every `stepMinutes` from 1 Sept 2016 00:00, two per row from row 6 (see putRecord); `skip`
// leaves out one stretch of records to make a gap. The rest of the image is erased memory.
inline std::unique_ptr<Memoria> dayImage(int count, int stepMinutes, int skipFrom = -1, int skipCount = 0)
{
    auto m = std::make_unique<Memoria>();
    m->fill(0xFF);
    int slot = 0;
    for (int i = 0; i < count; ++i) {
        if (i >= skipFrom && i < skipFrom + skipCount)
            continue;
        const int row = 6 + slot / 2;
        if (row > kMemo)
            break;
        putRecord(m->row(row) + (slot % 2) * 32, i, qint64(i) * stepMinutes);
        ++slot;
    }
    return m;
}

// `count` records every `stepMinutes` from `start` as the archive keeps them, 32 bytes each one after the
// other (see putRecord).
inline QByteArray storedRecords(int count, int stepMinutes, QDate start)
{
    QByteArray out(qsizetype(count) * 32, '\0');
    for (int i = 0; i < count; ++i)
        putRecord(reinterpret_cast<quint8 *>(out.data()) + qsizetype(i) * 32, i, qint64(i) * stepMinutes,
                  start);
    return out;
}

inline RecordSeries daySeries(int count, int stepMinutes, float nserie = 0, int skipFrom = -1,
                              int skipCount = 0)
{
    return buildSeries(decodeRecords(*dayImage(count, stepMinutes, skipFrom, skipCount), kMemo, nserie));
}

// Stored records decoded as a download's records are, for a merge into an archive: a slice at a time laid
// out as a memory image.
inline std::vector<DecodedRecord> decodeStored(const QByteArray &stored, float nserie)
{
    constexpr qsizetype kSlice = 1000;
    std::vector<DecodedRecord> out;
    auto m = std::make_unique<Memoria>();
    const qsizetype count = stored.size() / 32;
    for (qsizetype done = 0; done < count; done += kSlice) {
        m->fill(0xFF);
        std::memcpy(m->row(kFirstRecordRow), stored.constData() + done * 32,
                    std::size_t(std::min(kSlice, count - done) * 32));
        const std::vector<DecodedRecord> part = decodeRecords(*m, kMemo, nserie);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The series with one channel's values mapped linearly onto [low, high].
inline RecordSeries rescaled(RecordSeries s, Channel c, double low, double high)
{
    QList<double> &v = s.values[std::size_t(c)];
    const auto [mn, mx] = std::minmax_element(v.cbegin(), v.cend());
    const double from = *mn, span = *mx - *mn;
    for (double &x : v)
        x = span > 0 ? low + (x - from) / span * (high - low) : low;
    return s;
}

// The series with one channel's values all set to `value`.
inline RecordSeries flat(RecordSeries s, Channel c, double value)
{
    for (double &x : s.values[std::size_t(c)])
        x = value;
    return s;
}

// A day of a logger with evaporation whose pressure and temperature move as much as a download's did:
// 99.8 to 102.5 kPa, 5.5 to 22.5 degrees.
inline RecordSeries downloadLike()
{
    RecordSeries s = rescaled(daySeries(288, 5, 2080010), Channel::Presion, 99.8, 102.5);
    return rescaled(s, Channel::Temperatura, 5.5, 22.5);
}

} // namespace chartfixture
