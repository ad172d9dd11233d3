// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialexchange.h"

#include "link/serialchannel.h"

namespace {

constexpr quint8 SerialAnswer = 0x64;
constexpr int Digits = 8;

// The value of the n-th character (1-based) of the text; 0 beyond its end, and for a character that is no
// digit.
quint8 digit(const QString &text, int n)
{
    if (n > text.size())
        return 0;
    const QChar ch = text.at(n - 1);
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
        return 0;
    return quint8(ch.unicode() - '0');
}

} // namespace

void serialDigits(MainState &st, const QString &text)
{
    quint8 d[Digits + 1];
    for (int n = 1; n <= Digits; ++n)
        d[n] = digit(text, n);
    st.ser1 = quint8(16 * d[1] + d[2]);
    st.ser2 = quint8(16 * d[3] + d[4]);
    st.ser3 = quint8(16 * d[5] + d[6]);
    st.ser4 = quint8(16 * d[7] + d[8]);
    st.ser5 = d[5];
    st.ser6 = d[6];
    st.ser7 = d[7];
    st.ser8 = d[8];
}

SerialExchange::SerialExchange(const Line &line, MainState &st) : Exchange(line, st, 3) {}

bool SerialExchange::start()
{
    ExchangeOpening opening;
    opening.channel = m_channel;
    return open(opening);
}

void SerialExchange::receive()
{
    SerialChannel &ch3 = channel();
    if (!takeByte())
        return;

    switch (m_st.contador) {
    case 1:
        ch3.writeByte(SerialAnswer);
        break;
    case 2:
        ch3.writeByte(m_st.ser1);
        break;
    case 3:
        ch3.writeByte(m_st.ser2);
        break;
    case 4:
        ch3.writeByte(m_st.ser3);
        break;
    case 5:
        ch3.writeByte(m_st.ser4);
        break;
    case 6:
        // The last pair goes out twice, as the logger expects it.
        ch3.writeByte(m_st.ser4);
        m_st.contador = 0;
        ch3.close();
        if (m_listener)
            m_listener->sent();
        break;
    default:
        ch3.flushInput();
        trace(m_listener, QStringLiteral("otro valor serie"));
        ch3.close();
        break;
    }
}
