// SPDX-License-Identifier: GPL-3.0-or-later
#include "readexchange.h"

#include "data/codepage.h"
#include "data/numberformat.h"
#include "link/serialchannel.h"

namespace {

constexpr quint8 ReadAnswer = 0x60;
constexpr quint8 ExchangeStart = 0x55;

// Bounds of hours, minutes, seconds, day, month and year; day and month share the bound of minutes.
constexpr quint8 ClockBounds[6] = {0x23, 0x59, 0x59, 0x59, 0x59, 0x64};

constexpr quint8 IntervalCodes[6] = {0x01, 0x05, 0x10, 0x15, 0x30, 0x60};
const char *const IntervalMinutes[6] = {"1", "5", "10", "15", "30", "60"};

quint8 *serialDigit(MainState &st, int i)
{
    quint8 *const digits[8] = {&st.ser1, &st.ser2, &st.ser3, &st.ser4,
                               &st.ser5, &st.ser6, &st.ser7, &st.ser8};
    return digits[i - 1];
}

// "0" plus each nibble: 0x23 gives "23", 0x1A gives "1:".
QString bcdDigits(quint8 byte)
{
    return QString(QLatin1Char(char('0' + (byte >> 4)))) + QLatin1Char(char('0' + (byte & 0x0F)));
}

} // namespace

quint8 intervalCode(int option)
{
    return IntervalCodes[qBound(1, option, 6) - 1];
}

ReadExchange::ReadExchange(const Line &line, MainState &st) : Exchange(line, st, 2) {}

bool ReadExchange::start()
{
    m_ctx = ReadContext();
    ExchangeOpening opening;
    opening.channel = m_channel;
    opening.clearsConectado = true;
    return open(opening);
}

void ReadExchange::receive()
{
    SerialChannel &ch2 = channel();
    if (!takeByte())
        return;
    const int n = m_st.contador;

    if (n == 1) {
        ch2.writeByte(ReadAnswer);
        return;
    }
    if (n == 2) {
        ch2.writeByte(ExchangeStart);
        return;
    }
    if (n > LastByte) {
        ch2.flushInput();
        trace(m_listener, QStringLiteral("error en contador"));
        ch2.close();
        return;
    }

    if (n <= 6) {
        serie(n - 2);
    } else if (n <= 106) {
        // Field ends: 36, 71, 86, 101, 106.
        const int field = n <= 36 ? 0 : n <= 71 ? 1 : n <= 86 ? 2 : n <= 101 ? 3 : 4;
        const QChar character = cp1252ToChar(m_st.dato);
        m_ctx.texts[field] += character;
        if (m_listener)
            m_listener->textByte(ConfigField(field), character);
    } else if (n == 107) {
        interval();
    } else {
        const int index = n - 108;
        const bool inRange = clockByte(index);
        if (index == 2 && inRange)
            formTime();
        if (index == 5 && inRange)
            formDate();
    }

    ch2.writeByte(m_st.dato);
    if (n == LastByte)
        endOfExchange();
}

void ReadExchange::serie(int k)
{
    *serialDigit(m_st, 2 * k - 1) = quint8('0' + (m_st.dato >> 4));
    *serialDigit(m_st, 2 * k) = quint8('0' + (m_st.dato & 0x0F));
    if (k != 4)
        return;

    QString digits;
    for (int i = 1; i <= 8; ++i)
        digits += QLatin1Char(char(*serialDigit(m_st, i)));
    m_ctx.serie = QStringLiteral("Nro  : ") + digits;
    if (m_listener)
        m_listener->serialRead(m_ctx.serie);

    // A digit above "9" is no number: Nserie keeps its value.
    qint64 value = 0;
    for (QChar c : std::as_const(digits)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return;
        value = value * 10 + (c.unicode() - '0');
    }
    m_st.Nserie = float(value);
}

void ReadExchange::interval()
{
    m_st.CONF_MUE = m_st.dato;
    for (int i = 1; i <= 6; ++i) {
        if (m_st.dato != IntervalCodes[i - 1])
            continue;
        m_st.minutos = QString::fromLatin1(IntervalMinutes[i - 1]);
        if (m_listener)
            m_listener->intervalRead(i);
        return;
    }
}

bool ReadExchange::clockByte(int index)
{
    m_ctx.reloj[index] = QString::number(m_st.dato);
    if (m_st.dato <= ClockBounds[index]) {
        m_ctx.reloj[index] = bcdDigits(m_st.dato);
        return true;
    }
    trace(m_listener, index < 3 ? QStringLiteral("hora mal") : QStringLiteral("fecha mal"));
    return false;
}

void ReadExchange::formTime()
{
    bool okH = false, okM = false, okS = false;
    const int h = m_ctx.reloj[0].toInt(&okH), m = m_ctx.reloj[1].toInt(&okM), s = m_ctx.reloj[2].toInt(&okS);
    if (!okH || !okM || !okS)
        return;
    // Larger values carry: 96 minutes are one hour and 36, 36 hours run into the next day.
    const double time = timeValue(h, m, s);
    if (m_listener && !m_listener->timeRead(timeText(timeOfDay(time))))
        return;
    m_st.hora = time;
}

void ReadExchange::formDate()
{
    bool okD = false, okM = false, okY = false;
    const int d = m_ctx.reloj[3].toInt(&okD), m = m_ctx.reloj[4].toInt(&okM), y = m_ctx.reloj[5].toInt(&okY);
    if (!okD || !okM || !okY)
        return;
    // Carries like a calendar: day 32 of January is the first of February, month 13 the January after.
    m_ctx.date = QDate(2000 + y, 1, 1).addMonths(m - 1).addDays(d - 1);
    if (m_listener)
        m_listener->dateRead(m_ctx.date);
}

void ReadExchange::endOfExchange()
{
    m_st.contador = 0;
    channel().close();
    m_st.textoconf = configurationText(m_st.minutos, m_ctx.serie, m_ctx.texts);
    if (m_listener)
        m_listener->finished();
}

QString configurationText(const QString &minutos, const QString &serie, const std::array<QString, 5> &texts)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    // Without a known interval the first line has no number, and the first six lines are left out.
    bool ok = false;
    const int minutes = minutos.toInt(&ok);
    if (ok) {
        text = QStringLiteral("Muestras cada") + QLatin1Char(' ') + QLatin1Char(' ') +
               QString::number(minutes) + QStringLiteral(" Minutos") + crlf + serie + crlf +
               QStringLiteral("Usuario: ") + texts[0] + crlf + QStringLiteral("Ubicacion: ") + texts[1] +
               crlf + QStringLiteral("Latitud: ") + texts[2] + crlf + QStringLiteral("Longitud: ") + texts[3];
    }
    text += crlf + QStringLiteral("Altitud: ") + texts[4] + crlf + crlf + crlf;
    return text;
}
