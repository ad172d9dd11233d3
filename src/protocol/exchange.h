// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "line.h"
#include "mainstate.h"

#include <QString>

#include <functional>

class SerialChannel;

// How an exchange begins: the wake step, the channel opened, the command byte sent and the reply wait, which
// ends as soon as the channel's receive handler sets conectado.
struct ExchangeOpening
{
    int channel = 0;
    quint8 command = 0x55;
    int replySeconds = 1;
    // The probe byte on channel 1 and the 2-second settle first.
    bool wake = true;
    // Cleared before the wait; otherwise a conectado already set ends the wait at once.
    bool clearsConectado = false;
    // False: the channel stays on the port it was last given.
    bool setsPort = true;
    bool flushesAfterOpen = false;
    // Above 0: the receive threshold set before the open.
    qint16 threshold = 0;
    // Run right before the channel is opened (the download shows its progress window there).
    std::function<void()> beforeOpen;
};

// Runs the opening; returns whether the logger answered within the reply wait. The channel is left as it is
// either way: a driver closes it when the logger stayed silent. Every channel that an unfinished exchange
// left open (a read or a write the logger gave up half-way, a live request never answered) is closed first,
// so that no exchange outlives the start of the next and the host never refuses the program its own port.
bool openExchange(const Line &line, MainState &st, const ExchangeOpening &opening);

// What every exchange reports besides its own events.
class ExchangeListener
{
public:
    virtual ~ExchangeListener() = default;
    // A debugging fact (a surplus byte, a counter out of range): the diagnostic trace.
    virtual void trace(const QString &text) { Q_UNUSED(text) }
};

// One byte-driven exchange on one channel. A driver connects the channel's receive handler to receive() of
// its unit; the unit answers the logger and reports to its listener. A unit never times out a reply that
// stops half-way: msSinceLastNotification() lets a driver apply its own limit.
class Exchange
{
public:
    Exchange(const Line &line, MainState &st, int channel);
    virtual ~Exchange() = default;
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    SerialChannel &channel() const;
    // True while the exchange's channel is open, i.e. until the unit ends the exchange or gives up.
    bool isRunning() const;
    // Milliseconds on the monotonic clock since the unit last took a received-bytes notification, or since
    // the exchange started when none came yet; -1 before the first start.
    qint64 msSinceLastNotification() const;

protected:
    bool open(const ExchangeOpening &opening);
    // Marks the notification in hand; false for line events, which the exchanges pass over.
    bool takeReceived();
    // takeReceived, then the logger counts as answering: its oldest byte goes into dato and contador counts
    // it.
    bool takeByte();
    void trace(ExchangeListener *listener, const QString &text) const;

    const Line &m_line;
    MainState &m_st;
    const int m_channel;

private:
    qint64 m_lastMs = -1;
};
