// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "environment.h"
#include "session/loggersession.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SessionThread;

// telelog-cli's hold on one logger session for the length of a command: each call hands the session one
// request and waits, on the command's own events, for its result or its failure. A stop request (SIGINT,
// SIGTERM) is passed on to the session, which ends what it is doing at its next step; when it cannot (an
// archive server that no longer answers), the call gives up after a short grace and the command ends all
// the same. The exchanges use the command line's silence limit: 5 seconds without a byte, once the logger has
// answered, end them.
class SessionClient
{
public:
    static constexpr int SilenceLimitMs = 5000;
    // How long a stop request may take before the command ends without the session.
    static constexpr int StopGraceMs = 1500;

    // port: the path given with --port; empty for the host's ports 1 to 12, probed in order.
    SessionClient(CliEnvironment &env, const QString &port);
    ~SessionClient();
    SessionClient(const SessionClient &) = delete;
    SessionClient &operator=(const SessionClient &) = delete;

    // Finds the logger as the window's discovery does: on the --port path, or on the host's ports in order,
    // the first that answers winning.
    std::optional<SessionFailure> connect();
    const DiscoveryResult &discovery() const { return m_discovery; }
    std::optional<SessionFailure> readConfiguration(Configuration &configuration);
    // onBlock(n) after each of the 4096 blocks.
    std::optional<SessionFailure> download(DownloadResult &result, const std::function<void(int)> &onBlock);
    // Live frames until count of them came (0: until stopped).
    std::optional<SessionFailure> live(int count, const std::function<void(const LiveFrame &)> &onFrame);
    // The save step; onWritten runs once both files are written, onArchived gets the archive's counts once
    // the merge is done.
    std::optional<SessionFailure> save(const SaveRequest &request, const std::function<void()> &onWritten,
                                       const std::function<void(const MergeCounts &)> &onArchived);

    // The device path of the session's port (what --port gave, or where the logger answered).
    QString portName() const;
    bool givenPort() const { return m_givenPort != nullptr; }
    // The signal that asked to stop, 0 when none did.
    int stopSignal() const { return m_stopSignal; }
    LoggerSession &session() { return *m_session; }

private:
    // Posts the request and waits until one of its ends is reported.
    std::optional<SessionFailure>
    run(const std::function<void(LoggerSession &)> &request,
        const std::function<void(QObject *, const std::function<void()> &)> &onEnd);

    CliEnvironment &m_env;
    std::unique_ptr<PortTable> m_givenPort;
    std::unique_ptr<SessionThread> m_thread;
    std::unique_ptr<LoggerSession> m_own;
    LoggerSession *m_session = nullptr;
    DiscoveryResult m_discovery;
    int m_stopSignal = 0;
    QMetaObject::Connection m_stopConnection;
};
