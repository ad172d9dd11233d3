// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialexchange.h"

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

std::array<quint8, 8> serialDigits(const QString &text)
{
    quint8 d[Digits + 1];
    for (int n = 1; n <= Digits; ++n)
        d[n] = digit(text, n);
    return {quint8(16 * d[1] + d[2]),
            quint8(16 * d[3] + d[4]),
            quint8(16 * d[5] + d[6]),
            quint8(16 * d[7] + d[8]),
            d[5],
            d[6],
            d[7],
            d[8]};
}

SerialExchange::SerialExchange(const std::array<quint8, 4> &pairs) : m_pairs(pairs) {}

Opening SerialExchange::opening()
{
    Opening o;
    o.channel = 3;
    return o;
}

Step<SerialExchange::Event> SerialExchange::receive(const Notification &n)
{
    Step<Event> step;
    if (!takeByte(n, m_count, step))
        return step;

    switch (m_count.contador) {
    case 1:
        step.writeByte(SerialAnswer);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        step.writeByte(m_pairs[std::size_t(m_count.contador - 2)]);
        break;
    case 6:
        // The last pair goes out twice, as the logger expects it.
        step.writeByte(m_pairs[3]);
        m_count.contador = 0;
        step.close = true;
        step.events.push_back(Sent{});
        break;
    default:
        step.flush = true;
        step.trace(QStringLiteral("otro valor serie"));
        step.close = true;
        break;
    }
    return step;
}
