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

void appendField(QByteArray &line, const QByteArray &text)
{
    line.append(',');
    line.append(text);
}

void appendRecordLine(ProcesoState &st, bool evaporation)
{
    // The line stands for the moment the record names: hour 24 of one day is written as 00:00:00 of the next.
    QByteArray &line = st.renglon;
    line.append(dateText(st.fecha.addDays(wholeDays(st.hora))).toLatin1());
    line.append(',');
    line.append(timeText(timeOfDay(st.hora)).toLatin1());
    appendField(line, renderNumber(st.humedad));
    appendField(line, renderNumber(st.temperatura));
    appendField(line, renderNumber(st.direccion));
    appendField(line, st.nombreDireccion);
    appendField(line, renderNumber(st.velocidad));
    appendField(line, renderNumber(st.radiacion));
    appendField(line, renderNumber(st.presion));
    appendField(line, renderNumber(st.lluvia));
    if (evaporation)
        appendField(line, renderNumber(st.evaporacion));
    line.append("\r\n");
}

} // namespace

bool isEvaporationModel(float Nserie)
{
    return Nserie >= 2080000.0f && Nserie < 2080100.0f;
}

QByteArray directionName(quint8 byte)
{
    static const char *const kNames[] = {"NNO", "NO", "ONO", "O", "OSO", "SO", "SSO", "S",
                                         "SSE", "SE", "ESE", "E", "ENE", "NE", "NNE", "N"};
    if (byte != 0 && byte % 10 == 0 && byte <= 160)
        return QByteArray(kNames[byte / 10 - 1]);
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
        st.anio = bcdField(dato, 2, 0);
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
