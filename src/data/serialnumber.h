// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The logger's serial number: the eight BCD nibbles of the configuration record, most significant first. It
// is a station's key in the archive and in file and folder names, so it is always kept as its eight
// characters, never as a number: a nibble above 9 (which the logger may report) is the hexadecimal digit
// A..F.
class SerialNumber
{
public:
    SerialNumber() = default;
    // The four bytes as the configuration read receives them.
    static SerialNumber fromBytes(const std::array<quint8, 4> &bytes);
    // Eight characters 0-9, A-F (either case); nullopt otherwise.
    static std::optional<SerialNumber> fromText(QStringView text);

    bool isValid() const { return m_valid; }
    // "02080057", "0208005A"; empty when not valid.
    QString text() const;
    const std::array<quint8, 4> &bytes() const { return m_bytes; }
    // The eight digits read as a decimal number, when every nibble is a decimal digit.
    std::optional<qint64> decimalValue() const;
    // Loggers of serial numbers 02080000 to 02080099 also measure evaporation.
    bool isEvaporationModel() const;
    // The number the record decoder chooses the model by: the decimal value, or 0 (an ordinary logger) when
    // the serial number is not decimal.
    float decoderValue() const;

    bool operator==(const SerialNumber &) const = default;

private:
    std::array<quint8, 4> m_bytes{};
    bool m_valid = false;
};
