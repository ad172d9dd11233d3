// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>

// The telnet side of an rfc2217:// port (RFC 854, RFC 855): the serial bytes travel as telnet data, every
// 0xFF doubled, among commands, option negotiations and subnegotiations. Pure: the connection feeds what it
// receives in whatever pieces it arrives, sends back the answers, and hands on the data.
//
// Options are negotiated without loops (RFC 1143): an option is answered only when the answer changes its
// state. The program does BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION on its side and lets the server do
// BINARY and SUPPRESS-GO-AHEAD; ECHO is refused, since an echo of the program's bytes would be taken for the
// logger's.
class TelnetFraming
{
public:
    static constexpr quint8 Se = 240;
    static constexpr quint8 Sb = 250;
    static constexpr quint8 Will = 251;
    static constexpr quint8 Wont = 252;
    static constexpr quint8 Do = 253;
    static constexpr quint8 Dont = 254;
    static constexpr quint8 Iac = 255;

    static constexpr quint8 Binary = 0;
    static constexpr quint8 Echo = 1;
    static constexpr quint8 SuppressGoAhead = 3;
    static constexpr quint8 ComPort = 44;

    // A subnegotiation longer than this is dropped whole: no server sends one.
    static constexpr qsizetype MaxSubnegotiation = 1024;

    enum class State
    {
        No,
        Yes,
        // Asked for, not answered yet.
        WantYes,
        // Asked for and refused.
        Refused,
    };

    struct Subnegotiation
    {
        quint8 option = 0;
        // Without IAC SB option and IAC SE; a doubled 0xFF stands for one.
        QByteArray parameters;
    };

    struct Received
    {
        // The serial bytes, in order.
        QByteArray data;
        // What to send back at once: the answers to the peer's negotiation.
        QByteArray reply;
        QList<Subnegotiation> subnegotiations;
    };

    // The program's offers, sent right after connecting: WILL COM-PORT-OPTION, and BINARY and
    // SUPPRESS-GO-AHEAD in both directions.
    QByteArray start();
    Received receive(QByteArrayView bytes);

    // Serial bytes to send: 0xFF doubled; while the program's side is not binary, CR is followed by NUL.
    QByteArray encodeData(QByteArrayView data) const;
    static QByteArray encodeSubnegotiation(quint8 option, QByteArrayView parameters);

    // Whether the program does the option on its side (it said WILL), and whether the server does it on its
    // (it said WILL).
    State local(quint8 option) const { return m_local[option]; }
    State remote(quint8 option) const { return m_remote[option]; }

private:
    enum class Parse
    {
        Data,
        Iac,
        Option,
        SbOption,
        SbData,
        SbIac,
    };

    void negotiate(quint8 verb, quint8 option, QByteArray &reply);
    static bool acceptsLocal(quint8 option);
    static bool acceptsRemote(quint8 option);

    std::array<State, 256> m_local{};
    std::array<State, 256> m_remote{};
    Parse m_parse = Parse::Data;
    quint8 m_verb = 0;
    // A CR from a server that is not binary: a NUL right after it is padding.
    bool m_afterCr = false;
    Subnegotiation m_sub;
    bool m_subTooLong = false;
};
