// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// A station is named by its logger's serial number: the eight characters the logger reports, each BCD nibble
// as one hexadecimal digit, upper case ("02080057"; a nibble above 9 gives "A" to "F": "0208005A"). It is
// always this text, never a number, so that leading zeros and every nibble survive.

constexpr int kSerialLength = 8;

// The serial from the eight characters a configuration read leaves, "0" plus each nibble ("0208005:" for the
// nibbles 0 2 0 8 0 0 5 A). nullopt unless there are eight of them, each "0" to "?": a read that has not
// happened, or bytes that other exchanges left there.
std::optional<QString> serialFromReadDigits(QByteArrayView digits);

// A serial as a person types it: exactly eight hexadecimal digits, lower case taken as upper case.
std::optional<QString> parseSerialText(const QString &text);

// Loggers whose serial is all decimal digits from 02080000 up to, not including, 02080100 also measure
// evaporation.
bool isEvaporationSerial(const QString &serial);

// The number the record decoder takes for this station: the serial's value when it is all decimal, else 0.
// The decoder uses it only to tell the evaporation model apart.
float decoderSerial(const QString &serial);
