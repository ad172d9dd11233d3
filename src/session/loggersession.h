// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/archive.h"
#include "line.h"
#include "protocol/downloadexchange.h"
#include "protocol/liveexchange.h"
#include "protocol/probeexchange.h"
#include "protocol/readexchange.h"
#include "protocol/serialexchange.h"
#include "protocol/writeexchange.h"
#include "sessiontypes.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class Files;
class PortTable;
class SerialChannel;
class SerialDeviceFactory;

// What a request may say about the line: the port to use and whether the logger already counts as answering.
struct ExchangeRequest
{
    // The port number the exchange uses (the window's numpuerto); 0 or less: the one the session found.
    qint16 numpuerto = 0;
    // Whether the logger counts as answering already (the window's conectado); missing: the session's own.
    std::optional<bool> conectado;
    // Above 0: once the logger has answered, this long without a byte ends the exchange (the command line
    // never waits for ever); 0: a reply that stops half-way is never timed out (the window).
    int silenceLimitMs = 0;
};

struct DiscoveryRequest
{
    // The port numbers to probe, in order; the first that answers wins.
    QList<int> ports = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The host's list of devices is taken again first (its lines go to the trace).
    bool rescan = false;
    // Ports without a device are passed over without a trace line (the command line's scan).
    bool skipEmpty = false;
};

struct ReadRequest : ExchangeRequest
{
    // The interval text an earlier read left (kept for an unknown code); missing: the session's own.
    std::optional<QString> minutos;
};

struct WriteRequest : ExchangeRequest
{
    // The five texts, 100 bytes (configurationTexts).
    QByteArray texts;
    quint8 intervalCode = 0;
    // The date and time to set: the PC's, taken when the frame is composed after the wake step, or the ones
    // given.
    bool pcClock = true;
    QDate fecha;
    double hora = 0;
};

struct DownloadRequest : ExchangeRequest
{
    int memo = 4098;
};

struct LiveRequest : ExchangeRequest
{
    // Frames until this many came; 0: until stopped.
    int count = 0;
};

struct SerialRequest : ExchangeRequest
{
    // The BCD pairs ser1..ser4 (serialDigits).
    std::array<quint8, 4> pairs{};
};

// A download's records for the archive: decoded already, or as the memory image rows 0 to memo that the
// session decodes (off the window's thread) for the model that decoderSerial selects.
struct ArchiveJob
{
    QString url;
    // The station (its serial's eight characters), the download's time, files and configuration; a save
    // fills in the port and the files' names as written.
    ArchivedDownload download;
    std::vector<DecodedRecord> records;
    QByteArray image;
    int memo = 0;
    float decoderSerial = 0;
};

// The one way a download is kept: the raw image, then the CSV, each written atomically (on failure the file
// that stood there stays as it was); then the records merged into the archive; then, only when asked, the
// logger's clock set, which erases its memory. A step runs only when every step before it succeeded, so the
// clock is never set unless the files and the archive are safe.
struct SaveRequest
{
    QString rgtPath;
    QByteArray image;
    QString csvPath;
    QByteArray csv;
    // A name the user gave replaces an older file of that name; a name of the program's own choosing never
    // replaces one: it takes "_2", "_3", ... before its extension, the image and the CSV one number together.
    bool rgtNamed = true;
    bool csvNamed = true;
    std::optional<ArchiveJob> archive;
    // The configuration to write back as it was read, with the PC's clock; then read again and checked.
    std::optional<Configuration> setClock;
    int silenceLimitMs = 0;
};

struct ComposedTrama
{
    Trama trama;
    QDate fecha;
    double hora = 0;
};

struct LiveFrame
{
    QByteArray text; // Windows-1252, the eight lines
    QDateTime at;    // the PC's clock when it came
};

// What the check after a clock write finds: the first field the logger now reports otherwise than written, or
// a clock off the PC's by 2 seconds or more (the logger keeps whole seconds); nullopt when all is as written.
std::optional<QString> setClockDifference(const Configuration &written, const Configuration &readBack);

Q_DECLARE_METATYPE(ReadExchange::Event)
Q_DECLARE_METATYPE(DownloadExchange::Event)
Q_DECLARE_METATYPE(LiveExchange::Event)
Q_DECLARE_METATYPE(ComposedTrama)
Q_DECLARE_METATYPE(LiveFrame)
Q_DECLARE_METATYPE(PortProbe)
Q_DECLARE_METATYPE(MergeCounts)

// The logger on one port: the six channels, the state of the exchange under way, every exchange driven to its
// end, and the steps that keep a download. The window's operations and telelog-cli both drive it; it runs one
// request at a time on the thread it lives on (a thread of its own, see SessionThread) and reports typed
// events and results as signals. Requests made on another thread are queued to it through post().
//
// Every exchange's operation ends with exactly one of its result signals or failed(), except those a window
// drives without a silence limit, which may stay unfinished until the next exchange closes their channel.
class LoggerSession : public QObject
{
    Q_OBJECT
public:
    struct Seams
    {
        SerialDeviceFactory *devices = nullptr;
        PortTable *ports = nullptr;
        Clock *clock = nullptr;
        Files *files = nullptr;
    };

    explicit LoggerSession(const Seams &seams, QObject *parent = nullptr);
    ~LoggerSession() override;

    // Runs fn on the session's thread: at once when called there, queued otherwise.
    void post(std::function<void(LoggerSession &)> fn);

    void discover(const DiscoveryRequest &request);
    void readConfiguration(const ReadRequest &request);
    void writeConfiguration(const WriteRequest &request);
    void download(const DownloadRequest &request);
    // The download given up: channel 4 closed.
    void cancelDownload();
    void startLive(const LiveRequest &request);
    // Live mode ends: the frame already asked for closes the channel when it arrives.
    void stopLive();
    void writeSerial(const SerialRequest &request);
    void save(const SaveRequest &request);
    // A base file's records merged into the archive.
    void archive(const ArchiveJob &job);

    // What requestStop() takes when no signal asks for the stop: the session's owner ends it.
    static constexpr int kOwnerEnds = -1;
    // From any thread: the exchange under way ends at its next step and no new one starts (SIGINT, SIGTERM,
    // or kOwnerEnds). A wait under way for the logger ends at once.
    void requestStop(int signal);
    int stopSignal() const { return m_stopSignal.load(); }

    // The port the session found or was last given, and its device path.
    qint16 port() const { return m_numpuerto; }
    QString portName() const;

    const Line &line() const { return m_line; }
    SerialChannel &channel(int n) const;
    // The units of the exchanges under way, for tests that push a counter as a shared one could be.
    ReadExchange *readUnit() { return m_read.get(); }
    WriteExchange *writeUnit() { return m_write.get(); }
    SerialExchange *serialUnit() { return m_serial.get(); }

signals:
    void trace(const QString &text);
    void conectadoChanged(bool conectado);
    // After the wake step, right before the exchange's channel opens.
    void opening(Operation operation);
    // The opening's reply wait is over.
    void replyWaitEnded(Operation operation, bool answered);
    // The byte counter of the exchange under way (read, write, serial number, download).
    void counted(qint32 contador, quint8 dato);

    void probed(const PortProbe &probe);
    void discoveryFinished(const DiscoveryResult &result);

    void readEvent(const ReadExchange::Event &event);
    void configurationRead(const Configuration &configuration);

    void tramaComposed(const ComposedTrama &composed);
    void writeAnswered();
    void configurationWritten();

    void downloadEvent(const DownloadExchange::Event &event);
    void downloaded(const DownloadResult &result);

    void liveEvent(const LiveExchange::Event &event);
    void liveFrame(const LiveFrame &frame);
    void liveStopped();

    void serialSent();

    // The save step: both files are written, under these names.
    void filesWritten(const QString &rgtPath, const QString &csvPath);
    void archived(const MergeCounts &counts);
    // The clock was set and the configuration read back matches what was written.
    void clockSet(const Configuration &after);
    // Every step of a save that was asked for is done.
    void saved();

    void failed(const SessionFailure &failure);

private:
    bool stopped() const { return m_stopSignal.load() != 0; }
    void usePort(const ExchangeRequest &request);
    bool open(const Opening &opening, Operation operation, const std::function<void()> &afterWake = {});
    bool probe(qint16 port, PortProbe &outcome);
    void onReceive(int channel);
    void apply(SerialChannel &ch, const ChannelStep &step);
    Configuration configuration(const ReadContext &ctx, const QString &textoconf) const;
    SessionFailure downloadFailure(const DownloadExchange::Failed &failed) const;
    void setConectado(bool conectado);
    void noAnswer(Operation operation, int channel);
    // Waits on the session's thread until done() holds, a failure was reported, a stop is requested or the
    // logger falls silent for silenceLimitMs.
    void runToEnd(Operation operation, int channel, int silenceLimitMs, const std::function<bool()> &done,
                  const std::function<SessionFailure()> &silence);
    SessionFailure failure(SessionFailure::Kind kind, Operation operation) const;
    void fail(const SessionFailure &f);
    void closeAll();
    std::optional<MergeCounts> merge(const ArchiveJob &job);
    bool setClock(const Configuration &configuration, int silenceLimitMs);

    Seams m_seams;
    Line m_line;
    // What a stop request cuts short in the archive: the merge under way, whichever thread asks.
    std::shared_ptr<ArchiveStop> m_archiveStop = std::make_shared<ArchiveStop>();
    qint16 m_numpuerto = 0;
    bool m_conectado = false;
    QString m_minutos;
    std::atomic<int> m_stopSignal = 0;
    // Raised by every failure reported, so that a wait knows its exchange is over.
    quint64 m_failures = 0;
    qint64 m_lastNotificationMs = 0;

    ProbeExchange m_probe;
    std::unique_ptr<ReadExchange> m_read;
    std::unique_ptr<WriteExchange> m_write;
    std::unique_ptr<DownloadExchange> m_download;
    std::unique_ptr<LiveExchange> m_live;
    int m_liveCount = 0;
    int m_liveFrames = 0;
    std::unique_ptr<SerialExchange> m_serial;
};
