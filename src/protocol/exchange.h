// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The exchanges with the logger as units without input or output of their own: a unit is fed what one
// notification of its channel brings and returns what the channel is to do next and what happened. The
// driver (the logger session) owns the channels, the waits and the timing.

// How an exchange begins; the driver carries it out in this order: every channel an unfinished exchange left
// open closed, the wake step, the threshold, the port, the channel opened, the command byte sent, and the
// reply wait, which ends as soon as the logger answers.
struct Opening
{
    int channel = 0;
    quint8 command = 0x55;
    int replySeconds = 1;
    // The probe byte on channel 1 and the 2-second settle first.
    bool wake = true;
    // The reply wait waits for a fresh answer; otherwise an answer already counted ends it at once.
    bool clearsConectado = false;
    // False: the channel stays on the port it was last given.
    bool setsPort = true;
    bool flushesAfterOpen = false;
    // Above 0: the receive threshold set before the open.
    qint16 threshold = 0;
};

// One notification of the exchange's channel: bytes received, with every byte that waits in the channel's
// input queue, or a condition of the line (its code).
struct Notification
{
    static constexpr int ReceiveEvent = 2;
    int event = ReceiveEvent;
    QByteArrayView waiting;

    bool isReceive() const { return event == ReceiveEvent; }
};

// What a unit asks of its channel after a notification. The driver applies it in this order: the bytes taken
// from the front of the input, the bytes written, the receive threshold, the rest of the input dropped, the
// channel closed.
struct ChannelStep
{
    qsizetype take = 0;
    QByteArray write;
    qint16 threshold = 0; // above 0: the new receive threshold
    bool flush = false;
    bool close = false;
    // The logger counts as answering: a byte of it was taken.
    bool answered = false;
};

// The counters of a byte-counted exchange: bytes received so far and the last of them.
struct ByteCount
{
    qint32 contador = 0;
    quint8 dato = 0;
};

// A unit's answer to one notification: the channel step and the events, in the order they happened. Trace
// texts (a surplus byte, a counter out of range) come between them: each after the events before it.
template <typename Event> struct Step : ChannelStep
{
    std::vector<Event> events;
    // Each trace text with the number of events that came before it.
    std::vector<std::pair<std::size_t, QString>> traces;

    // Once the step closes the channel, nothing more goes out.
    void writeByte(quint8 byte)
    {
        if (!close)
            write.append(char(byte));
    }
    void trace(const QString &text) { traces.emplace_back(events.size(), text); }
    QStringList traceTexts() const
    {
        QStringList texts;
        for (const auto &[at, text] : traces)
            texts.append(text);
        return texts;
    }
};

// Hands the step's traces and events over in the order they happened.
template <typename Event, typename OnTrace, typename OnEvent>
void forEachInOrder(const Step<Event> &step, OnTrace onTrace, OnEvent onEvent)
{
    std::size_t next = 0;
    for (std::size_t i = 0; i <= step.events.size(); ++i) {
        while (next < step.traces.size() && step.traces[next].first <= i)
            onTrace(step.traces[next++].second);
        if (i < step.events.size())
            onEvent(step.events[i]);
    }
}

// Takes the oldest waiting byte of a received-bytes notification as the logger's answer: the logger counts as
// answering, dato holds the byte and contador counts it. False for a line event, which the byte-counted
// exchanges pass over.
template <typename Event> bool takeByte(const Notification &n, ByteCount &count, Step<Event> &step)
{
    if (!n.isReceive() || n.waiting.isEmpty())
        return false;
    step.take = 1;
    step.answered = true;
    count.dato = quint8(n.waiting.at(0));
    count.contador += 1;
    return true;
}
