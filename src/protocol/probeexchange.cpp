// SPDX-License-Identifier: GPL-3.0-or-later
#include "probeexchange.h"

qint16 ProbeExchange::threshold(int channel)
{
    return channel == 6 ? 31 : channel == 1 ? AnswerLength : 1;
}

Step<ProbeExchange::Event> ProbeExchange::receive(const Notification &n) const
{
    Step<Event> step;
    if (n.event == 1)
        return step;
    if (!n.isReceive()) {
        step.trace(QString::fromUtf8(lineEventText(n.event)));
        return step;
    }
    const qsizetype waiting = n.waiting.size();
    step.trace(QLatin1Char(' ') + QString::number(qMin<qsizetype>(waiting, 0x7fff)));
    if (waiting >= AnswerLength) {
        step.answered = true;
        step.close = true;
    } else {
        step.flush = true;
        step.trace(QStringLiteral("otro valor eventos"));
    }
    return step;
}

const char *lineEventText(int code)
{
    switch (code) {
    case 1:
    case 2:
        return "";
    case 3:
        return "cambio en CTS";
    case 4:
        return "Detectado cambio en DSR";
    case 5:
        return "Detectado cambio en CD";
    case 6:
        return "El teléfono está sonando";
    case 7:
        return "Detectado el final del archivo";
    case 1001:
        return "Parada recibida";
    case 1002:
        return "Soprepasado el tiempo de espera de CTS";
    case 1003:
        return "Sobrepasado el tiempo de espera de DSR";
    case 1004:
        return "Error de marco";
    case 1006:
        return "Error de sobrecarga";
    case 1007:
        return "Sobrepasado el tiempo de espera de detección de portadora";
    case 1008:
        return "Desbordamiento en el búfer de recepción";
    case 1009:
        return "Error de paridad";
    case 1010:
        return "Búfer de transmisión lleno";
    case 1011:
        return "Error recibiendo DCB";
    default:
        return "Error o evento desconocido";
    }
}
