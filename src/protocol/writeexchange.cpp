// SPDX-License-Identifier: GPL-3.0-or-later
#include "writeexchange.h"

#include "data/codepage.h"
#include "data/numberformat.h"
#include "readexchange.h"

namespace {

// Builds the bytes of a configuration write and hands them out one at a time, paced by the logger.
// configurationTexts and composeTrama prepare the frame; receive lets takeByte update the counter
// and then chooses its answer from that count alone: the opening answer, the next frame byte, or
// the closing of the channel on a surplus byte.
constexpr quint8 WriteAnswer = 0x96;

// Packs two decimal digits into one byte, so n must be 0..99: 47 gives 4 * 16 + 7 = 0x47.
quint8 bcd(int n)
{
    return quint8((n / 10) * 16 + n % 10);
}

} // namespace

Trama composeTrama(const QByteArray &texts, quint8 intervalCode, const QDate &fecha, double hora)
{
    Trama t;
    const QByteArray dateGroup =
        QByteArray() + char(bcd(fecha.day())) + char(bcd(fecha.month())) + char(bcd(fecha.year() % 100));
    const QTime time = timeOfDay(hora);
    t.timeGroup = {bcd(time.hour()), bcd(time.minute()), bcd(time.second())};
    const QByteArray timeGroup =
        QByteArray() + char(t.timeGroup[0]) + char(t.timeGroup[1]) + char(t.timeGroup[2]);
    t.bytes = texts + char(intervalCode) + timeGroup + dateGroup;
    return t;
}

QByteArray configurationTexts(const std::array<QString, 5> &texts)
{
    QByteArray out;
    for (int i = 0; i < 5; ++i)
        out += stringToCp1252(texts[std::size_t(i)]).leftJustified(kConfigTextWidths[i], ' ', true);
    return out;
}

WriteExchange::WriteExchange(QByteArray trama) : m_trama(std::move(trama)) {}

Opening WriteExchange::opening()
{
    Opening o;
    o.channel = 5;
    return o;
}

Step<WriteExchange::Event> WriteExchange::receive(const Notification &n)
{
    Step<Event> step;
    if (!takeByte(n, m_count, step))
        return step;
    const int count = m_count.contador;

    if (count == 1) {
        step.writeByte(WriteAnswer);
        return step;
    }
    if (count >= 2 && count <= LastByte) {
        // The counter runs two ahead of the frame's index: count 2 sends byte 0, count 108 sends
        // byte 106. A frame that is too short is filled up with blanks.
        step.writeByte(count - 2 < m_trama.size() ? quint8(m_trama.at(count - 2)) : quint8(' '));
        if (count == LastByte)
            step.close = true;
        step.events.push_back(Answered{});
        return step;
    }
    step.events.push_back(Answered{});
    step.trace(QStringLiteral("error datos"));
    step.flush = true;
    step.close = true;
    return step;
}
