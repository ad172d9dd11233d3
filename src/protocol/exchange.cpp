// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange.h"

#include "link/serialchannel.h"
#include "link/waits.h"
#include "platform/clock.h"

bool openExchange(const Line &line, MainState &st, const ExchangeOpening &opening)
{
    SerialChannel &ch = line.channel(opening.channel);
    closeUnfinished(line.channels);
    if (opening.clearsConectado)
        st.conectado = false;
    if (opening.wake)
        wakeStep(line.channel(1), st.numpuerto, *line.clock);
    if (opening.beforeOpen)
        opening.beforeOpen();
    if (opening.threshold > 0)
        ch.setReceiveThreshold(opening.threshold);
    if (opening.setsPort)
        ch.setPort(st.numpuerto);
    // When the channel cannot be opened nothing is sent, nothing answers, and the wait ends as the no-answer
    // case.
    ch.open();
    if (opening.flushesAfterOpen)
        ch.flushInput();
    ch.writeByte(opening.command);
    st.contador = 0;
    replyWait(*line.clock, opening.replySeconds, [&st] { return st.conectado; });
    return st.conectado;
}

Exchange::Exchange(const Line &line, MainState &st, int channel) : m_line(line), m_st(st), m_channel(channel)
{}

SerialChannel &Exchange::channel() const
{
    return m_line.channel(m_channel);
}

bool Exchange::isRunning() const
{
    return channel().isOpen();
}

qint64 Exchange::msSinceLastNotification() const
{
    if (m_lastMs < 0)
        return -1;
    return m_line.clock->monotonicMs() - m_lastMs;
}

bool Exchange::open(const ExchangeOpening &opening)
{
    m_lastMs = m_line.clock->monotonicMs();
    return openExchange(m_line, m_st, opening);
}

bool Exchange::takeReceived()
{
    if (channel().lastEvent() != SerialChannel::ReceiveEvent)
        return false;
    m_lastMs = m_line.clock->monotonicMs();
    return true;
}

bool Exchange::takeByte()
{
    if (!takeReceived())
        return false;
    m_st.conectado = true;
    m_st.dato = channel().readByte();
    m_st.contador += 1;
    return true;
}

void Exchange::trace(ExchangeListener *listener, const QString &text) const
{
    if (listener)
        listener->trace(text);
}
