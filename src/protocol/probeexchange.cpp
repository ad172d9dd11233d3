// SPDX-License-Identifier: GPL-3.0-or-later
#include "probeexchange.h"

#include "link/serialchannel.h"
#include "link/waits.h"

namespace {

constexpr quint8 Probe = 0xBE;

} // namespace

ProbeExchange::ProbeExchange(const Line &line, MainState &st) : Exchange(line, st, 1) {}

bool ProbeExchange::probe(qint16 port)
{
    // Only this port's answer counts.
    m_st.conectado = false;
    // A channel still open refuses a new port: whatever an unfinished exchange left open is closed first.
    closeUnfinished(m_line.channels);
    for (int n = 6; n >= 1; --n)
        m_line.channel(n).setPort(port);
    for (int n = 6; n >= 1; --n)
        m_line.channel(n).configure(n == 6 ? 31 : n == 1 ? AnswerLength : 1);

    SerialChannel &ch1 = channel();
    if (ch1.open()) {
        ch1.writeByte(Probe);
        m_st.contador = 0;
        replyWait(*m_line.clock, 1, [&ch1] { return ch1.lastEvent() == SerialChannel::ReceiveEvent; });
        replyWait(*m_line.clock, 2, [this] { return m_st.conectado; });
    }
    ch1.close();
    return m_st.conectado;
}

void ProbeExchange::receive()
{
    SerialChannel &ch1 = channel();
    const int code = ch1.lastEvent();
    if (code == 1)
        return;
    if (!takeReceived()) {
        trace(m_listener, QString::fromUtf8(lineEventText(code)));
        return;
    }
    const qint16 waiting = ch1.bytesWaiting();
    trace(m_listener, QLatin1Char(' ') + QString::number(waiting));
    if (waiting >= AnswerLength) {
        m_st.conectado = true;
        ch1.close();
    } else {
        ch1.flushInput();
        trace(m_listener, QStringLiteral("otro valor eventos"));
    }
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
