// SPDX-License-Identifier: GPL-3.0-or-later
#include "proceso.h"

#include "numberformat.h"

namespace {

// BCD byte of a clock field whose high digit must stay below `limit`, or `rejected`.
qint16 bcdField(quint8 dato, int limit, qint16 rejected)
{
    const int high = dato / 16;
    const int low = dato % 16;
    if (low <= 9 && high < limit)
        return qint16(10 * high + low);
    return rejected;
}

constexpr qint16 kBadField = 70;

void checkDate(ProcesoState &st)
{
    const bool bad = st.dia == kBadField || st.mes == kBadField || st.horas == kBadField ||
                     st.minuto == kBadField || st.segundo == kBadField || st.anio == 0 || st.dia == 0 ||
                     st.mes == 0;
    if (bad) {
        st.valido = false;
        st.hora = 0;
        st.fecha = QDate(1980, 1, 1);
        return;
    }
    st.hora = timeValue(st.horas, st.minuto, st.segundo);
    st.fecha = QDate(2000 + st.anio, 1, 1).addMonths(st.mes - 1).addDays(st.dia - 1);
}

void appendField(QByteArray &line, float value)
{
    line.append(',');
    appendNumber(line, value);
}

void appendRecordLine(ProcesoState &st, bool evaporation)
{
    // The line stands for the moment the record names: hour 24 of one day is written as 00:00:00 of the next.
    QByteArray &line = st.renglon;
    appendDateText(line, st.fecha.addDays(wholeDays(st.hora)));
    line.append(',');
    appendTimeText(line, timeOfDay(st.hora));
    appendField(line, st.humedad);
    appendField(line, st.temperatura);
    appendField(line, st.direccion);
    line.append(',');
    line.append(st.nombreDireccion);
    appendField(line, st.velocidad);
    appendField(line, st.radiacion);
    appendField(line, st.presion);
    appendField(line, st.lluvia);
    if (evaporation)
        appendField(line, st.evaporacion);
    line.append("\r\n");
}

} // namespace

bool isEvaporationModel(float Nserie)
{
    return Nserie >= 2080000.0f && Nserie < 2080100.0f;
}

QByteArray directionName(quint8 byte)
{
    // Literals, so that naming the direction of every record allocates nothing.
    static const QByteArray kNames[] = {
        QByteArrayLiteral("NNO"), QByteArrayLiteral("NO"), QByteArrayLiteral("ONO"), QByteArrayLiteral("O"),
        QByteArrayLiteral("OSO"), QByteArrayLiteral("SO"), QByteArrayLiteral("SSO"), QByteArrayLiteral("S"),
        QByteArrayLiteral("SSE"), QByteArrayLiteral("SE"), QByteArrayLiteral("ESE"), QByteArrayLiteral("E"),
        QByteArrayLiteral("ENE"), QByteArrayLiteral("NE"), QByteArrayLiteral("NNE"), QByteArrayLiteral("N"),
    };
    if (byte != 0 && byte % 10 == 0 && byte <= 160)
        return kNames[byte / 10 - 1];
    return QByteArrayLiteral("---");
}

void proceso(ProcesoState &st, int contj, quint8 dato, float Nserie, const TraceFn &trace)
{
    if (contj < 0 || contj > 63) {
        if (trace)
            trace(QStringLiteral("error en matriz"));
        return;
    }
    const bool evaporation = isEvaporationModel(Nserie);
    const double raw = 256.0 * st.alto + dato;
    switch (contj % 32) {
    case 0:
        st.horas = bcdField(dato, 3, kBadField);
        break;
    case 1:
        st.minuto = bcdField(dato, 6, kBadField);
        break;
    case 2:
        st.segundo = bcdField(dato, 6, kBadField);
        break;
    case 3:
        st.dia = bcdField(dato, 4, kBadField);
        break;
    case 4:
        st.mes = bcdField(dato, 2, kBadField);
        break;
    case 5:
        // Any year of the century: the logger's clock runs past 2019, and its records with it.
        st.anio = bcdField(dato, 10, 0);
        checkDate(st);
        break;
    case 6:
    case 8:
    case 10:
    case 13:
    case 15:
    case 17:
    case 20:
    case 21:
    case 23:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
        st.alto = dato;
        break;
    case 22:
        if (!evaporation)
            st.alto = dato;
        break;
    case 24:
        if (evaporation)
            st.evaporacion = storeRounded(raw * 0.01, 2);
        else
            st.alto = dato;
        break;
    case 9:
        st.humedad = storeRounded((raw * 0.004 - 0.82) * 32.25, 0);
        break;
    case 11:
        st.temperatura = storeRounded((raw * 0.004 - 1.5) * 25, 2);
        break;
    case 12:
        st.alto = dato;
        st.direccion = storeRounded(dato * 2.25, 1);
        st.nombreDireccion = directionName(dato);
        break;
    case 14:
        st.velocidad = storeRounded((raw * 0.004 - 0.5) * 50, 1);
        break;
    case 16:
        st.radiacion = storeRounded(raw * 2.66 / 1000, 2);
        break;
    case 18:
        st.presion = storeRounded((raw + 98) * 0.899, 1);
        break;
    case 19:
        st.lluvia = storeRounded(dato * 0.2, 1);
        break;
    case 31:
        st.alto = dato;
        if (st.valido)
            appendRecordLine(st, evaporation);
        else
            st.valido = true;
        break;
    default: // 7, and 22 of an evaporation model: the end of a value that is not used
        break;
    }
}
