// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An rfc2217 server of the test's own on loopback, for the answers ser2net never gives: it runs on a thread
// of its own, so that it answers while the test waits for the program.

#include <QThread>

#include <atomic>
#include <memory>

class TelnetStubServer;

class TelnetStub
{
public:
    enum class Answer
    {
        // Refuses the COM-PORT-OPTION.
        RefuseOption,
        // Takes the option, answers the speed with 9600 baud.
        OtherSpeed,
        // Takes the option, never answers the settings.
        Silent,
    };

    explicit TelnetStub(Answer answer);
    ~TelnetStub();
    TelnetStub(const TelnetStub &) = delete;
    TelnetStub &operator=(const TelnetStub &) = delete;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }
    // Connections taken so far.
    int connections() const { return m_connections; }

private:
    friend class TelnetStubServer;
    QThread m_thread;
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
};
