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
    // With the session on its own thread, the tick comes this often while a request runs: the progress goes
    // on being drawn while the session waits for a silent logger.
    static constexpr int kTickMs = 100;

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
    // onBlock(n) after each of the 4096 blocks; onOpen right before channel 4 opens, after the wake step.
    std::optional<SessionFailure> download(DownloadResult &result, const std::function<void(int)> &onBlock,
                                           const std::function<void()> &onOpen = {});
    // Live frames (Windows-1252 text) until framesAtMost of them came (0: no such limit), onFrame returns
    // false, or a stop is requested. The frame that reaches framesAtMost ends the exchange with no further
    // request; the frame already asked for when onFrame says no more still comes, unshown, and ends it.
    std::optional<SessionFailure> live(int framesAtMost,
                                       const std::function<bool(const QByteArray &)> &onFrame);
    // The save step; onWritten gets the names both files were written under, onArchived the archive's counts
    // once the merge is done.
    std::optional<SessionFailure> save(const SaveRequest &request,
                                       const std::function<void(const QString &, const QString &)> &onWritten,
                                       const std::function<void(const MergeCounts &)> &onArchived);
    // Runs while a call waits for the session, a few times a second (to redraw a progress line).
    void setTick(std::function<void()> tick);

    // The device path of the session's port (what --port gave, or where the logger answered).
    QString portName() const;
    bool givenPort() const { return m_givenPort != nullptr; }
    // The signal that asked to stop, 0 when none did.
    int stopSignal() const { return m_stopSignal; }
    LoggerSession &session() { return *m_session; }

private:
    // Posts the request and waits until one of its ends is reported; a stop the session does not end in time
    // ends it as stopped in `operation`.
    std::optional<SessionFailure>
    run(Operation operation, const std::function<void(LoggerSession &)> &request,
        const std::function<void(QObject *, const std::function<void()> &)> &onEnd);

    CliEnvironment &m_env;
    std::function<void()> m_tick;
    // On the command's own thread the session waits on the command's clock: its rounds run the tick.
    std::unique_ptr<Clock> m_tickingClock;
    std::unique_ptr<PortTable> m_givenPort;
    std::unique_ptr<SessionThread> m_thread;
    std::unique_ptr<LoggerSession> m_own;
    LoggerSession *m_session = nullptr;
    DiscoveryResult m_discovery;
    int m_stopSignal = 0;
    QMetaObject::Connection m_stopConnection;
};
