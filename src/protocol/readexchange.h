// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QDate>
#include <QString>

#include <array>

// The configuration record's text fields, in the order the logger sends them.
enum class ConfigField
{
    Usuario,
    Ubicacion,
    Latitud,
    Longitud,
    Altitud,
};

// The sampling-interval code of Option i (1..6): 0x01, 0x05, 0x10, 0x15, 0x30, 0x60.
quint8 intervalCode(int option);

class ReadListener : public ExchangeListener
{
public:
    // The four serial-number bytes were read; text is "Nro  : " and the eight digits.
    virtual void serialRead(const QString &text) { Q_UNUSED(text) }
    // One more character of a text field.
    virtual void textByte(ConfigField field, QChar character)
    {
        Q_UNUSED(field)
        Q_UNUSED(character)
    }
    // The interval byte is the code of Option option (1..6); an unknown code reports nothing.
    virtual void intervalRead(int option) { Q_UNUSED(option) }
    // The logger's time of day as "HH:mm:ss"; returns whether the display took it, which makes it the clock.
    virtual bool timeRead(const QString &text)
    {
        Q_UNUSED(text)
        return true;
    }
    virtual void dateRead(const QDate &date) { Q_UNUSED(date) }
    // The 113th byte was answered: channel closed, textoconf composed.
    virtual void finished() {}
};

// What the read collected so far; cleared when the read starts.
struct ReadContext
{
    QString serie; // "Nro  : " and the digits, empty until the serial number was read
    std::array<QString, 5> texts;
    // The six clock bytes as read: two-digit text when in range, the plain value otherwise.
    std::array<QString, 6> reloj;
    QDate date;
};

// "Importar Configuracion": the configuration read on channel 2. The logger answers 0x55 with its echo, the
// system answers 0x60, the logger sends the 111 bytes of the record (4 serial, 30 + 35 + 15 + 15 + 5 text,
// interval, 6 clock), each echoed back; the 113th byte ends the read. Writes Nserie, ser1..ser8, CONF_MUE,
// minutos, hora and textoconf.
class ReadExchange : public Exchange
{
public:
    static constexpr int LastByte = 113;

    ReadExchange(const Line &line, MainState &st);
    void setListener(ReadListener *listener) { m_listener = listener; }

    // Clears conectado, wakes the logger, opens channel 2 and sends 0x55; returns whether the logger answered
    // within 1 second.
    bool start();
    // Channel 2's receive handler.
    void receive();
    const ReadContext &context() const { return m_ctx; }

private:
    void serie(int k);
    void interval();
    bool clockByte(int index);
    void formTime();
    void formDate();
    void endOfExchange();

    ReadListener *m_listener = nullptr;
    ReadContext m_ctx;
};

// The configuration text of the CSV header: interval, serial, user, location, latitude and longitude lines
// (left out when minutos holds no number), then the altitude line and three line ends.
QString configurationText(const QString &minutos, const QString &serie, const std::array<QString, 5> &texts);
