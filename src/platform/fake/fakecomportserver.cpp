// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakecomportserver.h"

namespace {

constexpr char kIac = char(0xFF);
constexpr quint8 kSe = 240;
constexpr quint8 kSb = 250;
constexpr quint8 kWill = 251;
constexpr quint8 kDont = 254;
constexpr quint8 kComPort = 44;

enum State
{
    Data,
    Command,
    Option,
    SbData,
    SbIac,
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

} // namespace

FakeComPortServer::FakeComPortServer(FakeServer &server, Settings settings) : m_settings(settings)
{
    // ser2net's greeting: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT.
    server.greeting =
        bytes({0xFF, 0xFB, 3, 0xFF, 0xFD, 3, 0xFF, 0xFB, 1, 0xFF, 0xFE, 1, 0xFF, 0xFD, 0, 0xFF, 0xFB, 0});
    if (settings != Settings::RefuseOption)
        server.greeting += bytes({0xFF, 0xFD, kComPort});
    server.onReceive = [this](FakePeer &peer, const QByteArray &received) { receive(peer, received); };
}

QByteArray FakeComPortServer::escaped(const QByteArray &data)
{
    QByteArray out;
    for (const char c : data) {
        out.append(c);
        if (c == kIac)
            out.append(c);
    }
    return out;
}

void FakeComPortServer::sendSerial(FakePeer &peer, const QByteArray &data)
{
    peer.send(escaped(data));
}

void FakeComPortServer::receive(FakePeer &peer, const QByteArray &received)
{
    Parser &parser = m_parsers[&peer];
    for (const char c : received) {
        const auto byte = quint8(c);
        switch (parser.state) {
        case Data:
            if (c == kIac) {
                parser.state = Command;
            } else {
                serial.append(c);
                if (m_answered < 5)
                    ++serialBeforeSettings;
                if (onSerial)
                    onSerial(peer, byte);
            }
            break;
        case Command:
            if (c == kIac) {
                parser.state = Data;
                serial.append(c);
                if (m_answered < 5)
                    ++serialBeforeSettings;
                if (onSerial)
                    onSerial(peer, byte);
            } else if (byte == kSb) {
                parser.sub.clear();
                parser.state = SbData;
            } else if (byte >= kWill) {
                parser.state = Option;
                parser.sub = QByteArray(1, c);
            } else {
                parser.state = Data;
            }
            break;
        case Option:
            parser.state = Data;
            if (quint8(parser.sub.at(0)) == kWill && byte == kComPort && m_settings == Settings::RefuseOption)
                peer.send(bytes({0xFF, kDont, kComPort}));
            break;
        case SbData:
            if (c == kIac)
                parser.state = SbIac;
            else
                parser.sub.append(c);
            break;
        case SbIac:
            if (c == kIac) {
                parser.sub.append(c);
                parser.state = SbData;
            } else {
                parser.state = Data;
                if (byte == kSe)
                    subnegotiation(peer, parser.sub);
            }
            break;
        }
    }
}

void FakeComPortServer::subnegotiation(FakePeer &peer, const QByteArray &sub)
{
    if (sub.size() < 2 || quint8(sub.at(0)) != kComPort)
        return;
    const QByteArray parameters = sub.mid(1);
    requests.append(parameters);
    const auto command = quint8(parameters.at(0));
    if (m_settings == Settings::Unanswered || m_settings == Settings::RefuseOption)
        return;
    // A pseudo-terminal behind the server has no DTR or RTS: those requests go unanswered.
    if (command == 5 && parameters.size() == 2 && (parameters.at(1) == 9 || parameters.at(1) == 12))
        return;
    QByteArray answer = parameters;
    answer[0] = char(command + 100);
    if (command == 1 && m_settings == Settings::OtherSpeed)
        answer = bytes({101, 0x00, 0x00, 0x25, 0x80});
    if (command >= 1 && command <= 5)
        ++m_answered;
    peer.send(QByteArray(1, kIac) + char(kSb) + char(kComPort) + escaped(answer) + QByteArray(1, kIac) +
              char(kSe));
}
