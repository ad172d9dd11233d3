// SPDX-License-Identifier: GPL-3.0-or-later
#include "liveexchange.h"

#include "data/liveframe.h"
#include "link/serialchannel.h"

namespace {

constexpr quint8 LiveRequest = 0xBE;

} // namespace

LiveExchange::LiveExchange(const Line &line, MainState &st) : Exchange(line, st, 6) {}

bool LiveExchange::start()
{
    m_st.linea = true;
    ExchangeOpening opening;
    opening.channel = m_channel;
    opening.command = LiveRequest;
    opening.replySeconds = 2;
    opening.wake = false;
    opening.clearsConectado = true;
    // After a stop whose last frame never came the channel is still open: the opening closes it, so that only
    // one request is ever outstanding.
    return open(opening);
}

void LiveExchange::stop()
{
    m_st.linea = false;
}

void LiveExchange::receive()
{
    SerialChannel &ch6 = channel();
    if (!takeReceived())
        return;

    m_st.conectado = true;
    m_st.linea6.clear();

    quint8 frame[kLiveFrameBytes];
    for (quint8 &byte : frame)
        byte = ch6.readByte();
    m_st.linea6 = decodeLiveFrame(frame);
    if (m_listener)
        m_listener->frameRead(m_st.linea6);

    // Bytes beyond the frame are left where they are: they start the next frame.
    if (ch6.bytesWaiting() > 0)
        trace(m_listener, QStringLiteral("falta"));

    if (m_st.linea) {
        ch6.writeByte(LiveRequest);
    } else {
        ch6.flushInput();
        ch6.close();
        if (m_listener)
            m_listener->stopped();
    }
}
