// SPDX-License-Identifier: GPL-3.0-or-later
#include "stationserial.h"

namespace {

bool allDecimal(const QString &serial)
{
    if (serial.size() != kSerialLength)
        return false;
    for (QChar c : serial) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> serialFromReadDigits(QByteArrayView digits)
{
    if (digits.size() != kSerialLength)
        return std::nullopt;
    QString serial;
    for (char c : digits) {
        const int nibble = c - '0';
        if (nibble < 0 || nibble > 15)
            return std::nullopt;
        serial += QLatin1Char("0123456789ABCDEF"[nibble]);
    }
    return serial;
}

std::optional<QString> parseSerialText(const QString &text)
{
    if (text.size() != kSerialLength)
        return std::nullopt;
    const QString upper = text.toUpper();
    for (QChar c : upper) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return std::nullopt;
    }
    return upper;
}

bool isEvaporationSerial(const QString &serial)
{
    if (!allDecimal(serial))
        return false;
    const int value = serial.toInt();
    return value >= 2080000 && value < 2080100;
}

float decoderSerial(const QString &serial)
{
    return allDecimal(serial) ? float(serial.toInt()) : 0.0f;
}
