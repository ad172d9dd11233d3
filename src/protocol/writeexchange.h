// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QByteArray>
#include <QDate>

#include <array>

// The 107 bytes of a configuration write: the five padded texts (100 bytes), the interval code, the time of
// `hora` and the date of `fecha`, each as three BCD bytes (hours, minutes, seconds; day, month, two-digit
// year).
struct Trama
{
    QByteArray bytes;
    // The three BCD bytes of the time group: what the write leaves in ser1..ser3.
    std::array<quint8, 3> timeGroup{};
};
Trama composeTrama(const QByteArray &texts, quint8 intervalCode, const QDate &fecha, double hora);

// The five texts as the write sends them: each in Windows-1252, padded with blanks to its width and cut to
// it, 100 bytes in all. A character the code page cannot hold is one "?".
QByteArray configurationTexts(const std::array<QString, 5> &texts);

// "Enviar configuracion": the configuration write on channel 5. The logger answers 0x55 with its echo, the
// system answers 0x96, then every byte of the logger is answered with the next byte of trama; the 108th
// byte ends the write.
class WriteExchange
{
public:
    static constexpr int LastByte = 108;

    // A byte of the logger was answered with the next byte of trama (the last one closes the channel), or a
    // surplus byte came (reported before its trace line, after which the channel is closed).
    struct Answered
    {
    };
    using Event = Answered;

    // trama must hold its 107 bytes.
    explicit WriteExchange(QByteArray trama);
    // The reply wait does not clear conectado: a driver that needs a fresh answer clears it.
    static Opening opening();

    Step<Event> receive(const Notification &n);
    const ByteCount &count() const { return m_count; }
    // The counter as another exchange on the shared state may have pushed it.
    void setCount(const ByteCount &count) { m_count = count; }
    const QByteArray &trama() const { return m_trama; }
    // The bytes to send from here on, composed again (the clock, after the wake step).
    void setTrama(QByteArray trama) { m_trama = std::move(trama); }

private:
    QByteArray m_trama;
    ByteCount m_count;
};
