// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

// Windows-1252, the code page of every text the logger sends and every file the program writes.
// 0x00..0x7F is ASCII and 0xA0..0xFF is Latin-1; only 0x80..0x9F needs a table. The five positions the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value,
// so every byte survives a round trip.

QChar cp1252ToChar(quint8 byte);
QString cp1252ToString(QByteArrayView bytes);

// '?' for a character the code page cannot hold.
quint8 charToCp1252(QChar ch);

// Exactly one byte per character: a character outside the BMP (a surrogate pair) becomes ONE '?', and so does
// a lone surrogate. The configuration write counts its payload in characters and relies on this.
QByteArray stringToCp1252(QStringView text);
