// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <variant>

// The configuration record's text fields, in the order the logger sends them.
enum class ConfigField
{
    Usuario,
    Ubicacion,
    Latitud,
    Longitud,
    Altitud,
};

// The widths of user, location, latitude, longitude and altitude in the configuration record.
constexpr int kConfigTextWidths[5] = {30, 35, 15, 15, 5};

// The sampling-interval code of Option i (1..6): 0x01, 0x05, 0x10, 0x15, 0x30, 0x60.
quint8 intervalCode(int option);
// The option (1..6) of an interval code; 0 for a code the logger should not hold.
int intervalOption(quint8 code);

// What the read collected so far.
struct ReadContext
{
    ByteCount count;
    // The serial number's digit characters, "0" plus each nibble as the logger sent it (":" for 10, ...);
    // each byte fills its two places, as they stand after the bytes read so far.
    QByteArray digits = QByteArray(8, '\0');
    QString serie; // "Nro  : " and the digits, empty until the serial number was read
    std::array<QString, 5> texts;
    // The same texts as the bytes the logger sent (Windows-1252).
    std::array<QByteArray, 5> rawTexts;
    quint8 intervalCode = 0;
    // The interval as decimal text; it keeps an earlier read's value for a code that is not known.
    QString minutos;
    // The six clock bytes as read: two-digit text when in range, the plain value otherwise.
    std::array<QString, 6> reloj;
    // The logger's clock as a time value (in days, may hold more than one) once its three bytes were in
    // range.
    std::optional<double> time;
    QDate date;
    bool finished = false;
};

// "Importar Configuracion": the configuration read on channel 2. The logger answers 0x55 with its echo, the
// system answers 0x60, the logger sends the 111 bytes of the record (4 serial, 30 + 35 + 15 + 15 + 5 text,
// interval, 6 clock), each echoed back; the 113th byte ends the read.
class ReadExchange
{
public:
    static constexpr int LastByte = 113;

    // Serial-number byte k (1..4) gave digit characters 2k - 1 and 2k.
    struct SerialPair
    {
        int k = 0;
        char high = 0;
        char low = 0;
    };
    // The four serial-number bytes were read.
    struct SerialRead
    {
        QByteArray digits; // eight characters, "0" plus each nibble
        QString text;      // "Nro  : " and the digits
        std::array<quint8, 4> bytes{};
        // The digits read as a decimal number; missing when one of them is above "9".
        std::optional<float> Nserie;
    };
    // One more character of a text field.
    struct TextByte
    {
        ConfigField field;
        QChar character;
    };
    // The interval byte; option 0 when the code is not one of the six.
    struct IntervalRead
    {
        quint8 code = 0;
        int option = 0;
    };
    // The logger's time of day as "HH:mm:ss", and its time value (larger values carried: 36 hours run into
    // the next day). It becomes the clock of the window only when the clock field takes the text.
    struct TimeRead
    {
        QString text;
        double value = 0;
    };
    struct DateRead
    {
        QDate date;
    };
    // The 113th byte was answered: channel closed, textoconf composed.
    struct Finished
    {
        QString textoconf;
    };
    using Event = std::variant<SerialPair, SerialRead, TextByte, IntervalRead, TimeRead, DateRead, Finished>;

    // A read starts afresh; minutos is the interval text an earlier read left, kept for an unknown code.
    explicit ReadExchange(const QString &minutos = QString());
    static Opening opening();

    Step<Event> receive(const Notification &n);
    const ReadContext &context() const { return m_ctx; }
    // The counter as another exchange on the shared state may have pushed it.
    void setCount(const ByteCount &count) { m_ctx.count = count; }

private:
    void serie(int k, Step<Event> &step);
    void interval(Step<Event> &step);
    bool clockByte(int index, Step<Event> &step);
    void formTime(Step<Event> &step);
    void formDate(Step<Event> &step);

    ReadContext m_ctx;
};

// The configuration text of the CSV header: interval, serial, user, location, latitude and longitude lines
// (left out when minutos holds no number), then the altitude line and three line ends.
QString configurationText(const QString &minutos, const QString &serie, const std::array<QString, 5> &texts);
