// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggersession.h"

#include "archive/archiving.h"
#include "data/numberformat.h"
#include "data/records.h"
#include "link/serialchannel.h"
#include "outputfiles.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serialdevice.h"
#include "waits.h"

#include <QFileInfo>
#include <QMetaObject>

#include <cstring>

namespace {

// Runs the logger's exchanges over six channels and reports their results as signals, then saves,
// archives and checks what was read. A request method creates its exchange object, open sends the
// command and waits for the first answer, and runToEnd waits for the end. Meanwhile onReceive
// passes each channel's notifications to the matching exchange object and apply carries the
// resulting step out on the channel. The waits and the notifications meet in shared members:
// m_conectado tells that the logger answered, m_failures that a failure was reported,
// m_lastNotificationMs when the last data came.
constexpr const char *kTextKeys[5] = {"usuario", "ubicacion", "latitud", "longitud", "altitud"};

// The offset a clock just set may show: the logger keeps whole seconds.
constexpr qint64 kSetClockTolerance = 2;

// The PC's clock as a plain reading, without a time zone, as the logger's clock is kept.
QDateTime plainNow(const Clock &clock)
{
    return QDateTime(clock.today(), clock.timeOfDay(), Qt::UTC);
}

} // namespace

// Compares the configuration read back with the one written and returns the first difference as
// text, or nothing when the clock was set properly. The serial number comes first, because another
// logger on the port would make the remaining comparisons meaningless.
std::optional<QString> setClockDifference(const Configuration &before, const Configuration &after)
{
    if (after.digits != before.digits)
        return QStringLiteral("número de serie %1 en lugar de %2")
            .arg(QString::fromLatin1(after.digits), QString::fromLatin1(before.digits));
    for (int i = 0; i < 5; ++i) {
        if (after.texts[std::size_t(i)] != before.texts[std::size_t(i)])
            return QStringLiteral("%1 «%2» en lugar de «%3»")
                .arg(QLatin1String(kTextKeys[i]), after.texts[std::size_t(i)], before.texts[std::size_t(i)]);
    }
    if (after.intervalCode != before.intervalCode)
        return QStringLiteral("código de intervalo 0x%1 en lugar de 0x%2")
            .arg(after.intervalCode, 2, 16, QLatin1Char('0'))
            .arg(before.intervalCode, 2, 16, QLatin1Char('0'));
    const std::optional<qint64> offset = after.offsetSeconds();
    if (!offset)
        return QStringLiteral("un reloj no válido");
    // The limit itself already counts as a difference: an offset of 1 second either way passes, 2
    // seconds do not.
    if (qAbs(*offset) >= kSetClockTolerance)
        return QStringLiteral("un reloj desviado %1 s respecto al del PC").arg(*offset);
    return std::nullopt;
}

LoggerSession::LoggerSession(const Seams &seams, QObject *parent) : QObject(parent), m_seams(seams)
{
    for (int n = 1; n <= 6; ++n) {
        auto *ch = new SerialChannel(n, *seams.devices, *seams.ports, this);
        ch->setTrace([this](const QString &text) { emit trace(text); });
        // The handler carries the channel's number, by which onReceive finds the exchange that the
        // notification belongs to.
        ch->setReceiveHandler([this, n] { onReceive(n); });
        m_line.channels[std::size_t(n - 1)] = ch;
    }
    m_line.clock = seams.clock;
}

LoggerSession::~LoggerSession()
{
    closeAll();
}

// Called on the session's own thread, fn runs at once, before post returns; from another thread it
// is queued and runs in the session's event loop. That keeps the session's plain members on one
// thread.
void LoggerSession::post(std::function<void(LoggerSession &)> fn)
{
    QMetaObject::invokeMethod(
        this, [this, fn = std::move(fn)] { fn(*this); }, Qt::AutoConnection);
}

SerialChannel &LoggerSession::channel(int n) const
{
    return m_line.channel(n);
}

QString LoggerSession::portName() const
{
    return m_seams.ports->devicePath(m_numpuerto);
}

void LoggerSession::requestStop(int signal)
{
    int none = 0;
    // The exchange succeeds only while no signal is stored, so the first stop's signal is kept and
    // later ones do not replace it.
    m_stopSignal.compare_exchange_strong(none, signal);
    m_archiveStop->request();
    // A wait for the logger sleeps until an event comes: this one wakes it, so that it sees the stop now
    // rather than when its time is up.
    QMetaObject::invokeMethod(
        this, [] {}, Qt::QueuedConnection);
}

void LoggerSession::closeAll()
{
    for (SerialChannel *ch : m_line.channels)
        ch->close();
}

// Takes over what the request sets and leaves the rest as earlier exchanges left it: a port number
// of 0 keeps the current port, and a missing conectado keeps the current flag.
void LoggerSession::usePort(const ExchangeRequest &request)
{
    if (request.numpuerto > 0)
        m_numpuerto = request.numpuerto;
    if (request.conectado)
        m_conectado = *request.conectado;
}

// Sets the flag and tells the listeners. Places that assign m_conectado directly, such as apply
// and probe, change it without the signal.
void LoggerSession::setConectado(bool conectado)
{
    m_conectado = conectado;
    emit conectadoChanged(conectado);
}

SessionFailure LoggerSession::failure(SessionFailure::Kind kind, Operation operation) const
{
    SessionFailure f;
    f.kind = kind;
    f.operation = operation;
    f.port = portName();
    f.signal = stopSignal();
    return f;
}

// Failures are to be reported through here: runToEnd and setClock compare m_failures before and
// after to learn that one was reported in the meantime, even from within onReceive.
void LoggerSession::fail(const SessionFailure &f)
{
    ++m_failures;
    emit failed(f);
}

// Starts an exchange and returns whether the logger counts as connected. The exchange object must
// exist before the call, since onReceive drops notifications on channels 2 to 6 that have none,
// and the first bytes already come during the reply wait.
bool LoggerSession::open(const Opening &o, Operation operation, const std::function<void()> &afterWake)
{
    SerialChannel &ch = channel(o.channel);
    closeUnfinished(m_line.channels);
    if (o.clearsConectado)
        setConectado(false);
    if (o.wake)
        wakeStep(channel(1), m_numpuerto, *m_seams.clock);
    // Runs after the wake step and before the command goes out, so what it prepares is as fresh as
    // possible when the logger asks for it.
    if (afterWake)
        afterWake();
    emit opening(operation);
    if (o.threshold > 0)
        ch.setReceiveThreshold(o.threshold);
    if (o.setsPort)
        ch.setPort(m_numpuerto);
    // When the channel cannot be opened nothing is sent, nothing answers, and the wait ends as the no-answer
    // case; the channel's trace tells the host's reason.
    ch.open();
    if (o.flushesAfterOpen)
        ch.flushInput();
    ch.writeByte(o.command);
    // The silence is counted from the command on, so that runToEnd does not measure from a
    // notification of an earlier exchange.
    m_lastNotificationMs = m_seams.clock->monotonicMs();
    // The wait is over at once if m_conectado is still set from earlier and the opening did not
    // clear it; a caller that needs a fresh answer has to reset the flag first. A stop ends the
    // wait too, which is why the callers test stopped() before they look at the result.
    replyWait(*m_seams.clock, o.replySeconds, [this] { return m_conectado || stopped(); });
    return m_conectado;
}

void LoggerSession::noAnswer(Operation operation, int n)
{
    channel(n).close();
    fail(failure(SessionFailure::Kind::NoAnswer, operation));
}

// Carries out one step of an exchange on its channel. The order matters: bytes are written before
// the channel closes, because a last step can hold both, as the 108th byte of a configuration
// write does.
void LoggerSession::apply(SerialChannel &ch, const ChannelStep &step)
{
    ch.take(step.take);
    if (!step.write.isEmpty())
        ch.write(step.write);
    if (step.threshold > 0)
        ch.setReceiveThreshold(step.threshold);
    if (step.flush)
        ch.flushInput();
    if (step.close)
        ch.close();
    // No signal here; the cases in onReceive that want conectadoChanged call setConectado after
    // this.
    if (step.answered)
        m_conectado = true;
}

// Waits until the exchange is done, has failed, was stopped, lost its channel or stayed silent for
// too long, and reports the last three itself. done tells that the exchange reached its proper
// end, silence builds the failure for the time limit.
void LoggerSession::runToEnd(Operation operation, int n, int silenceLimitMs,
                             const std::function<bool()> &done,
                             const std::function<SessionFailure()> &silence)
{
    // Without a limit the exchange goes on by itself; its end comes as its own events.
    if (silenceLimitMs <= 0)
        return;
    // Taken before the wait, so that a failure reported by onReceive while waiting shows as a
    // changed count.
    const quint64 failuresBefore = m_failures;
    const auto over = [&] { return done() || m_failures != failuresBefore; };
    const bool ended = exchangeWait(
        *m_seams.clock, [&] { return over() || stopped() || !channel(n).isOpen(); },
        [this] { return m_seams.clock->monotonicMs() - m_lastNotificationMs; }, silenceLimitMs);
    // Asked again after the wait and before anything else: an exchange that finished, or already
    // reported its failure, must not be reported a second time as stopped or dropped.
    if (over())
        return;
    closeAll();
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, operation));
        return;
    }
    if (!ended) {
        SessionFailure f = silence();
        f.silenceMs = silenceLimitMs;
        fail(f);
        return;
    }
    // What is left is a channel that closed although the exchange neither finished nor failed.
    SessionFailure f = failure(SessionFailure::Kind::Dropped, operation);
    f.hostReason = channel(n).errorString();
    fail(f);
}

// ---- Discovery

bool LoggerSession::probe(qint16 port, PortProbe &outcome)
{
    // Only this port's answer counts.
    m_conectado = false;
    // A channel still open refuses a new port: whatever an unfinished exchange left open is closed first.
    closeUnfinished(m_line.channels);
    // The six channels share one port, so all of them get the new number, not only channel 1 that
    // sends the probe.
    for (int n = 6; n >= 1; --n)
        channel(n).setPort(port);
    for (int n = 6; n >= 1; --n)
        channel(n).configure(ProbeExchange::threshold(n));

    SerialChannel &ch1 = channel(1);
    if (ch1.open()) {
        outcome.opened = true;
        ch1.writeByte(ProbeExchange::Probe);
        // Two waits in a row: up to 1 second for a receive event on channel 1, then up to 2
        // seconds for onReceive to set m_conectado. A port that opens but stays silent thus takes
        // about 3 seconds.
        replyWait(*m_seams.clock, 1,
                  [this, &ch1] { return ch1.lastEvent() == SerialChannel::ReceiveEvent || stopped(); });
        replyWait(*m_seams.clock, 2, [this] { return m_conectado || stopped(); });
    } else {
        outcome.reason = ch1.errorString();
    }
    ch1.close();
    outcome.answered = m_conectado;
    return m_conectado;
}

// Probes the requested ports in their order and ends at the first that answers. A result with port
// 0 means that none did; a stop is reported as a failure only in that case, so a logger already
// found is still announced.
void LoggerSession::discover(const DiscoveryRequest &request)
{
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Discovery));
        return;
    }
    if (request.rescan) {
        for (const QString &text : m_seams.ports->rescan())
            emit trace(text);
    }
    DiscoveryResult result;
    for (int port : request.ports) {
        if (stopped())
            break;
        PortProbe outcome;
        outcome.port = port;
        outcome.path = m_seams.ports->devicePath(port);
        // A skipped port leaves no entry in the probes and no probed signal.
        if (request.skipEmpty && outcome.path.isEmpty())
            continue;
        const bool answered = probe(qint16(port), outcome);
        result.probes.append(outcome);
        emit probed(outcome);
        if (answered) {
            // The session's port changes only on an answer; after a search without success, the
            // earlier port stays in use.
            m_numpuerto = qint16(port);
            result.port = port;
            result.path = outcome.path;
            break;
        }
    }
    if (result.port == 0)
        channel(1).close();
    if (result.port == 0 && stopped()) {
        closeAll();
        fail(failure(SessionFailure::Kind::Stopped, Operation::Discovery));
        return;
    }
    emit discoveryFinished(result);
}

// ---- The exchanges' notifications

void LoggerSession::onReceive(int n)
{
    SerialChannel &ch = channel(n);
    // Event and waiting count are taken once, before the exchange sees them, because apply changes
    // the channel's buffer.
    const Notification note{ch.lastEvent(), ch.waiting()};
    // Only received data restarts the silence time; other events of the channel leave it running.
    if (note.isReceive())
        m_lastNotificationMs = m_seams.clock->monotonicMs();
    const auto traceText = [this](const QString &text) { emit trace(text); };

    // The cases follow one pattern: the exchange turns the notification into a step, apply carries
    // it out, and only then do the signals go out. The logger's answer is therefore not held up by
    // what the listeners do, and they find the channel in its new state.
    switch (n) {
    case 1: {
        const auto step = m_probe.receive(note);
        apply(ch, step);
        if (step.answered)
            setConectado(true);
        forEachInOrder(step, traceText, [](const ProbeExchange::Event &) {});
        break;
    }
    case 2: {
        // Data on this channel before the first read has no exchange to go to and is ignored.
        // Channels 3 to 6 do the same.
        if (!m_read)
            return;
        const auto step = m_read->receive(note);
        apply(ch, step);
        if (step.answered)
            emit counted(m_read->context().count.contador, m_read->context().count.dato);
        forEachInOrder(step, traceText, [this](const ReadExchange::Event &e) { emit readEvent(e); });
        if (!step.events.empty() && std::holds_alternative<ReadExchange::Finished>(step.events.back())) {
            // Kept for the next read, which starts with this text unless its request brings its
            // own.
            m_minutos = m_read->context().minutos;
            emit configurationRead(configuration(
                m_read->context(), std::get<ReadExchange::Finished>(step.events.back()).textoconf));
        } else if (step.close && m_read->context().count.contador > ReadExchange::LastByte) {
            // Closing at byte 113 is the proper end; a close with a higher count means that the
            // logger sent more than the record holds.
            SessionFailure f = failure(SessionFailure::Kind::Overrun, Operation::Read);
            f.byte = m_read->context().count.contador;
            fail(f);
        }
        break;
    }
    case 3: {
        if (!m_serial)
            return;
        const auto step = m_serial->receive(note);
        apply(ch, step);
        if (step.answered)
            emit counted(m_serial->count().contador, m_serial->count().dato);
        forEachInOrder(step, traceText, [this](const SerialExchange::Event &) { emit serialSent(); });
        // The proper end closes the channel together with a Sent event, so a close without events
        // is a surplus byte. The counter could not tell the two apart as in the other cases, since
        // the exchange sets it back to 0 at its end.
        if (step.close && step.events.empty()) {
            SessionFailure f = failure(SessionFailure::Kind::Overrun, Operation::Serial);
            f.byte = m_serial->count().contador;
            fail(f);
        }
        break;
    }
    case 4: {
        if (!m_download)
            return;
        const auto step = m_download->receive(note);
        apply(ch, step);
        if (step.answered)
            emit counted(m_download->count().contador, m_download->count().dato);
        // A surplus on the last block still ends in the whole download.
        const bool finishedNow =
            !step.events.empty() && std::holds_alternative<DownloadExchange::Finished>(step.events.back());
        // When the same step also finishes the download, a Failed event is still passed on to
        // listeners but not reported as a failure, as that would make runToEnd's caller see a
        // failed exchange.
        forEachInOrder(step, traceText, [this, finishedNow](const DownloadExchange::Event &e) {
            emit downloadEvent(e);
            if (const auto *f = std::get_if<DownloadExchange::Failed>(&e); f && !finishedNow)
                fail(downloadFailure(*f));
        });
        if (finishedNow) {
            DownloadResult result;
            result.image = m_download->image();
            result.blocks = m_download->rows();
            result.at = plainNow(*m_seams.clock);
            emit downloaded(result);
        }
        break;
    }
    case 5: {
        if (!m_write)
            return;
        const auto step = m_write->receive(note);
        apply(ch, step);
        if (step.answered)
            emit counted(m_write->count().contador, m_write->count().dato);
        forEachInOrder(step, traceText, [this](const WriteExchange::Event &) { emit writeAnswered(); });
        // Both endings carry an Answered event here, so the count decides: 108 is the last byte of
        // the frame, 109 or more a surplus.
        if (step.close && m_write->count().contador == WriteExchange::LastByte) {
            emit configurationWritten();
        } else if (step.close) {
            SessionFailure f = failure(SessionFailure::Kind::Overrun, Operation::Write);
            f.byte = m_write->count().contador;
            fail(f);
        }
        break;
    }
    case 6: {
        if (!m_live)
            return;
        // The frame that reaches the count asked for ends the exchange: no further request goes out.
        if (note.isReceive() && m_liveCount > 0 && m_liveFrames + 1 >= m_liveCount)
            m_live->stop();
        const auto step = m_live->receive(note);
        apply(ch, step);
        if (step.answered)
            setConectado(true);
        // The frame counter goes up before liveFrame is emitted, so a listener that asks the
        // session already finds this frame counted.
        forEachInOrder(step, traceText, [this](const LiveExchange::Event &e) {
            emit liveEvent(e);
            if (const auto *frame = std::get_if<LiveExchange::FrameRead>(&e)) {
                ++m_liveFrames;
                emit liveFrame(LiveFrame{frame->text, plainNow(*m_seams.clock)});
            } else {
                emit liveStopped();
            }
        });
        break;
    }
    default:
        break;
    }
}

// Turns the raw state of a finished read into the configuration handed to listeners. Values that
// the read could not establish, such as the clock or the decimal serial number, keep their
// defaults.
Configuration LoggerSession::configuration(const ReadContext &ctx, const QString &textoconf) const
{
    Configuration c;
    c.digits = ctx.digits;
    std::array<quint8, 4> bytes{};
    // Packs the eight digit characters back into four bytes, two per byte: "1" and "2" give 0x12.
    // A nibble above 9 survives, as ":" minus "0" is 10, and a place never filled holds a zero
    // character whose low four bits come out as 0.
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(i)] =
            quint8((((c.digits.at(2 * i) - '0') & 0x0F) << 4) | ((c.digits.at(2 * i + 1) - '0') & 0x0F));
    c.serial = SerialNumber::fromBytes(bytes);
    if (c.serial.decimalValue())
        c.Nserie = float(*c.serial.decimalValue());
    c.texts = ctx.texts;
    c.rawTexts = ctx.rawTexts;
    c.intervalCode = ctx.intervalCode;
    // For an unknown code, minutos may still be the text of an earlier read and must not pass for
    // this logger's interval.
    if (intervalOption(ctx.intervalCode) > 0)
        c.intervalMinutes = ctx.minutos.toInt();
    // The time can exceed one day, and its whole days move the date: 36 hours is 1.5, which gives
    // the next day at 12:00. UTC keeps the reading free of daylight-saving shifts.
    if (ctx.time && ctx.date.isValid())
        c.clock = QDateTime(ctx.date.addDays(wholeDays(*ctx.time)), timeOfDay(*ctx.time), Qt::UTC);
    c.readAt = plainNow(*m_seams.clock);
    c.minutos = ctx.minutos;
    c.textoconf = textoconf;
    return c;
}

// Describes a failed download from the exchange's present counters, so it has to be called before
// a new download replaces m_download.
SessionFailure LoggerSession::downloadFailure(const DownloadExchange::Failed &failed) const
{
    const ByteCount &count = m_download->count();
    SessionFailure f = failure(SessionFailure::Kind::WrongByte, Operation::Download);
    f.blocks = m_download->blocks();
    if (failed.failure == DownloadFailure::Surplus) {
        f.kind = SessionFailure::Kind::Surplus;
        f.block = failed.row;
        return f;
    }
    f.byte = count.contador;
    f.got = count.dato;
    // Only the first two bytes have a fixed expected value; for later ones, expected stays at its
    // default.
    if (count.contador == 1)
        f.expected = DownloadExchange::Request;
    else if (count.contador == 2)
        f.expected = DownloadExchange::Confirmation;
    return f;
}

// ---- The exchanges

void LoggerSession::readConfiguration(const ReadRequest &request)
{
    // A stop asked for between two exchanges starts no new one.
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Read));
        return;
    }
    usePort(request);
    m_read = std::make_unique<ReadExchange>(request.minutos.value_or(m_minutos));
    const bool answered = open(ReadExchange::opening(), Operation::Read);
    emit replyWaitEnded(Operation::Read, answered);
    // Tested before the answer: a stop also ends the reply wait, and without this test it would be
    // reported as a logger that did not answer.
    if (stopped()) {
        closeAll();
        fail(failure(SessionFailure::Kind::Stopped, Operation::Read));
        return;
    }
    if (!answered) {
        noAnswer(Operation::Read, 2);
        return;
    }
    ReadExchange *read = m_read.get();
    // The done test compares the pointers first, so read is dereferenced there only while m_read
    // still owns it; a read started during the wait would have replaced the object.
    runToEnd(
        Operation::Read, 2, request.silenceLimitMs,
        [this, read] { return m_read.get() == read && read->context().finished; },
        [this, read] {
            SessionFailure f = failure(SessionFailure::Kind::Silence, Operation::Read);
            f.byte = read->context().count.contador;
            return f;
        });
}

void LoggerSession::writeConfiguration(const WriteRequest &request)
{
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Write));
        return;
    }
    usePort(request);
    // Created with an empty frame because compose, called from within open, needs an object to put
    // the real one into.
    m_write = std::make_unique<WriteExchange>(QByteArray());
    // The frame is composed once the wake step has held everything back for 2 seconds, so that the clock
    // bytes carry the PC's time of the moment they go out.
    const auto compose = [this, &request] {
        ComposedTrama c;
        c.fecha = request.pcClock ? m_seams.clock->today() : request.fecha;
        c.hora = request.pcClock ? timeValue(m_seams.clock->timeOfDay()) : request.hora;
        c.trama = composeTrama(request.texts, request.intervalCode, c.fecha, c.hora);
        m_write->setTrama(c.trama.bytes);
        emit tramaComposed(c);
    };
    // compose holds the request by reference, which works because open calls it before returning
    // and does not keep it.
    const bool answered = open(WriteExchange::opening(), Operation::Write, compose);
    emit replyWaitEnded(Operation::Write, answered);
    if (stopped()) {
        closeAll();
        fail(failure(SessionFailure::Kind::Stopped, Operation::Write));
        return;
    }
    if (!answered) {
        noAnswer(Operation::Write, 5);
        return;
    }
    WriteExchange *write = m_write.get();
    // This exchange has no finished flag, so its end is the last count together with the closed
    // channel. The count alone would not do: it is reached before apply has written the last byte
    // and closed.
    runToEnd(
        Operation::Write, 5, request.silenceLimitMs,
        [this, write] {
            return m_write.get() == write && write->count().contador == WriteExchange::LastByte &&
                   !channel(5).isOpen();
        },
        [this, write] {
            SessionFailure f = failure(SessionFailure::Kind::Silence, Operation::Write);
            f.byte = write->count().contador;
            return f;
        });
}

void LoggerSession::download(const DownloadRequest &request)
{
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Download));
        return;
    }
    usePort(request);
    // Overrides whatever the request set: a download starts only on an answer to its own command.
    m_conectado = false;
    // Live mode ends: the live exchange stops at its next frame.
    if (m_live)
        m_live->stop();
    m_download = std::make_unique<DownloadExchange>(request.memo);
    const bool answered = open(DownloadExchange::opening(), Operation::Download);
    emit replyWaitEnded(Operation::Download, answered);
    if (stopped()) {
        closeAll();
        fail(failure(SessionFailure::Kind::Stopped, Operation::Download));
        return;
    }
    if (!answered) {
        noAnswer(Operation::Download, 4);
        return;
    }
    DownloadExchange *download = m_download.get();
    runToEnd(
        Operation::Download, 4, request.silenceLimitMs,
        [this, download] { return m_download.get() == download && download->isFinished(); },
        [this, download] {
            SessionFailure f = failure(SessionFailure::Kind::Silence, Operation::Download);
            f.block = download->rows();
            f.blocks = download->blocks();
            return f;
        });
}

// Closes the channel without reporting anything itself. A runToEnd waiting for the download sees
// the closed channel and reports it as dropped.
void LoggerSession::cancelDownload()
{
    channel(4).close();
}

// Starts the live frames. A count above 0 ends them after that many; with 0 they go on until
// stopLive, a stop or a failure.
void LoggerSession::startLive(const LiveRequest &request)
{
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Live));
        return;
    }
    usePort(request);
    m_live = std::make_unique<LiveExchange>();
    m_liveCount = request.count;
    // Reset before open, because onReceive may count frames while the reply wait is still running.
    m_liveFrames = 0;
    const bool answered = open(LiveExchange::opening(), Operation::Live);
    emit replyWaitEnded(Operation::Live, answered);
    if (stopped()) {
        closeAll();
        fail(failure(SessionFailure::Kind::Stopped, Operation::Live));
        return;
    }
    if (!answered) {
        noAnswer(Operation::Live, 6);
        return;
    }
    LiveExchange *live = m_live.get();
    runToEnd(
        Operation::Live, 6, request.silenceLimitMs,
        [this, live] { return m_live.get() == live && !live->isOn() && !channel(6).isOpen(); },
        [this] {
            SessionFailure f = failure(SessionFailure::Kind::Silence, Operation::Live);
            f.block = m_liveFrames;
            return f;
        });
}

// Only marks the exchange as ending; the channel stays open here and is closed by a later step, so
// the call returns before live mode is over.
void LoggerSession::stopLive()
{
    if (m_live)
        m_live->stop();
}

// Returns once the logger has given its first answer. The remaining bytes are handled by
// onReceive, which ends with serialSent or an overrun failure; no silence limit applies.
void LoggerSession::writeSerial(const SerialRequest &request)
{
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Serial));
        return;
    }
    usePort(request);
    m_serial = std::make_unique<SerialExchange>(request.pairs);
    const bool answered = open(SerialExchange::opening(), Operation::Serial);
    emit replyWaitEnded(Operation::Serial, answered);
    if (stopped()) {
        closeAll();
        fail(failure(SessionFailure::Kind::Stopped, Operation::Serial));
        return;
    }
    if (!answered)
        noAnswer(Operation::Serial, 3);
}

// ---- Keeping a download

std::optional<MergeCounts> LoggerSession::merge(const ArchiveJob &job)
{
    std::vector<DecodedRecord> decoded;
    // Records that the job already holds take precedence; the image is decoded only when there are
    // none.
    if (job.records.empty() && !job.image.isEmpty()) {
        Memoria m;
        // Whole rows only, and no more than the memory holds: a partial row at the end of the
        // image is dropped, which also keeps the copy below within m.
        const qsizetype rows = qMin<qsizetype>(job.image.size() / Memoria::Cols, Memoria::Rows);
        std::memcpy(m.row(0), job.image.constData(), size_t(rows * Memoria::Cols));
        // The row number is limited to the last row copied: with 10 rows and a memo of 20, it is
        // 9.
        decoded = decodeRecords(m, qMin<int>(job.memo, int(rows) - 1), job.decoderSerial);
    }
    const std::vector<DecodedRecord> &records = job.records.empty() ? decoded : job.records;
    const ArchiveResult<MergeCounts> counts = archiveDownload(job.url, job.download, records, m_archiveStop);
    if (!counts) {
        // A stop during archiving comes back as an archive error and is told apart here, so that
        // it is reported like other stops.
        SessionFailure f =
            failure(counts.error().kind == ArchiveError::Kind::Stopped ? SessionFailure::Kind::Stopped
                                                                       : SessionFailure::Kind::Archive,
                    Operation::Archive);
        f.detail = counts.error().text();
        fail(f);
        return std::nullopt;
    }
    emit archived(*counts);
    return *counts;
}

// The counts can be dropped, since merge has already emitted them or reported the failure.
void LoggerSession::archive(const ArchiveJob &job)
{
    merge(job);
}

// Sets the logger's clock by writing its whole configuration with the PC's time, then reads it
// back and compares. silenceLimitMs must be above 0: without a limit, writeConfiguration returns
// before the write has ended, and the read would cut in on it.
bool LoggerSession::setClock(const Configuration &configuration, int silenceLimitMs)
{
    const quint64 failuresBefore = m_failures;
    WriteRequest write;
    write.texts = configurationTexts(configuration.texts);
    write.intervalCode = configuration.intervalCode;
    write.pcClock = true;
    // The write needs the logger's own answer, not an earlier one.
    write.conectado = false;
    write.silenceLimitMs = silenceLimitMs;
    writeConfiguration(write);
    // The write has reported its own failure, so nothing is added here; the same holds for the
    // read below.
    if (m_failures != failuresBefore)
        return false;

    ReadRequest read;
    read.silenceLimitMs = silenceLimitMs;
    std::optional<Configuration> after;
    // Catches the result of the read just below. The slot refers to a local variable, so the
    // connection must be removed before this method returns.
    const QMetaObject::Connection c = connect(this, &LoggerSession::configurationRead, this,
                                              [&after](const Configuration &r) { after = r; });
    readConfiguration(read);
    disconnect(c);
    if (m_failures != failuresBefore || !after)
        return false;
    if (const std::optional<QString> difference = setClockDifference(configuration, *after)) {
        SessionFailure f = failure(SessionFailure::Kind::CheckFailed, Operation::SetClock);
        f.detail = *difference;
        fail(f);
        return false;
    }
    emit clockSet(*after);
    return true;
}

// Writes the files, then archives the download, then sets the clock, each only if the step before
// succeeded. saved is emitted when all of them are through; files already written stay when a
// later step fails.
void LoggerSession::save(const SaveRequest &request)
{
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Save));
        return;
    }
    // The raw image first: the CSV can always be made again from it.
    const OutputFile image{request.rgtPath, request.image};
    const OutputFile csv{request.csvPath, request.csv};
    OutputWrite written;
    // A named CSV means that both files replace what is at their paths. With only the image named,
    // it is replaced and the CSV gets a free number; with neither named, both do.
    if (request.csvNamed) {
        written = writeReplacing(*m_seams.files, {image, csv});
    } else if (request.rgtNamed) {
        written = writeReplacing(*m_seams.files, {image});
        if (written.ok) {
            const OutputWrite csvWritten = writeUnderFreeNumber(*m_seams.files, {csv});
            written.ok = csvWritten.ok;
            written.error = csvWritten.error;
            written.written += csvWritten.written;
        }
    } else {
        written = writeUnderFreeNumber(*m_seams.files, {image, csv});
    }
    if (!written.ok) {
        SessionFailure f = failure(SessionFailure::Kind::File, Operation::Save);
        f.hostReason = written.error;
        // The image is written first, so exactly one written file means that the CSV was the one
        // that failed.
        f.path = written.written.size() == 1 ? request.csvPath : request.rgtPath;
        // The image written before the CSV failed stays: the CSV can be made from it.
        if (!written.written.isEmpty())
            f.detail = QFileInfo(written.written.first()).absoluteFilePath();
        fail(f);
        return;
    }
    // The list keeps the writing order in each of the branches: image first, CSV second.
    const QString rgtPath = written.written.value(0);
    const QString csvPath = written.written.value(1);
    emit filesWritten(rgtPath, csvPath);
    if (request.archive) {
        // The download came over the session's port, into the files as they are named now.
        ArchiveJob job = *request.archive;
        if (job.download.port.isEmpty())
            job.download.port = portName();
        // Taken from the paths really written, since a free number can make them differ from those
        // requested.
        job.download.rgtFile = QFileInfo(rgtPath).absoluteFilePath();
        job.download.csvFile = QFileInfo(csvPath).absoluteFilePath();
        if (!merge(job))
            return;
    }
    // A stop that came while writing or archiving must not start the clock's write and read.
    if (stopped()) {
        fail(failure(SessionFailure::Kind::Stopped, Operation::Save));
        return;
    }
    if (request.setClock && !setClock(*request.setClock, request.silenceLimitMs))
        return;
    emit saved();
}
