// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loggersession.h"

#include <QThread>

// A logger session on a thread of its own, so that neither the logger's waits nor the archive's ever hold
// the thread that made it (the window's). Requests reach it through LoggerSession::post(); its signals reach
// the window's objects queued, on their own thread.
class SessionThread
{
public:
    explicit SessionThread(const LoggerSession::Seams &seams);
    // Ends the thread once the request under way is over; the session's channels are closed there.
    ~SessionThread();
    SessionThread(const SessionThread &) = delete;
    SessionThread &operator=(const SessionThread &) = delete;

    LoggerSession &session() { return *m_session; }

private:
    QThread m_thread;
    LoggerSession *m_session = nullptr;
};
