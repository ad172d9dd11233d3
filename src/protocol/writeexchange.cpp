// SPDX-License-Identifier: GPL-3.0-or-later
#include "writeexchange.h"

#include "data/numberformat.h"
#include "link/serialchannel.h"

namespace {

constexpr quint8 WriteAnswer = 0x96;

quint8 bcd(int n)
{
    return quint8((n / 10) * 16 + n % 10);
}

} // namespace

void composeTrama(MainState &st, const QByteArray &texts)
{
    st.ser1 = bcd(st.fecha.day());
    st.ser2 = bcd(st.fecha.month());
    st.ser3 = bcd(st.fecha.year() % 100);
    const QByteArray dateGroup = QByteArray() + char(st.ser1) + char(st.ser2) + char(st.ser3);

    const QTime time = timeOfDay(st.hora);
    st.ser1 = bcd(time.hour());
    st.ser2 = bcd(time.minute());
    st.ser3 = bcd(time.second());
    const QByteArray timeGroup = QByteArray() + char(st.ser1) + char(st.ser2) + char(st.ser3);

    st.trama = texts + char(st.CONF_MUE) + timeGroup + dateGroup;
}

WriteExchange::WriteExchange(const Line &line, MainState &st) : Exchange(line, st, 5) {}

bool WriteExchange::start()
{
    ExchangeOpening opening;
    opening.channel = m_channel;
    return open(opening);
}

void WriteExchange::receive()
{
    SerialChannel &ch5 = channel();
    if (!takeByte())
        return;

    if (m_st.contador == 1) {
        ch5.writeByte(WriteAnswer);
        return;
    }
    if (m_st.contador >= 2 && m_st.contador <= LastByte) {
        ch5.writeByte(quint8(m_st.trama.at(m_st.contador - 2)));
        if (m_st.contador == LastByte)
            ch5.close();
        if (m_listener)
            m_listener->answered();
        return;
    }
    if (m_listener)
        m_listener->answered();
    trace(m_listener, QStringLiteral("error datos"));
    ch5.flushInput();
    ch5.close();
}
