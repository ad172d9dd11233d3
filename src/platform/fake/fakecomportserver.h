// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fakenetwork.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <map>

// An rfc2217:// serial device server on the fake network. It is written apart from the program's own telnet
// framing, so that each checks the other: it greets as ser2net does, answers the program's options and line
// settings as told, and hands the serial bytes to a logger script.
class FakeComPortServer
{
public:
    enum class Settings
    {
        // Every setting answered with the value asked for.
        Confirm,
        // The COM-PORT-OPTION itself refused.
        RefuseOption,
        // The speed answered as 9600 baud.
        OtherSpeed,
        // The settings never answered.
        Unanswered,
    };

    explicit FakeComPortServer(FakeServer &server, Settings settings = Settings::Confirm);

    // The logger: called for every serial byte the program sends, in order.
    std::function<void(FakePeer &, quint8)> onSerial;
    // Sends serial bytes to the program, each 0xFF doubled.
    static void sendSerial(FakePeer &peer, const QByteArray &bytes);
    static QByteArray escaped(const QByteArray &bytes);

    // The serial bytes received, all connections together, and the parameters of every COM-PORT-OPTION
    // subnegotiation the program sent.
    QByteArray serial;
    QList<QByteArray> requests;
    // Serial bytes that came before the five settings had been answered.
    int serialBeforeSettings = 0;

private:
    struct Parser
    {
        int state = 0;
        QByteArray sub;
    };

    void receive(FakePeer &peer, const QByteArray &bytes);
    void subnegotiation(FakePeer &peer, const QByteArray &sub);

    Settings m_settings;
    std::map<FakePeer *, Parser> m_parsers;
    int m_answered = 0;
};
