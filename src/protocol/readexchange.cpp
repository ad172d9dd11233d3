// SPDX-License-Identifier: GPL-3.0-or-later
#include "readexchange.h"

#include "data/codepage.h"
#include "data/numberformat.h"

namespace {

constexpr quint8 ReadAnswer = 0x60;
constexpr quint8 ExchangeStart = 0x55;

// Bounds of hours, minutes, seconds, day, month and year; day and month share the bound of minutes.
constexpr quint8 ClockBounds[6] = {0x23, 0x59, 0x59, 0x59, 0x59, 0x64};

constexpr quint8 IntervalCodes[6] = {0x01, 0x05, 0x10, 0x15, 0x30, 0x60};
const char *const IntervalMinutes[6] = {"1", "5", "10", "15", "30", "60"};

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

int intervalOption(quint8 code)
{
    for (int i = 1; i <= 6; ++i)
        if (IntervalCodes[i - 1] == code)
            return i;
    return 0;
}

ReadExchange::ReadExchange(const QString &minutos)
{
    m_ctx.minutos = minutos;
}

Opening ReadExchange::opening()
{
    Opening o;
    o.channel = 2;
    o.clearsConectado = true;
    return o;
}

Step<ReadExchange::Event> ReadExchange::receive(const Notification &n)
{
    Step<Event> step;
    if (!takeByte(n, m_ctx.count, step))
        return step;
    const int count = m_ctx.count.contador;
    const quint8 dato = m_ctx.count.dato;

    if (count == 1) {
        step.writeByte(ReadAnswer);
        return step;
    }
    if (count == 2) {
        step.writeByte(ExchangeStart);
        return step;
    }
    if (count > LastByte) {
        step.flush = true;
        step.trace(QStringLiteral("error en contador"));
        step.close = true;
        return step;
    }

    if (count <= 6) {
        serie(count - 2, step);
    } else if (count <= 106) {
        // Field ends: 36, 71, 86, 101, 106.
        const int field = count <= 36 ? 0 : count <= 71 ? 1 : count <= 86 ? 2 : count <= 101 ? 3 : 4;
        const QChar character = cp1252ToChar(dato);
        m_ctx.texts[std::size_t(field)] += character;
        m_ctx.rawTexts[std::size_t(field)] += char(dato);
        step.events.push_back(TextByte{ConfigField(field), character});
    } else if (count == 107) {
        interval(step);
    } else {
        const int index = count - 108;
        const bool inRange = clockByte(index, step);
        if (index == 2 && inRange)
            formTime(step);
        if (index == 5 && inRange)
            formDate(step);
    }

    step.writeByte(dato);
    if (count == LastByte) {
        m_ctx.count.contador = 0;
        m_ctx.finished = true;
        step.close = true;
        step.events.push_back(Finished{configurationText(m_ctx.minutos, m_ctx.serie, m_ctx.texts)});
    }
    return step;
}

void ReadExchange::serie(int k, Step<Event> &step)
{
    const quint8 dato = m_ctx.count.dato;
    const char high = char('0' + (dato >> 4));
    const char low = char('0' + (dato & 0x0F));
    m_ctx.digits[2 * k - 2] = high;
    m_ctx.digits[2 * k - 1] = low;
    step.events.push_back(SerialPair{k, high, low});
    if (k != 4)
        return;

    SerialRead read;
    read.digits = m_ctx.digits;
    m_ctx.serie = QStringLiteral("Nro  : ") + QString::fromLatin1(read.digits);
    read.text = m_ctx.serie;
    for (int i = 0; i < 4; ++i)
        read.bytes[std::size_t(i)] =
            quint8(((read.digits.at(2 * i) - '0') << 4) | (read.digits.at(2 * i + 1) - '0'));
    // A digit above "9" is no number.
    qint64 value = 0;
    bool decimal = true;
    for (char c : std::as_const(read.digits)) {
        if (c < '0' || c > '9') {
            decimal = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (decimal)
        read.Nserie = float(value);
    step.events.push_back(read);
}

void ReadExchange::interval(Step<Event> &step)
{
    const quint8 dato = m_ctx.count.dato;
    m_ctx.intervalCode = dato;
    const int option = intervalOption(dato);
    if (option > 0)
        m_ctx.minutos = QString::fromLatin1(IntervalMinutes[option - 1]);
    step.events.push_back(IntervalRead{dato, option});
}

bool ReadExchange::clockByte(int index, Step<Event> &step)
{
    const quint8 dato = m_ctx.count.dato;
    m_ctx.reloj[std::size_t(index)] = QString::number(dato);
    if (dato <= ClockBounds[index]) {
        m_ctx.reloj[std::size_t(index)] = bcdDigits(dato);
        return true;
    }
    step.trace(index < 3 ? QStringLiteral("hora mal") : QStringLiteral("fecha mal"));
    return false;
}

void ReadExchange::formTime(Step<Event> &step)
{
    bool okH = false, okM = false, okS = false;
    const int h = m_ctx.reloj[0].toInt(&okH), m = m_ctx.reloj[1].toInt(&okM), s = m_ctx.reloj[2].toInt(&okS);
    if (!okH || !okM || !okS)
        return;
    // Larger values carry: 96 minutes are one hour and 36, 36 hours run into the next day.
    const double time = timeValue(h, m, s);
    m_ctx.time = time;
    step.events.push_back(TimeRead{timeText(timeOfDay(time)), time});
}

void ReadExchange::formDate(Step<Event> &step)
{
    bool okD = false, okM = false, okY = false;
    const int d = m_ctx.reloj[3].toInt(&okD), m = m_ctx.reloj[4].toInt(&okM), y = m_ctx.reloj[5].toInt(&okY);
    if (!okD || !okM || !okY)
        return;
    // Carries like a calendar: day 32 of January is the first of February, month 13 the January after.
    m_ctx.date = QDate(2000 + y, 1, 1).addMonths(m - 1).addDays(d - 1);
    step.events.push_back(DateRead{m_ctx.date});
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
