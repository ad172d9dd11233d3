// SPDX-License-Identifier: GPL-3.0-or-later
#include "records.h"

#include "numberformat.h"

#include <algorithm>

namespace {

constexpr int kRecordBytes = 32;

DecodedRecord recordFrom(const ProcesoState &st, const quint8 *bytes, bool evaporation)
{
    DecodedRecord r;
    r.date = st.fecha.addDays(wholeDays(st.hora));
    r.secondsOfDay = timeOfDay(st.hora).msecsSinceStartOfDay() / 1000;
    r.humedad = st.humedad;
    r.temperatura = st.temperatura;
    r.direccion = st.direccion;
    r.nombreDireccion = st.nombreDireccion;
    r.velocidad = st.velocidad;
    r.radiacion = st.radiacion;
    r.presion = st.presion;
    r.lluvia = st.lluvia;
    r.evaporation = evaporation;
    r.evaporacion = evaporation ? st.evaporacion : 0;
    std::copy(bytes, bytes + kRecordBytes, r.raw.begin());
    return r;
}

} // namespace

QDateTime DecodedRecord::moment() const
{
    return QDateTime(date, QTime(0, 0).addSecs(secondsOfDay), Qt::UTC);
}

void walkRecords(const Memoria &m, int memo, float Nserie, ProcesoState &st, const RecordFn &onRecord)
{
    const bool evaporation = isEvaporationModel(Nserie);
    const int last = std::min(memo, Memoria::Rows - 1);
    for (int r = 0; r <= last; ++r) {
        const quint8 *row = m.row(r);
        for (int c = 0; c < Memoria::Cols; ++c) {
            const qsizetype before = st.renglon.size();
            proceso(st, c, row[c], Nserie, {});
            // A line appears only at the last byte of a valid record.
            if (st.renglon.size() == before || r < kFirstRecordRow || r >= kRowLimit)
                continue;
            DecodedRecord rec = recordFrom(st, row + c + 1 - kRecordBytes, evaporation);
            rec.row = r;
            rec.half = c / kRecordBytes;
            rec.line = st.renglon.mid(before);
            if (onRecord)
                onRecord(rec);
        }
        st.renglon.resize(0);
    }
}

std::vector<DecodedRecord> decodeRecords(const Memoria &m, int memo, float Nserie)
{
    std::vector<DecodedRecord> out;
    ProcesoState st;
    walkRecords(m, memo, Nserie, st, [&out](const DecodedRecord &r) { out.push_back(r); });
    return out;
}

QByteArray renderRecordLine(const std::array<quint8, 32> &raw, float Nserie)
{
    ProcesoState st;
    st.valido = true; // a stored record was valid when it was kept; its own clock decides again
    for (int p = 0; p < kRecordBytes; ++p)
        proceso(st, p, raw[p], Nserie, {});
    return st.renglon;
}
