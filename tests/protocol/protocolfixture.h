// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The exchanges over a fake line without any window: six channels on one port, a manual clock, and a
// scripted logger whose answers arrive in fragments chosen by the test.

#include "fakeserial.h"
#include "link/serialchannel.h"
#include "manualclock.h"
#include "protocol/line.h"
#include "protocol/mainstate.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// How the logger's answer to one byte reaches the program.
enum class Delivery
{
    OneAtATime, // one notification per byte
    AllAtOnce,  // the whole answer in one notification
    Split,      // two notifications, the answer cut in its middle
};

// A manual clock under which the logger's queued fragments keep arriving during the program's waits: each
// round of a wait that finds a fragment to send lets only a millisecond pass.
class FeedingClock : public ManualClock
{
public:
    std::function<bool()> feed; // sends one queued fragment; false when none was queued

    void processEventsFor(int ms) override
    {
        QCoreApplication::processEvents();
        advance(feed && feed() ? 1 : ms);
    }
};

struct ProtocolLine
{
    static constexpr int Port = 3;

    FakeSerialBus bus;
    FeedingClock clock;
    std::vector<std::unique_ptr<SerialChannel>> channels;
    Line line;
    MainState st;
    FakeLine *logger = nullptr;
    Delivery delivery = Delivery::OneAtATime;
    // The logger's answer to each byte the program writes (the wake byte included); empty for none.
    std::function<QByteArray(quint8)> answer;
    // Fragments not sent yet: each goes out after the program has handled the one before.
    QList<QByteArray> outbox;

    ProtocolLine()
    {
        for (int n = 1; n <= 6; ++n) {
            channels.push_back(std::make_unique<SerialChannel>(n, bus, bus));
            line.channels[n - 1] = channels.back().get();
        }
        line.clock = &clock;
        clock.feed = [this] { return sendNext(); };
        logger = bus.addLine(Port);
        logger->onByte = [this](quint8 byte) {
            if (answer)
                respond(answer(byte));
        };
        st.numpuerto = Port;
        st.memo = kMemo;
        for (int n = 1; n <= 6; ++n) {
            channel(n).setPort(Port);
            channel(n).configure(n == 6 ? 31 : n == 1 ? 21 : 1);
        }
    }

    SerialChannel &channel(int n) { return *channels.at(n - 1); }

    // The first fragment is on the line at once (a reply wait sees it); the others wait for pump().
    void respond(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        QList<QByteArray> parts;
        switch (delivery) {
        case Delivery::OneAtATime:
            for (char c : bytes)
                parts.append(QByteArray(1, c));
            break;
        case Delivery::AllAtOnce:
            parts.append(bytes);
            break;
        case Delivery::Split:
            if (bytes.size() < 2) {
                parts.append(bytes);
            } else {
                parts.append(bytes.left(bytes.size() / 2));
                parts.append(bytes.mid(bytes.size() / 2));
            }
            break;
        }
        if (outbox.isEmpty())
            logger->send(parts.takeFirst());
        outbox += parts;
    }

    bool sendNext()
    {
        if (outbox.isEmpty())
            return false;
        logger->send(outbox.takeFirst());
        return true;
    }

    // Lets the program handle every notification until the logger has nothing more to say.
    void pump()
    {
        for (int guard = 0; guard < 1000000; ++guard) {
            QCoreApplication::processEvents();
            if (!sendNext() && logger->pendingToProgram().isEmpty())
                break;
        }
        QCoreApplication::processEvents();
    }
};

// Records the events of a unit's listener as text, in order.
struct EventLog
{
    QStringList events;
    void add(const QString &event) { events.append(event); }
    QStringList traces() const
    {
        QStringList lines;
        for (const QString &e : events)
            if (e.startsWith(QStringLiteral("trace:")))
                lines.append(e.mid(6));
        return lines;
    }
};
