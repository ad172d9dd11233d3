// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The serial line of an rfc2217:// port, set through telnet's COM-PORT-OPTION (RFC 2217): what the program
// asks of the server, whether its answers confirm it, and the line conditions it notifies. Pure: it builds
// and reads the parameters of the option's subnegotiations.
class ComPortControl
{
public:
    // Commands from the program; the server answers each with the same code plus 100.
    enum Command : quint8
    {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
    };
    static constexpr quint8 ServerOffset = 100;

    static constexpr quint32 BaudRate = 19200;
    static constexpr quint8 DataBits = 8;
    static constexpr quint8 NoParity = 1;
    static constexpr quint8 OneStopBit = 1;
    static constexpr quint8 NoFlowControl = 1;
    static constexpr quint8 DtrOff = 9;
    static constexpr quint8 RtsOff = 12;

    // The parameters of each request, in order: 19200 baud, 8 data bits, no parity, one stop bit and no flow
    // control, which the server must confirm; then DTR and RTS off, as on a serial device, which a server
    // may leave unanswered (a pseudo-terminal behind it has no such lines).
    static QList<QByteArray> requests();

    // Takes the parameters of one subnegotiation the server sent.
    void take(QByteArrayView parameters);

    // Every one of the five settings answered with the value asked for.
    bool confirmed() const;
    // The first setting the server answered with another value, as a text: "velocidad 9600 baudios en lugar
    // de 19200".
    std::optional<QString> refusal() const { return m_refusal; }
    // The settings not answered yet, by name ("velocidad", "bits de datos", ...).
    QStringList unanswered() const;
    // The line conditions the server notified since the last call, as SerialDevice line-event codes.
    QList<int> takeLineEvents();

private:
    enum Setting
    {
        Speed,
        Size,
        Parity,
        Stop,
        Flow,
        SettingCount,
    };

    void answer(Setting setting, bool asked, const QString &differs);

    bool m_answered[SettingCount] = {};
    std::optional<QString> m_refusal;
    QList<int> m_events;
    std::optional<bool> m_ring;
};
