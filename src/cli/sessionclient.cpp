// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionclient.h"

#include "platform/stoprequests.h"
#include "session/sessionthread.h"
#include "tickingclock.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// --port: the one path stands for port 1.
class GivenPort : public PortTable
{
public:
    explicit GivenPort(QString path) : path(std::move(path)) {}
    // connect() asks for port 1 alone when --port was given; any other number has no path here.
    QString devicePath(int n) const override { return n == 1 ? path : QString(); }

private:
    QString path;
};

} // namespace

// Builds the session in one of two ways. With env.sessionThread it runs on a SessionThread and
// uses the command's clock as it is; otherwise it runs on this thread and gets a clock that also
// calls the tick. The clock and port table handed over are raw pointers to members, declared
// before the session's owners so that they are destroyed after them.
SessionClient::SessionClient(CliEnvironment &env, const QString &port)
    : m_env(env), m_givenPort(port.isEmpty() ? nullptr : std::make_unique<GivenPort>(port))
{
    Clock *clock = env.clock;
    if (!env.sessionThread) {
        // m_tick is looked up at each call, not copied, so setTick() may come after construction
        // or replace an earlier tick.
        m_tickingClock = std::make_unique<TickingClock>(*env.clock, [this] {
            if (m_tick)
                m_tick();
        });
        clock = m_tickingClock.get();
    }
    const LoggerSession::Seams seams{env.serial, m_givenPort ? m_givenPort.get() : env.ports, clock,
                                     env.files};
    if (env.sessionThread) {
        m_thread = std::make_unique<SessionThread>(seams);
        m_session = &m_thread->session();
    } else {
        m_own = std::make_unique<LoggerSession>(seams);
        m_session = m_own.get();
    }
    if (env.stop) {
        // The connection is kept because the lambda captures this, which is no QObject: Qt would
        // not drop it by itself when the client goes, so the destructor does.
        m_stopConnection =
            QObject::connect(env.stop, &StopRequests::requested, m_env.stop, [this](int number) {
                // The first signal is the one remembered and reported; later ones are still passed
                // on to the session.
                if (m_stopSignal == 0)
                    m_stopSignal = number;
                m_session->requestStop(number);
            });
    }
}

SessionClient::~SessionClient()
{
    QObject::disconnect(m_stopConnection);
    // A session that did not end its request after a stop (an archive server that stopped answering) is left
    // to the end of the process.
    if (m_env.abandonedThread && m_thread)
        (void)m_thread.release();
}

// Set it before the call it is meant for: with a session thread, run() decides at its start
// whether a ticker is needed.
void SessionClient::setTick(std::function<void()> tick)
{
    m_tick = std::move(tick);
}

QString SessionClient::portName() const
{
    return m_session->portName();
}

// The common path of all requests: connect the ends, post the request, wait in a local event loop.
// onEnd connects the signals that mean success and calls finish from them; a failure or the grace
// timer ends the wait otherwise. An empty result means success.
std::optional<SessionFailure>
SessionClient::run(Operation operation, const std::function<void(LoggerSession &)> &request,
                   const std::function<void(QObject *, const std::function<void()> &)> &onEnd)
{
    QEventLoop loop;
    // Context of the connections made for this request. Its destruction on return cuts them, which
    // matters because their lambdas refer to locals of this call and of the caller; a late signal
    // then finds nobody.
    QObject scope;
    bool over = false;
    std::optional<SessionFailure> failure;
    const std::function<void()> finish = [&] {
        over = true;
        loop.quit();
    };
    // Connected before the request is posted, so that an end reported at once is not missed.
    onEnd(&scope, finish);
    QObject::connect(m_session, &LoggerSession::failed, &scope, [&](const SessionFailure &f) {
        // The first failure is the one returned, should more than one be reported.
        if (!failure)
            failure = f;
        finish();
    });
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, &scope, [&] {
        SessionFailure f;
        f.kind = SessionFailure::Kind::Stopped;
        f.operation = operation;
        f.signal = m_stopSignal;
        failure = f;
        // Tells the destructor to let go of the session's thread instead of destroying it, which
        // would mean dealing with a session that did not answer the stop.
        m_env.abandonedThread = true;
        finish();
    });
    // Each further signal restarts the timer: a second one after 1000 ms puts the end at 2500 ms
    // from the first.
    if (m_env.stop)
        QObject::connect(m_env.stop, &StopRequests::requested, &scope,
                         [&grace] { grace.start(StopGraceMs); });
    // A stop that came between two calls is not signalled again, so its grace starts here.
    if (m_stopSignal != 0)
        grace.start(StopGraceMs);
    QTimer ticker;
    // Without a thread the ticking clock already does this from the session's own waits.
    if (m_thread && m_tick) {
        QObject::connect(&ticker, &QTimer::timeout, &scope, [this] { m_tick(); });
        ticker.start(kTickMs);
    }
    m_session->post(request);
    // The request may end inside post(). The quit() made then has no effect on a loop not yet
    // running, and exec() would wait for an end already past.
    if (!over)
        loop.exec();
    return failure;
}

// Two outcomes need telling apart: the discovery itself failing, returned as it came, and a
// discovery that ended without a logger, which is port 0 or less in the result and is turned into
// a failure here from its probes.
std::optional<SessionFailure> SessionClient::connect()
{
    DiscoveryRequest request;
    // GivenPort answers to number 1 alone; the host's table is searched with its empty entries
    // skipped.
    if (m_givenPort)
        request.ports = {1};
    else
        request.skipEmpty = true;
    bool found = false;
    const std::optional<SessionFailure> failure = run(
        Operation::Discovery, [request](LoggerSession &s) { s.discover(request); },
        [this, &found](QObject *scope, const std::function<void()> &finish) {
            QObject::connect(m_session, &LoggerSession::discoveryFinished, scope,
                             [this, &found, finish](const DiscoveryResult &result) {
                                 m_discovery = result;
                                 found = true;
                                 finish();
                             });
        });
    if (failure)
        return failure;
    if (m_discovery.port > 0)
        return std::nullopt;

    SessionFailure f;
    f.operation = Operation::Discovery;
    if (m_givenPort) {
        // value(0) gives a default probe when the list is empty, where at(0) would be out of
        // range.
        const PortProbe probe = m_discovery.probes.value(0);
        f.port = m_givenPort->devicePath(1);
        // A port that opened but stayed silent points to the logger or its cable; one that did not
        // open points to the host, whose reason goes along.
        f.kind = probe.opened ? SessionFailure::Kind::NoAnswer : SessionFailure::Kind::PortUnusable;
        f.hostReason = probe.reason;
        if (probe.opened)
            f.detail = f.port + QStringLiteral(" dentro del tiempo de espera de respuesta");
        return f;
    }
    if (m_discovery.probes.isEmpty()) {
        f.kind = SessionFailure::Kind::NoPorts;
        return f;
    }
    // Every port tried, and the host's reason for each one that could not be used at all.
    QStringList tried;
    // For two ports of which B did not open, the detail reads "A, B; no se puede abrir B: reason":
    // B is in both lists.
    QStringList unusable;
    for (const PortProbe &probe : m_discovery.probes) {
        tried.append(probe.path);
        // The transport's own sentence names the port and says what to do.
        if (!probe.opened)
            unusable.append(probe.reason.contains(probe.path)
                                ? probe.reason
                                : QStringLiteral("no se puede abrir %1: %2").arg(probe.path, probe.reason));
    }
    f.kind = SessionFailure::Kind::NoAnswer;
    f.detail = tried.join(QStringLiteral(", "));
    if (!unusable.isEmpty())
        f.detail += QStringLiteral("; ") + unusable.join(QStringLiteral("; "));
    return f;
}

// configuration is assigned on success alone; after a failure it still holds what the caller put
// there. The request is captured by copy, so the posted function needs nothing from this frame.
std::optional<SessionFailure> SessionClient::readConfiguration(Configuration &configuration)
{
    ReadRequest request;
    request.silenceLimitMs = SilenceLimitMs;
    return run(
        Operation::Read, [request](LoggerSession &s) { s.readConfiguration(request); },
        [this, &configuration](QObject *scope, const std::function<void()> &finish) {
            QObject::connect(m_session, &LoggerSession::configurationRead, scope,
                             [&configuration, finish](const Configuration &c) {
                                 configuration = c;
                                 finish();
                             });
        });
}

// The callbacks run on the command's thread during the wait, and either may be empty. result is
// filled once, at the end, so after a failure the blocks reported through onBlock are not in it.
std::optional<SessionFailure> SessionClient::download(DownloadResult &result,
                                                      const std::function<void(int)> &onBlock,
                                                      const std::function<void()> &onOpen)
{
    DownloadRequest request;
    request.silenceLimitMs = SilenceLimitMs;
    return run(
        Operation::Download, [request](LoggerSession &s) { s.download(request); },
        [this, &result, &onBlock, &onOpen](QObject *scope, const std::function<void()> &finish) {
            QObject::connect(m_session, &LoggerSession::opening, scope, [&onOpen](Operation operation) {
                // The signal names the operation being opened; others than the download are passed
                // over.
                if (operation == Operation::Download && onOpen)
                    onOpen();
            });
            QObject::connect(m_session, &LoggerSession::downloadEvent, scope,
                             [&onBlock](const DownloadExchange::Event &e) {
                                 // Exchange events are a variant; the ones that do not store a
                                 // block are ignored here.
                                 if (const auto *block = std::get_if<DownloadExchange::BlockStored>(&e);
                                     block && onBlock)
                                     onBlock(block->row);
                             });
            QObject::connect(m_session, &LoggerSession::downloaded, scope,
                             [&result, finish](const DownloadResult &r) {
                                 result = r;
                                 finish();
                             });
        });
}

std::optional<SessionFailure> SessionClient::live(int framesAtMost,
                                                  const std::function<bool(const QByteArray &)> &onFrame)
{
    LiveRequest request;
    request.count = framesAtMost;
    request.silenceLimitMs = SilenceLimitMs;
    // Declared here and not inside the connecting function, which returns before the first frame
    // comes.
    bool enough = false;
    return run(
        Operation::Live, [request](LoggerSession &s) { s.startLive(request); },
        [this, &onFrame, &enough](QObject *scope, const std::function<void()> &finish) {
            QObject::connect(m_session, &LoggerSession::liveFrame, scope,
                             [this, &onFrame, &enough](const LiveFrame &f) {
                                 if (enough || !onFrame || onFrame(f.text))
                                     return;
                                 enough = true;
                                 // Asks for the end but does not finish: liveStopped does that, so
                                 // the wait lasts until the exchange has closed. With enough set,
                                 // a frame that still arrives neither reaches onFrame nor posts a
                                 // second stop.
                                 m_session->post([](LoggerSession &s) { s.stopLive(); });
                             });
            QObject::connect(m_session, &LoggerSession::liveStopped, scope, [finish] { finish(); });
        });
}

std::optional<SessionFailure>
SessionClient::save(const SaveRequest &request,
                    const std::function<void(const QString &, const QString &)> &onWritten,
                    const std::function<void(const MergeCounts &)> &onArchived)
{
    // A copy, to impose the command line's silence limit over whatever the caller's request holds.
    SaveRequest r = request;
    r.silenceLimitMs = SilenceLimitMs;
    return run(
        Operation::Save, [r](LoggerSession &s) { s.save(r); },
        [this, &onWritten, &onArchived](QObject *scope, const std::function<void()> &finish) {
            // Neither this signal nor archived ends the wait; saved does. A failure can therefore
            // still be returned after onWritten has run.
            QObject::connect(m_session, &LoggerSession::filesWritten, scope,
                             [&onWritten](const QString &rgt, const QString &csv) {
                                 if (onWritten)
                                     onWritten(rgt, csv);
                             });
            QObject::connect(m_session, &LoggerSession::archived, scope, [&onArchived](const MergeCounts &c) {
                if (onArchived)
                    onArchived(c);
            });
            QObject::connect(m_session, &LoggerSession::saved, scope, [finish] { finish(); });
        });
}
