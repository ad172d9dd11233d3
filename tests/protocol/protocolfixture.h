// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A protocol unit under test with no channel, no serial line and no timer: the harness plays the channel
// (its input queue, its receive threshold, its notifications) and, when a test gives one, the logger at the
// other end, whose answers reach the unit in fragments chosen by the test.

#include "protocol/exchange.h"
#include "protocol/probeexchange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// How one answer of the logger reaches the unit.
enum class Delivery
{
    OneAtATime, // one arrival per byte
    AllAtOnce,  // the whole answer in one arrival
    Split,      // two arrivals, the answer cut in its middle
};

inline QList<QByteArray> fragments(const QByteArray &bytes, Delivery delivery)
{
    QList<QByteArray> parts;
    if (bytes.isEmpty())
        return parts;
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
    return parts;
}

// The receive threshold of the exchange's channel once it is open: the one the probe left on the channel,
// unless the opening sets its own.
inline qint16 openingThreshold(const Opening &opening)
{
    return opening.threshold > 0 ? opening.threshold : ProbeExchange::threshold(opening.channel);
}

// One channel of the logger's port, as the unit's driver sees it: bytes that arrive wait in the input queue;
// while at least the threshold of them wait the unit is notified, again and again as long as each step took
// or dropped something; each step is applied in the driver's order (bytes taken from the front, bytes
// written, threshold, input dropped, channel closed). A closed channel receives nothing and notifies nothing.
template <typename Unit> class ChannelHarness
{
public:
    using Event = typename Unit::Event;

    ChannelHarness(Unit &unit, qint16 threshold) : m_unit(unit), m_threshold(threshold) {}

    // The logger's answer to each byte the program writes; empty for none.
    std::function<QByteArray(quint8)> logger;
    Delivery delivery = Delivery::OneAtATime;
    // Non-zero: this line condition is reported before each fragment arrives.
    int lineEventBefore = 0;
    // Runs after each step was applied, as the operator's click between two notifications.
    std::function<void(const Step<Event> &)> afterStep;

    // The program writes bytes on the line (the command byte of an opening, or the unit's step): the logger
    // hears them and queues its answers.
    void transmit(const QByteArray &bytes)
    {
        m_written += bytes;
        if (!logger)
            return;
        for (char c : bytes)
            m_outbox += fragments(logger(quint8(c)), delivery);
    }
    void transmit(quint8 byte) { transmit(QByteArray(1, char(byte))); }

    // Lets every fragment the logger queued arrive, each after the unit handled the one before, until the
    // logger has nothing more to say.
    void run()
    {
        while (!m_outbox.isEmpty()) {
            const QByteArray fragment = m_outbox.takeFirst();
            if (lineEventBefore != 0)
                lineEvent(lineEventBefore);
            arrive(fragment);
        }
    }

    // Bytes reach the channel's input queue.
    void arrive(const QByteArray &bytes)
    {
        if (!m_open)
            return;
        m_input += bytes;
        while (m_open && m_threshold > 0 && m_input.size() >= m_threshold) {
            ++m_receives;
            if (!notify(Notification::ReceiveEvent))
                break;
        }
    }

    // The line reports a condition (its code): the unit is told whatever waits.
    void lineEvent(int code)
    {
        if (m_open)
            notify(code);
    }

    bool isOpen() const { return m_open; }
    qint16 threshold() const { return m_threshold; }
    const QByteArray &input() const { return m_input; }
    // Every byte the program wrote on the line, the command byte included.
    const QByteArray &written() const { return m_written; }
    const std::vector<Event> &events() const { return m_events; }
    const QStringList &traces() const { return m_traces; }
    // The unit's answer to each notification, in order, with the notification's event code.
    struct Handled
    {
        int event = 0;
        Step<Event> step;
    };
    const std::vector<Handled> &handled() const { return m_handled; }
    // The steps of the received-bytes notifications alone.
    std::vector<Step<Event>> receiveSteps() const
    {
        std::vector<Step<Event>> steps;
        for (const Handled &h : m_handled)
            if (h.event == Notification::ReceiveEvent)
                steps.push_back(h.step);
        return steps;
    }
    // Received-bytes notifications so far.
    int receives() const { return m_receives; }
    int flushes() const { return m_flushes; }
    // Some step said that the logger answered.
    bool answered() const { return m_answered; }

private:
    // Returns whether the step took or dropped a byte.
    bool notify(int event)
    {
        const Step<Event> step = m_unit.receive(Notification{event, m_input});
        bool consumed = false;
        const qsizetype take = qMin(step.take, m_input.size());
        if (take > 0) {
            m_input.remove(0, take);
            consumed = true;
        }
        if (!step.write.isEmpty())
            transmit(step.write);
        if (step.threshold > 0)
            m_threshold = step.threshold;
        if (step.flush) {
            m_input.clear();
            ++m_flushes;
            consumed = true;
        }
        if (step.close) {
            m_open = false;
            m_input.clear();
        }
        for (const auto &[at, text] : step.traces)
            m_traces.append(text);
        m_events.insert(m_events.end(), step.events.begin(), step.events.end());
        m_answered = m_answered || step.answered;
        m_handled.push_back({event, step});
        if (afterStep)
            afterStep(step);
        return consumed;
    }

    Unit &m_unit;
    qint16 m_threshold;
    bool m_open = true;
    QByteArray m_input;
    QByteArray m_written;
    QList<QByteArray> m_outbox;
    std::vector<Event> m_events;
    QStringList m_traces;
    std::vector<Handled> m_handled;
    int m_receives = 0;
    int m_flushes = 0;
    bool m_answered = false;
};

// A received-bytes notification with these bytes waiting, for a unit fed directly; it views the bytes, so it
// is used within the expression that holds them.
inline Notification received(const QByteArray &waiting)
{
    return Notification{Notification::ReceiveEvent, waiting};
}
