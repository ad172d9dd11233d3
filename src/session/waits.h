// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>

class Clock;
class SerialChannel;

// The ways the logger session lets time pass while it waits for the logger. They run on the session's own
// thread, never on the window's: a wait there holds back only the session's own events.

// Holds everything of the session back for the given time: no channel notification is handled.
void settleWait(Clock &clock, int seconds);

// Lets the session handle its events (channel notifications, requests) until the condition holds or the time
// is up, whichever comes first. Measured on the monotonic clock, so it never lasts longer than its limit,
// midnight included. The condition is tested after each round of events, so a condition that already holds
// ends the wait right after the pending events have been handled once.
void replyWait(Clock &clock, int seconds, const std::function<bool()> &condition);

// Whether a reply wait is under way somewhere (a discovery scan waits in them too).
bool replyWaitRunning();

// Wakes the logger before an exchange: the probe byte on channel 1, a settle wait of 2 seconds, channel 1
// closed. The logger's answer is dropped unread with the close. When channel 1 cannot be opened nothing is
// sent and no wait is made: the operation's own open fails the same way and reports it.
void wakeStep(SerialChannel &channel1, short port, Clock &clock);

// Lets the session handle events while an exchange runs on by itself, until done() holds or quietMs()
// (milliseconds since the logger last sent a byte) reaches quietLimitMs: the logger fell silent half-way.
// Returns whether done() held. done() is tested before each round of events.
bool exchangeWait(Clock &clock, const std::function<bool()> &done, const std::function<qint64()> &quietMs,
                  int quietLimitMs);
