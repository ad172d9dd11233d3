// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialnumber.h"

namespace {

constexpr qint64 kFirstEvaporation = 2080000;
constexpr qint64 kLastEvaporation = 2080099;

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

} // namespace

SerialNumber SerialNumber::fromBytes(const std::array<quint8, 4> &bytes)
{
    SerialNumber s;
    s.m_bytes = bytes;
    s.m_valid = true;
    return s;
}

std::optional<SerialNumber> SerialNumber::fromText(QStringView text)
{
    if (text.size() != 8)
        return std::nullopt;
    std::array<quint8, 4> bytes{};
    for (int i = 0; i < 8; ++i) {
        const int nibble = hexValue(text.at(i));
        if (nibble < 0)
            return std::nullopt;
        bytes[std::size_t(i / 2)] |= quint8(i % 2 == 0 ? nibble << 4 : nibble);
    }
    return fromBytes(bytes);
}

QString SerialNumber::text() const
{
    if (!m_valid)
        return QString();
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(8);
    for (quint8 byte : m_bytes) {
        out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 0x0F]);
    }
    return out;
}

std::optional<qint64> SerialNumber::decimalValue() const
{
    if (!m_valid)
        return std::nullopt;
    qint64 value = 0;
    for (quint8 byte : m_bytes) {
        for (int nibble : {byte >> 4, byte & 0x0F}) {
            if (nibble > 9)
                return std::nullopt;
            value = value * 10 + nibble;
        }
    }
    return value;
}

bool SerialNumber::isEvaporationModel() const
{
    const std::optional<qint64> value = decimalValue();
    return value && *value >= kFirstEvaporation && *value <= kLastEvaporation;
}

float SerialNumber::decoderValue() const
{
    return float(decimalValue().value_or(0));
}
