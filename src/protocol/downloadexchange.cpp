// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloadexchange.h"

#include "link/serialchannel.h"
#include "platform/clock.h"

namespace {

constexpr quint8 Request = 0x55;
constexpr quint8 Confirmation = 0xAA;

} // namespace

DownloadExchange::DownloadExchange(const Line &line, MainState &st) : Exchange(line, st, 4) {}

bool DownloadExchange::start(const std::function<void()> &beforeOpen)
{
    m_st.horaini = m_line.clock->timeOfDay();
    m_st.contador = 0;
    m_st.conti = 0;
    m_st.conectado = false;
    // Live mode ends: the live exchange stops at its next frame.
    m_st.linea = false;

    ExchangeOpening opening;
    opening.channel = m_channel;
    opening.setsPort = false;
    opening.threshold = 1;
    opening.flushesAfterOpen = true;
    opening.beforeOpen = beforeOpen;
    return open(opening);
}

void DownloadExchange::receive()
{
    SerialChannel &ch4 = channel();
    if (!takeByte())
        return;

    // Each check below runs on the state the previous ones left; a failure does not skip the later ones.
    if (m_st.contador < 1 || m_st.contador > m_st.memo)
        failExchange();

    if (m_st.contador == 1) {
        if (m_st.dato != Request)
            failExchange();
        else
            ch4.writeByte(Confirmation);
    }

    if (m_st.contador == 2) {
        if (m_st.dato != Confirmation) {
            failExchange();
        } else {
            ch4.writeByte(Request);
            if (m_listener)
                m_listener->handshakeDone();
            // The next notification comes when a whole block waits.
            ch4.setReceiveThreshold(BlockSize);
        }
    }

    if (m_st.contador >= 3 && m_st.contador <= m_st.memo) {
        quint8 *row = m_st.memoria.row(m_st.conti);
        row[0] = m_st.dato;
        for (int column = 1; column < BlockSize; ++column)
            row[column] = ch4.readByte();
        m_st.conti = m_st.conti + 1;
        const qint16 waiting = ch4.bytesWaiting();
        if (waiting > 0) {
            failSurplus(waiting);
        } else {
            ch4.writeByte(Request);
            if (m_listener)
                m_listener->blockStored(m_st.conti);
        }
    }

    if (m_st.contador == m_st.memo) {
        ch4.setReceiveThreshold(1);
        ch4.close();
        if (m_listener)
            m_listener->finished();
    }
}

void DownloadExchange::cancel()
{
    channel().close();
}

void DownloadExchange::failExchange()
{
    channel().close();
    if (m_listener)
        m_listener->failed(DownloadFailure::Exchange);
}

void DownloadExchange::failSurplus(int waiting)
{
    trace(m_listener, QStringLiteral("InBufferCount=") + QString::number(waiting));
    channel().flushInput();
    channel().close();
    if (m_listener)
        m_listener->failed(DownloadFailure::Surplus);
}
