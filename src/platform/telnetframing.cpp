// SPDX-License-Identifier: GPL-3.0-or-later
#include "telnetframing.h"

namespace {

constexpr char kCr = '\r';
constexpr char kNul = '\0';

QByteArray command(quint8 verb, quint8 option)
{
    QByteArray bytes;
    bytes.append(char(TelnetFraming::Iac));
    bytes.append(char(verb));
    bytes.append(char(option));
    return bytes;
}

} // namespace

bool TelnetFraming::acceptsLocal(quint8 option)
{
    return option == Binary || option == SuppressGoAhead || option == ComPort;
}

bool TelnetFraming::acceptsRemote(quint8 option)
{
    return option == Binary || option == SuppressGoAhead;
}

QByteArray TelnetFraming::start()
{
    QByteArray bytes;
    for (const quint8 option : {ComPort, Binary, SuppressGoAhead}) {
        if (m_local[option] == State::No) {
            m_local[option] = State::WantYes;
            bytes += command(Will, option);
        }
    }
    for (const quint8 option : {Binary, SuppressGoAhead}) {
        if (m_remote[option] == State::No) {
            m_remote[option] = State::WantYes;
            bytes += command(Do, option);
        }
    }
    return bytes;
}

void TelnetFraming::negotiate(quint8 verb, quint8 option, QByteArray &reply)
{
    const bool enable = verb == Do || verb == Will;
    const bool ours = verb == Do || verb == Dont;
    State &state = ours ? m_local[option] : m_remote[option];
    const bool accepted = ours ? acceptsLocal(option) : acceptsRemote(option);
    const quint8 agree = ours ? Will : Do;
    const quint8 decline = ours ? Wont : Dont;
    switch (state) {
    case State::Yes:
        if (!enable) {
            state = State::No;
            reply += command(decline, option);
        }
        break;
    case State::WantYes:
        state = enable ? State::Yes : State::Refused;
        break;
    case State::No:
    case State::Refused:
        // A refusal is final for what the program asked; a later offer of the peer's is answered as any.
        if (!enable)
            break;
        if (accepted) {
            state = State::Yes;
            reply += command(agree, option);
        } else {
            reply += command(decline, option);
        }
        break;
    }
}

TelnetFraming::Received TelnetFraming::receive(QByteArrayView bytes)
{
    Received out;
    for (const char c : bytes) {
        const auto byte = quint8(c);
        switch (m_parse) {
        case Parse::Data:
            if (byte == Iac) {
                m_afterCr = false;
                m_parse = Parse::Iac;
                break;
            }
            if (m_afterCr && c == kNul) {
                m_afterCr = false;
                break;
            }
            m_afterCr = c == kCr && m_remote[Binary] != State::Yes;
            out.data.append(c);
            break;
        case Parse::Iac:
            m_parse = Parse::Data;
            if (byte == Iac) {
                out.data.append(c);
            } else if (byte >= Will) {
                m_verb = byte;
                m_parse = Parse::Option;
            } else if (byte == Sb) {
                m_parse = Parse::SbOption;
            }
            // Every other command (NOP, data mark, break, go ahead...) carries nothing for the line.
            break;
        case Parse::Option:
            negotiate(m_verb, byte, out.reply);
            m_parse = Parse::Data;
            break;
        case Parse::SbOption:
            m_sub = Subnegotiation{byte, {}};
            m_subTooLong = false;
            m_parse = Parse::SbData;
            break;
        case Parse::SbData:
            if (byte == Iac) {
                m_parse = Parse::SbIac;
            } else if (m_sub.parameters.size() < MaxSubnegotiation) {
                m_sub.parameters.append(c);
            } else {
                m_subTooLong = true;
            }
            break;
        case Parse::SbIac:
            if (byte == Iac) {
                if (m_sub.parameters.size() < MaxSubnegotiation)
                    m_sub.parameters.append(c);
                else
                    m_subTooLong = true;
                m_parse = Parse::SbData;
                break;
            }
            if (byte == Se) {
                if (!m_subTooLong)
                    out.subnegotiations.append(m_sub);
                m_parse = Parse::Data;
                break;
            }
            // IAC and anything but IAC or SE inside a subnegotiation breaks it off; the command counts.
            m_parse = Parse::Iac;
            if (byte >= Will) {
                m_verb = byte;
                m_parse = Parse::Option;
            } else if (byte == Sb) {
                m_parse = Parse::SbOption;
            } else {
                m_parse = Parse::Data;
            }
            break;
        }
    }
    return out;
}

QByteArray TelnetFraming::encodeData(QByteArrayView data) const
{
    const bool binary = m_local[Binary] == State::Yes;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == Iac)
            out.append(c);
        else if (c == kCr && !binary)
            out.append(kNul);
    }
    return out;
}

QByteArray TelnetFraming::encodeSubnegotiation(quint8 option, QByteArrayView parameters)
{
    QByteArray out;
    out.append(char(Iac));
    out.append(char(Sb));
    out.append(char(option));
    for (const char c : parameters) {
        out.append(c);
        if (quint8(c) == Iac)
            out.append(c);
    }
    out.append(char(Iac));
    out.append(char(Se));
    return out;
}
