// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "environment.h"
#include "protocol/downloadexchange.h"
#include "protocol/liveexchange.h"
#include "protocol/mainstate.h"
#include "protocol/probeexchange.h"
#include "protocol/readexchange.h"
#include "protocol/writeexchange.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class SerialChannel;

// How an exchange driven from the command line ended.
enum class ExchangeEnd
{
    Done,
    // The port could not be used, or nothing answered the first request within the reply wait.
    NoAnswer,
    // The logger answered, then the exchange went wrong.
    Failed,
    // A stop request (SIGINT, SIGTERM) came first.
    Stopped,
};

struct ExchangeResult
{
    ExchangeEnd end = ExchangeEnd::Done;
    // What happened, for the one line on standard error.
    QString what;
    bool ok() const { return end == ExchangeEnd::Done; }
};

// The configuration as one read brought it.
struct ConfigurationRecord
{
    QString serial; // the eight digit characters
    float Nserie = 0;
    // User, location, latitude, longitude and altitude as received, their trailing blanks included.
    std::array<QString, 5> texts;
    quint8 intervalCode = 0;
    std::optional<int> intervalMinutes;
    // The logger's clock; missing when its bytes were out of range. Clocks here carry no time zone.
    std::optional<QDateTime> clock;
    // The PC's clock when the last byte came.
    QDateTime readAt;
    QString textoconf;

    // Logger clock minus PC clock, in seconds: positive when the logger is ahead.
    std::optional<qint64> offsetSeconds() const;
};

// The logger on one port for the length of a command: the six channels, the state that the exchanges share,
// and each exchange driven to its end. The real clock measures the waits: the reply wait for the first answer
// and a limit of 5 seconds without a byte once the logger has answered. Every channel is closed when the
// session ends.
class LoggerSession
{
public:
    static constexpr int SilenceLimitMs = 5000;

    // port: the device path given with --port; empty for the host's ports 1 to 12, probed in order.
    LoggerSession(CliEnvironment &env, const QString &port);
    ~LoggerSession();
    LoggerSession(const LoggerSession &) = delete;
    LoggerSession &operator=(const LoggerSession &) = delete;

    // Finds the logger as the window's discovery does, with the probe: on the --port path, or on the host's
    // ports 1 to 12 in order, the first that answers winning.
    ExchangeResult connect();
    // The device path of the session's port (what --port gave, or where the logger answered).
    QString portName() const;

    ExchangeResult readConfiguration(ConfigurationRecord &record);
    // onBlock(n) after each of the 4096 blocks; onOpen right before channel 4 opens, after the wake step.
    ExchangeResult download(const std::function<void(int)> &onBlock,
                            const std::function<void()> &onOpen = {});
    const Memoria &memoria() const { return m_st->memoria; }
    // Live frames until onFrame, which gets each frame's text (Windows-1252), returns false, or until
    // stopped.
    ExchangeResult live(const std::function<bool(const QByteArray &)> &onFrame);
    // Writes the texts and the interval of record back with the PC's date and time; the logger erases its
    // memory.
    ExchangeResult writeConfiguration(const ConfigurationRecord &record);

    // The signal that asked to stop, 0 when none did.
    int stopSignal() const { return m_stopSignal; }

private:
    SerialChannel &channel(int n) const;
    // Runs the events until done() holds, the logger is silent for too long, or a stop request comes.
    // silence() tells how far the exchange had come when the logger fell silent.
    ExchangeResult runToEnd(const Exchange &exchange, const std::function<bool()> &done,
                            const std::function<std::optional<QString>()> &failure,
                            const std::function<QString()> &silence);
    ExchangeResult noAnswer(const QString &exchange) const;
    ExchangeResult stopped() const;
    void closeAll();

    std::unique_ptr<PortTable> m_givenPort;
    PortTable *m_ports = nullptr;
    std::unique_ptr<MainState> m_st;
    Line m_line;
    std::array<std::unique_ptr<SerialChannel>, 6> m_channels;
    ProbeExchange m_probe;
    ReadExchange m_read;
    DownloadExchange m_download;
    WriteExchange m_write;
    LiveExchange m_live;
    int m_stopSignal = 0;
    QMetaObject::Connection m_stopConnection;
};
