// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionthread.h"

SessionThread::SessionThread(const LoggerSession::Seams &seams)
{
    m_session = new LoggerSession(seams);
    // Qt refuses to move an object that has a parent, so the session gets none.
    m_session->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_session, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("logger-session"));
    m_thread.start();
}

SessionThread::~SessionThread()
{
    // Asked before quit(), which takes effect only once the running request returns.
    m_session->requestStop(LoggerSession::kOwnerEnds);
    m_thread.quit();
    m_thread.wait();
}
