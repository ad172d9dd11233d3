// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggersession.h"

#include "data/codepage.h"
#include "data/numberformat.h"
#include "link/serialchannel.h"
#include "link/waits.h"
#include "platform/stoprequests.h"

namespace {

constexpr int kLastPort = 12;
// The widths of user, location, latitude, longitude and altitude in the configuration record.
constexpr int kTextWidths[5] = {30, 35, 15, 15, 5};

// --port: the one path stands for port 1.
class GivenPort : public PortTable
{
public:
    explicit GivenPort(QString path) : path(std::move(path)) {}
    QString devicePath(int n) const override { return n == 1 ? path : QString(); }

private:
    QString path;
};

QString hexByte(quint8 byte)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

std::optional<qint64> ConfigurationRecord::offsetSeconds() const
{
    if (!clock || !readAt.isValid())
        return std::nullopt;
    return readAt.secsTo(*clock);
}

LoggerSession::LoggerSession(CliEnvironment &env, const QString &port)
    : m_givenPort(port.isEmpty() ? nullptr : std::make_unique<GivenPort>(port)),
      m_ports(m_givenPort ? m_givenPort.get() : env.ports), m_st(std::make_unique<MainState>()),
      m_probe(m_line, *m_st), m_read(m_line, *m_st), m_download(m_line, *m_st), m_write(m_line, *m_st),
      m_live(m_line, *m_st)
{
    m_line.clock = env.clock;
    for (int n = 1; n <= 6; ++n) {
        m_channels[n - 1] = std::make_unique<SerialChannel>(n, *env.serial, *m_ports);
        m_line.channels[n - 1] = m_channels[n - 1].get();
    }
    channel(1).setReceiveHandler([this] { m_probe.receive(); });
    channel(2).setReceiveHandler([this] { m_read.receive(); });
    channel(4).setReceiveHandler([this] { m_download.receive(); });
    channel(5).setReceiveHandler([this] { m_write.receive(); });
    channel(6).setReceiveHandler([this] { m_live.receive(); });
    m_st->memo = kMemo;
    if (env.stop) {
        m_stopConnection = QObject::connect(env.stop, &StopRequests::requested, [this](int number) {
            if (m_stopSignal == 0)
                m_stopSignal = number;
        });
    }
}

LoggerSession::~LoggerSession()
{
    QObject::disconnect(m_stopConnection);
    closeAll();
}

SerialChannel &LoggerSession::channel(int n) const
{
    return *m_channels.at(n - 1);
}

void LoggerSession::closeAll()
{
    for (const auto &ch : m_channels)
        ch->close();
}

QString LoggerSession::portName() const
{
    return m_ports->devicePath(m_st->numpuerto);
}

ExchangeResult LoggerSession::noAnswer(const QString &exchange) const
{
    return {ExchangeEnd::NoAnswer,
            QStringLiteral("ningún registrador respondió %1 en %2 dentro del tiempo de espera de respuesta")
                .arg(exchange, portName())};
}

ExchangeResult LoggerSession::stopped() const
{
    return {ExchangeEnd::Stopped, QString()};
}

ExchangeResult LoggerSession::connect()
{
    if (m_givenPort) {
        // The host's reason is worth more than "no answer" when the port cannot be used at all.
        SerialChannel &ch1 = channel(1);
        ch1.setPort(1);
        // The device's own sentence names the port and says what to do.
        if (!ch1.open())
            return {ExchangeEnd::NoAnswer, ch1.errorString()};
        ch1.close();
        if (m_probe.probe(1)) {
            m_st->numpuerto = 1;
            return {};
        }
        if (m_stopSignal)
            return stopped();
        m_st->numpuerto = 1;
        return noAnswer(QStringLiteral("al sondeo"));
    }

    QStringList tried;
    for (int n = 1; n <= kLastPort && !m_stopSignal; ++n) {
        const QString path = m_ports->devicePath(n);
        if (path.isEmpty())
            continue;
        tried.append(path);
        if (m_probe.probe(qint16(n))) {
            m_st->numpuerto = qint16(n);
            return {};
        }
    }
    if (m_stopSignal)
        return stopped();
    if (tried.isEmpty())
        return {ExchangeEnd::NoAnswer,
                QStringLiteral("ningún puerto serie que sondear: el sistema no enumera ninguno (indique uno "
                               "con --port o TELELOG_PORTS)")};
    return {
        ExchangeEnd::NoAnswer,
        QStringLiteral("ningún registrador respondió al sondeo en %1").arg(tried.join(QStringLiteral(", ")))};
}

ExchangeResult LoggerSession::runToEnd(const Exchange &exchange, const std::function<bool()> &done,
                                       const std::function<std::optional<QString>()> &failure,
                                       const std::function<QString()> &silence)
{
    const bool ended = exchangeWait(
        *m_line.clock, [&] { return done() || m_stopSignal != 0 || !exchange.isRunning(); },
        [&] { return exchange.msSinceLastNotification(); }, SilenceLimitMs);
    if (m_stopSignal != 0) {
        closeAll();
        return stopped();
    }
    if (done())
        return {};
    closeAll();
    if (const std::optional<QString> why = failure())
        return {ExchangeEnd::Failed, QStringLiteral("%1 en %2").arg(*why, portName())};
    if (!ended)
        return {ExchangeEnd::Failed, QStringLiteral("%1 en %2 (%3 s sin un byte)")
                                         .arg(silence(), portName())
                                         .arg(SilenceLimitMs / 1000)};
    const QString reason = exchange.channel().errorString();
    return {ExchangeEnd::Failed,
            QStringLiteral("el intercambio en %1 terminó a medias%2")
                .arg(portName(), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)};
}

ExchangeResult LoggerSession::readConfiguration(ConfigurationRecord &record)
{
    // A stop asked for between two exchanges starts no new one.
    if (m_stopSignal != 0)
        return stopped();
    struct Listener : ReadListener
    {
        Clock *clock = nullptr;
        bool done = false;
        bool timeFormed = false;
        std::optional<QDate> date;
        QDateTime at;
        bool timeRead(const QString &) override
        {
            timeFormed = true;
            return true;
        }
        void dateRead(const QDate &d) override { date = d; }
        void finished() override
        {
            done = true;
            at = QDateTime(clock->today(), clock->timeOfDay());
        }
    } listener;
    listener.clock = m_line.clock;
    m_read.setListener(&listener);
    const bool answered = m_read.start();
    if (!answered && m_stopSignal == 0) {
        m_read.setListener(nullptr);
        channel(2).close();
        return noAnswer(QStringLiteral("a la lectura de la configuración"));
    }
    const ExchangeResult result = runToEnd(
        m_read, [&] { return listener.done; },
        [&]() -> std::optional<QString> {
            if (m_st->contador > ReadExchange::LastByte)
                return QStringLiteral(
                           "el registrador envió un byte después del %1.º de la lectura de la configuración")
                    .arg(ReadExchange::LastByte);
            return std::nullopt;
        },
        [this] {
            return QStringLiteral("el registrador quedó en silencio tras el byte %1 de %2 de la lectura de "
                                  "la configuración")
                .arg(m_st->contador)
                .arg(ReadExchange::LastByte);
        });
    m_read.setListener(nullptr);
    if (!result.ok())
        return result;

    const ReadContext &ctx = m_read.context();
    record = ConfigurationRecord();
    record.serial = ctx.serie.mid(QStringLiteral("Nro  : ").size());
    record.Nserie = m_st->Nserie;
    record.texts = ctx.texts;
    record.intervalCode = m_st->CONF_MUE;
    bool known = false;
    const int minutes = m_st->minutos.toInt(&known);
    // minutos keeps an earlier read's value for an unknown code; only a known code counts here.
    for (int option = 1; option <= 6 && known; ++option) {
        if (intervalCode(option) == record.intervalCode)
            record.intervalMinutes = minutes;
    }
    if (listener.timeFormed && listener.date)
        record.clock = QDateTime(listener.date->addDays(wholeDays(m_st->hora)), timeOfDay(m_st->hora));
    record.readAt = listener.at;
    record.textoconf = m_st->textoconf;
    return {};
}

ExchangeResult LoggerSession::download(const std::function<void(int)> &onBlock,
                                       const std::function<void()> &onOpen)
{
    // A stop asked for between two exchanges starts no new one.
    if (m_stopSignal != 0)
        return stopped();
    struct Listener : DownloadListener
    {
        std::function<void(int)> onBlock;
        bool done = false;
        std::optional<DownloadFailure> failure;
        int blocks = 0;
        void blockStored(int row) override
        {
            blocks = row;
            if (onBlock)
                onBlock(row);
        }
        void failed(DownloadFailure f) override
        {
            if (!failure)
                failure = f;
        }
        void finished() override { done = true; }
    } listener;
    listener.onBlock = onBlock;
    m_download.setListener(&listener);
    const bool answered = m_download.start(onOpen);
    if (!answered && m_stopSignal == 0 && !listener.failure) {
        m_download.setListener(nullptr);
        channel(4).close();
        return noAnswer(QStringLiteral("a la descarga"));
    }
    const int total = m_st->memo - 2;
    const ExchangeResult result = runToEnd(
        m_download, [&] { return listener.done; },
        [&]() -> std::optional<QString> {
            if (!listener.failure)
                return std::nullopt;
            if (*listener.failure == DownloadFailure::Surplus)
                return QStringLiteral("el registrador envió más bytes de los que caben en el bloque %1 de %2")
                    .arg(listener.blocks + 1)
                    .arg(total);
            if (m_st->contador == 1)
                return QStringLiteral("eco erróneo %1 de la petición de descarga").arg(hexByte(m_st->dato));
            if (m_st->contador == 2)
                return QStringLiteral("confirmación errónea %1 de la descarga").arg(hexByte(m_st->dato));
            return QStringLiteral("byte %1 de la descarga fuera de su cuenta").arg(m_st->contador);
        },
        [&] {
            return QStringLiteral("el registrador quedó en silencio tras el bloque %1 de %2")
                .arg(listener.blocks)
                .arg(total);
        });
    m_download.setListener(nullptr);
    return result;
}

ExchangeResult LoggerSession::live(const std::function<bool(const QByteArray &)> &onFrame)
{
    // A stop asked for between two exchanges starts no new one.
    if (m_stopSignal != 0)
        return stopped();
    struct Listener : LiveListener
    {
        LiveExchange *exchange = nullptr;
        std::function<bool(const QByteArray &)> onFrame;
        int frames = 0;
        bool done = false;
        void frameRead(const QByteArray &text) override
        {
            ++frames;
            // The frame in hand ends the exchange: no further request goes out.
            if (onFrame && !onFrame(text))
                exchange->stop();
        }
        void stopped() override { done = true; }
    } listener;
    listener.exchange = &m_live;
    listener.onFrame = onFrame;
    m_live.setListener(&listener);
    const bool answered = m_live.start();
    if (!answered && m_stopSignal == 0) {
        m_live.setListener(nullptr);
        channel(6).close();
        return noAnswer(QStringLiteral("a la petición de lecturas en vivo"));
    }
    const ExchangeResult result = runToEnd(
        m_live, [&] { return listener.done; }, [] { return std::optional<QString>(); },
        [&] {
            return QStringLiteral("el registrador quedó en silencio tras la trama en vivo %1")
                .arg(listener.frames);
        });
    m_live.setListener(nullptr);
    return result;
}

ExchangeResult LoggerSession::writeConfiguration(const ConfigurationRecord &record)
{
    // A stop asked for between two exchanges starts no new one.
    if (m_stopSignal != 0)
        return stopped();
    QByteArray texts;
    for (int i = 0; i < 5; ++i)
        texts += stringToCp1252(record.texts[i]).leftJustified(kTextWidths[i], ' ', true);
    MainState &st = *m_st;
    st.CONF_MUE = record.intervalCode;
    const auto composeNow = [&] {
        st.fecha = m_line.clock->today();
        st.hora = timeValue(m_line.clock->timeOfDay());
        composeTrama(st, texts);
    };
    composeNow();

    struct Listener : WriteListener
    {
    } listener;
    m_write.setListener(&listener);
    st.conectado = false;
    const bool answered = m_write.start();
    if (!answered && m_stopSignal == 0) {
        m_write.setListener(nullptr);
        channel(5).close();
        return noAnswer(QStringLiteral("a la escritura de la configuración"));
    }
    // The wake step held everything back for 2 seconds: the clock bytes, sent last, take the PC's time of
    // now.
    if (st.contador < WriteExchange::LastByte - 6)
        composeNow();
    const ExchangeResult result = runToEnd(
        m_write, [&] { return st.contador == WriteExchange::LastByte && !m_write.isRunning(); },
        [&]() -> std::optional<QString> {
            if (st.contador > WriteExchange::LastByte)
                return QStringLiteral("el registrador envió un byte después del %1.º de la escritura de la "
                                      "configuración")
                    .arg(WriteExchange::LastByte);
            return std::nullopt;
        },
        [&] {
            return QStringLiteral("el registrador quedó en silencio tras el byte %1 de %2 de la escritura de "
                                  "la configuración")
                .arg(st.contador)
                .arg(WriteExchange::LastByte);
        });
    m_write.setListener(nullptr);
    return result;
}
