// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/serialnumber.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

// The values the logger session hands to its front-ends: the window's operations and telelog-cli.

// The exchanges and steps a session runs, one at a time.
enum class Operation
{
    Discovery,
    Read,
    Write,
    Download,
    Live,
    Serial,
    Save,
    Archive,
    SetClock,
};

// The configuration as one read brought it.
struct Configuration
{
    SerialNumber serial;
    // "0" plus each nibble, as the window's caption shows them ("02080057"; ":" for a nibble of 10).
    QByteArray digits;
    // The serial number as the window's float, missing when a digit is above "9".
    std::optional<float> Nserie;
    // User, location, latitude, longitude and altitude as received, their trailing blanks included, and the
    // bytes the logger sent for them (Windows-1252).
    std::array<QString, 5> texts;
    std::array<QByteArray, 5> rawTexts;
    quint8 intervalCode = 0;
    std::optional<int> intervalMinutes;
    // The logger's clock; missing when its bytes were out of range. Clocks here carry no time zone.
    std::optional<QDateTime> clock;
    // The PC's clock when the last byte came.
    QDateTime readAt;
    QString minutos;
    QString textoconf;

    // Logger clock minus PC clock, in seconds: positive when the logger is ahead.
    std::optional<qint64> offsetSeconds() const;
};

// How one port fared in a discovery.
struct PortProbe
{
    int port = 0;
    QString path;
    bool opened = false;
    bool answered = false;
    // Why the port could not be used, as the host words it.
    QString reason;
};

struct DiscoveryResult
{
    // The port where the logger answered, 0 when none did.
    int port = 0;
    QString path;
    QList<PortProbe> probes;
};

// A whole download.
struct DownloadResult
{
    QByteArray image; // the blocks, 64 bytes each, rows 0 on
    int blocks = 0;
    // The PC's clock when the last block came.
    QDateTime at;
};

// Why an operation ended without its result, with everything a front-end needs to say so.
struct SessionFailure
{
    enum class Kind
    {
        // No port to probe at all.
        NoPorts,
        // The port could not be opened (missing, busy, no permission): hostReason tells why.
        PortUnusable,
        // Nothing answered the first request within the reply wait.
        NoAnswer,
        // The logger answered another byte than expected (got, expected).
        WrongByte,
        // More bytes than a download block holds came (block).
        Surplus,
        // A byte beyond the end of the exchange (byte).
        Overrun,
        // The logger fell silent half-way (byte or block, silenceMs).
        Silence,
        // The channel went away half-way (an unplugged adapter, a dropped connection): hostReason.
        Dropped,
        // A stop was requested (signal).
        Stopped,
        // The logger's configuration after a clock write is not the one written (detail).
        CheckFailed,
        // A file could not be written (path; hostReason: the sentence that names it and says why; detail: the
        // image kept when only the CSV failed).
        File,
        // The archive failed (detail).
        Archive,
    };

    Kind kind = Kind::NoAnswer;
    Operation operation = Operation::Read;
    QString port;
    QString hostReason;
    // The byte (counted from 1) or block (counted from 1) at which it happened; 0 when it does not apply.
    int byte = 0;
    int block = 0;
    int blocks = 0;
    std::optional<quint8> got;
    std::optional<quint8> expected;
    int silenceMs = 0;
    int signal = 0;
    QString path;
    QString detail;

    // One Spanish sentence, naming the port.
    QString text() const;
};

// The Spanish name of an exchange for a sentence ("la lectura de la configuración").
QString operationText(Operation operation);

Q_DECLARE_METATYPE(Configuration)
Q_DECLARE_METATYPE(DiscoveryResult)
Q_DECLARE_METATYPE(DownloadResult)
Q_DECLARE_METATYPE(SessionFailure)
