// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated logger seen from the program's side: a QSerialPort on the slave of its pty.
#include "memory_image.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Takes int values so that a byte such as 0xBE can be listed without a narrowing error where char
// is signed; the cast keeps its bit pattern. A zero is a byte like the others: bytes({0x00}) has
// size 1, which sets a logger's zero byte apart from no answer.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The width counts bytes, so accented text must be passed in its one-byte encoding, as the callers
// do with hex escapes. Shorter text gets trailing blanks and longer text is cut: "25" at width 5
// gives "25" and three blanks.
QByteArray padded(const QByteArray &text, int width)
{
    return text.leftJustified(width, ' ', true);
}

// One logger-sim process, its slave device and its events file.
class Sim
{
public:
    explicit Sim(const QStringList &args)
    {
        m_eventsPath = m_dir.filePath("events.txt");
        m_process.setProgram(QStringLiteral(LOGGER_SIM_PATH));
        m_process.setArguments(QStringList{"--events", m_eventsPath, "--exit-on-stdin-eof"} + args);
        m_process.start();
        if (!m_process.waitForStarted(3000))
            return;
        // One limit covers the whole loop. A wake-up may bring just part of a line, so it is
        // canReadLine() that decides when to stop, not the first bytes.
        QDeadlineTimer deadline(3000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        m_slavePath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // Closing standard input is the request to leave, since the process runs with
    // --exit-on-stdin-eof. A process still alive after 2 seconds is killed, and the last wait
    // collects it before the QProcess member is destroyed.
    ~Sim()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    QString slavePath() const { return m_slavePath; }
    // Reads the file afresh at each call, so the QTRY macros can poll it while the simulator is
    // still appending. A file that does not exist yet counts as no events, and the empty piece
    // after the last newline is dropped.
    QStringList events() const
    {
        QFile file(m_eventsPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Reading drains the process's buffer, so the pieces are gathered in m_stderr. Without that, a
    // polled check could miss a message split over two calls.
    QByteArray standardError()
    {
        m_stderr += m_process.readAllStandardError();
        return m_stderr;
    }

private:
    // Holds the events file. Members are destroyed in reverse order, so the directory goes last,
    // after the process that writes into it.
    QTemporaryDir m_dir;
    QString m_eventsPath;
    QProcess m_process;
    QString m_slavePath;
    QByteArray m_stderr;
};

// Opens the device at 19200 baud, 8 data bits, no parity, one stop bit. Returns null when the open
// fails, which also covers the empty path of a simulator that did not start; callers check the
// pointer before use.
std::unique_ptr<QSerialPort> openPort(const QString &path)
{
    auto port = std::make_unique<QSerialPort>(path);
    port->setBaudRate(QSerialPort::Baud19200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite))
        return nullptr;
    return port;
}

// Collects exactly `count` bytes, or what came before the time limit.
QByteArray readBytes(QSerialPort &port, int count, int timeoutMs = 1000)
{
    QByteArray data;
    // The limit is for the whole count, not for one byte: with the default, 64 bytes must arrive
    // within 1000 ms in total.
    QDeadlineTimer deadline(timeoutMs);
    while (data.size() < count) {
        // Bytes already buffered are taken first, because waitForReadyRead() waits for new data
        // and would run into the timeout although the answer is here.
        if (port.bytesAvailable() == 0 && !port.waitForReadyRead(int(deadline.remainingTime())))
            break;
        // Takes no more than is still missing. A surplus byte stays in the port's buffer, where a
        // later readSurplus() finds it.
        data += port.read(count - data.size());
        if (deadline.hasExpired())
            break;
    }
    return data;
}

// Whatever arrives within a short quiet period: used where the point is that nothing more comes.
QByteArray readSurplus(QSerialPort &port, int quietMs = 100)
{
    // The quiet period starts again after each arrival, so a long answer is collected whole
    // however it is split. The price is that a call lasts at least quietMs, even when nothing
    // comes.
    QByteArray data;
    while (port.bytesAvailable() > 0 || port.waitForReadyRead(quietMs))
        data += port.readAll();
    return data;
}

// No event loop runs inside these helpers, so the wait is what pushes the bytes from Qt's buffer
// to the device before the caller starts to read.
void send(QSerialPort &port, const QByteArray &data)
{
    port.write(data);
    port.waitForBytesWritten(1000);
}

// The system's side of a configuration read: 0x60, 0x55, then every record byte echoed.
QByteArray runConfigurationRead(QSerialPort &port)
{
    // The logger answers at once; a byte missing for this long means it has stopped.
    constexpr int kByteTimeoutMs = 300;
    // The returned length tells how far the exchange went: 113 for a whole read, 40 if the logger
    // stops after byte 40, 0 if it does not answer the first 0x55. The first byte is not compared
    // here, so that a logger with a wrong echo can still be followed to the end; the tests look at
    // it themselves.
    send(port, bytes({0x55}));
    QByteArray reply = readBytes(port, 1, kByteTimeoutMs);
    if (reply.size() != 1)
        return reply;
    send(port, bytes({0x60}));
    reply += readBytes(port, 1, kByteTimeoutMs);
    send(port, bytes({0x55}));
    // Byte 1 answered the first 0x55 and byte 2 the 0x60, so 111 bytes remain. Sending a byte back
    // is what asks for the next one, and the last byte is echoed too, which completes the
    // exchange.
    for (int k = 3; k <= 113; ++k) {
        const QByteArray b = readBytes(port, 1, kByteTimeoutMs);
        if (b.isEmpty())
            break;
        reply += b;
        send(port, b);
    }
    return reply;
}

// The system's side of a configuration write: 0x96, then one payload byte per logger byte. Returns the
// number of logger bytes received, the echo included (108 for a whole write).
int runConfigurationWrite(QSerialPort &port)
{
    constexpr int kByteTimeoutMs = 300;
    send(port, bytes({0x55}));
    if (readBytes(port, 1, kByteTimeoutMs).size() != 1)
        return 0;
    send(port, bytes({0x96}));
    // Starts at 1 for the echo of 0x55, so the count equals the number of the last logger byte
    // received. If the logger stops after 30, the loop adds 29, for k = 2 to 30, and ends at k =
    // 31.
    int received = 1;
    for (int k = 2; k <= 108; ++k) {
        if (readBytes(port, 1, kByteTimeoutMs).isEmpty())
            break;
        ++received;
        // A valid payload: blanks, the interval 5 and the clock 10:15:00 07/09/16.
        const int position = k - 1;
        // Positions count from 1 within the payload: 1 to 100 are the text fields (30 + 35 + 15 +
        // 15 + 5), 101 the interval and 102 to 107 the clock. At k = 102, for example, position is
        // 101 and 0x05 goes out. Clock digits are written as read, so a quarter past is 0x15, not
        // 15.
        const char byte = position == 101   ? char(0x05)
                          : position == 102 ? char(0x10)
                          : position == 103 ? char(0x15)
                          : position == 104 ? char(0x00)
                          : position == 105 ? char(0x07)
                          : position == 106 ? char(0x09)
                          : position == 107 ? char(0x16)
                                            : ' ';
        send(port, QByteArray(1, byte));
    }
    return received;
}

// Returns an empty array if either handshake byte is wrong or missing. Otherwise it returns what
// arrived, so a full image has 4096 * 64 = 262144 bytes and a shorter one ends inside the block
// that failed.
QByteArray runDownload(QSerialPort &port)
{
    send(port, bytes({0x55}));
    if (readBytes(port, 1) != bytes({0x55}))
        return {};
    send(port, bytes({0xAA}));
    if (readBytes(port, 1) != bytes({0xAA}))
        return {};
    QByteArray image;
    for (int block = 0; block < 4096; ++block) {
        send(port, bytes({0x55}));
        // The whole block is collected before the next 0x55 goes out, because that byte is the
        // request for the following block.
        const QByteArray b = readBytes(port, 64);
        image += b;
        if (b.size() != 64)
            break;
    }
    // One more 0x55 follows the last block. The logger has to take it as the end of the download
    // and not as the start of a new exchange, which download() checks by reading the configuration
    // afterwards.
    send(port, bytes({0x55}));
    return image;
}

// Builds the image in the test process from the same parameters the simulator is given on its
// command line. The QByteArray constructor copies the bytes, so the result outlives the local
// image.
QByteArray expectedImage(const loggersim::ImageParams &params)
{
    const auto image = loggersim::generateMemoryImage(params);
    return QByteArray(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
}

} // namespace

// Each test starts its own simulator process, plays the system's side byte by byte, and then
// compares what came back and what the simulator wrote to its events file. The other process
// writes that file in its own time, so most event checks poll with a QTRY macro. Rows in the _data
// methods pass command-line options that bring about one fault or variant each.
class tst_LoggerSim : public QObject
{
    Q_OBJECT

private slots:
    void probeAnswerLength_data();
    void probeAnswerLength();
    void liveFrameFromRawValues();
    void configurationRead_data();
    void configurationRead();
    void readReportsWrongEcho();
    void readFaults_data();
    void readFaults();
    void writeThenReadBack();
    void writeReportsBadClock();
    void writeWithClockThatIgnoresIt();
    void download_data();
    void download();
    void downloadFaults_data();
    void downloadFaults();
    void serialNumberExchange_data();
    void serialNumberExchange();
    void memoryFromFile_data();
    void memoryFromFile();
    void dumpedMemoryIsTheGeneratedImage();
    void linkFollowsSlaveUntilTerminated();
    void servedAgainAfterClose();
    void idleResetEndsHalfDoneExchange();
    void writeStops_data();
    void writeStops();
    void liveStops_data();
    void liveStops();
    void readStopsOnce();
    void tcpPortServesOneClientAtATime();
    void tcpListenRefusedWithALink();
};

void tst_LoggerSim::probeAnswerLength_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("length");
    QTest::newRow("live frame") << QStringList{} << 31;
    QTest::newRow("short answer") << QStringList{"--short-answer"} << 20;
    QTest::newRow("one byte too many") << QStringList{"--extra-live-byte"} << 32;
    QTest::newRow("silent port") << QStringList{"--silent"} << 0;
    // At 19200 baud with 10 bits a byte, a byte takes about 0.52 ms, so the gaps of a paced frame
    // are far below the 100 ms of quiet that would end the reading.
    QTest::newRow("paced at the line rate") << QStringList{"--pace"} << 31;
}

void tst_LoggerSim::probeAnswerLength()
{
    QFETCH(QStringList, args);
    QFETCH(int, length);
    Sim sim(args);
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    send(*port, bytes({0xBE}));
    // Reading until silence, rather than for a fixed count, is what lets one check cover frames
    // that are too short, too long or absent.
    QCOMPARE(readSurplus(*port).size(), length);
}

void tst_LoggerSim::liveFrameFromRawValues()
{
    Sim sim({"--live-raw", "0x2BC,600,80,0x96,300,0,14,3,125", "--extra-live-byte-once", "2"});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    QByteArray expected(31, '\0');
    // The nine raw values fill 15 bytes, high byte first: 0x2BC gives 02 BC and 600 gives 02 58,
    // while 80, 0 and 14 take one byte each. Bytes 0 to 2 and 18 to 30 of the frame stay zero.
    expected.replace(
        3, 15,
        bytes({0x02, 0xBC, 0x02, 0x58, 0x50, 0x00, 0x96, 0x01, 0x2C, 0x00, 0x0E, 0x00, 0x03, 0x00, 0x7D}));
    for (int frame = 1; frame <= 3; ++frame) {
        send(*port, bytes({0xBE}));
        // Only the second frame carries the surplus byte.
        QCOMPARE(readSurplus(*port), frame == 2 ? expected + bytes({0x00}) : expected);
    }
    QCOMPARE(sim.events(), (QStringList{"probe", "live", "live"}));
}

void tst_LoggerSim::configurationRead_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("record");    // bytes 3..107 of the reply
    QTest::addColumn<QByteArray>("clockHead"); // bytes 108.. that do not depend on the running second

    // The five texts make 100 bytes. With the 4 serial bytes before them and the interval after
    // them, a record is 105 bytes long, the length configurationRead() cuts out of the reply.
    const QByteArray defaults = padded("Servicio Meteorologico", 30) + padded("Estacion Norte", 35) +
                                padded("34 35 S", 15) + padded("58 22 O", 15) + padded("25", 5);
    // Hour and minute are the part of the clock compared here, since the seconds run on while the
    // test reads.
    QTest::newRow("station defaults")
        << QStringList{} << bytes({0x02, 0x08, 0x00, 0x57}) + defaults + bytes({0x05}) << bytes({0x10, 0x15});
    // Text travels in Windows-1252, where the euro sign is 0x80. The literal is split after \xD1
    // because the letter a that follows is a hex digit and would be drawn into the escape. The
    // six-digit altitude is cut to its field of 5, and the interval 60 is sent as 0x60.
    QTest::newRow("other station") << QStringList{"--serial",   "12345678", "--user",  "Año Ñandú €",
                                                  "--location", "x",        "--lat",   "1",
                                                  "--lon",      "2",        "--alt",   "123456",
                                                  "--interval", "60",       "--clock", "2019-12-31T23:59:00"}
                                   << bytes({0x12, 0x34, 0x56, 0x78}) +
                                          padded("A\xF1o \xD1"
                                                 "and\xFA \x80",
                                                 30) +
                                          padded("x", 35) + padded("1", 15) + padded("2", 15) +
                                          QByteArray("12345") + bytes({0x60})
                                   << bytes({0x23, 0x59});
    // The list is read as hexadecimal with or without 0x, so 13 becomes 0x13. These bytes are no
    // valid time; they must come back unchanged, which is why the full six are compared.
    QTest::newRow("raw clock and interval")
        << QStringList{"--clock-bytes", "0x24,0x60,0x1A,00,13,0x99", "--interval-code", "0x20"}
        << bytes({0x02, 0x08, 0x00, 0x57}) + defaults + bytes({0x20})
        << bytes({0x24, 0x60, 0x1A, 0x00, 0x13, 0x99});
    QTest::newRow("evaporation model")
        << QStringList{"--evaporation"} << bytes({0x02, 0x08, 0x00, 0x50}) + defaults + bytes({0x05})
        << bytes({0x10, 0x15});
}

void tst_LoggerSim::configurationRead()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, clockHead);
    Sim sim(args);
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    const QByteArray reply = runConfigurationRead(*port);
    // Byte n of the exchange is at index n - 1: the echo and 0x00 at 0 and 1, the record from 2 to
    // 106, the clock from 107 to 112.
    QCOMPARE(reply.size(), 113);
    QCOMPARE(reply.left(2), bytes({0x55, 0x00}));
    QCOMPARE(reply.mid(2, 105), record);
    QCOMPARE(reply.mid(107, clockHead.size()), clockHead);
    QCOMPARE(readSurplus(*port), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{"read ok"}, 1000);
}

// Plays the read by hand instead of through runConfigurationRead(), because one echo has to be
// wrong. The logger is expected to note the deviation and carry on to the end.
void tst_LoggerSim::readReportsWrongEcho()
{
    Sim sim({});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    send(*port, bytes({0x55}));
    QCOMPARE(readBytes(*port, 1), bytes({0x55}));
    send(*port, bytes({0x60}));
    QCOMPARE(readBytes(*port, 1), bytes({0x00}));
    send(*port, bytes({0x55}));
    QByteArray reply;
    // Bytes 3 to 6 are the serial number, 7 to 36 the user and 37 to 71 the location. "Estacion
    // Norte" has 14 letters and ends at byte 50, so byte 57 is a blank, the 0x20 named in the
    // message.
    for (int k = 3; k <= 113; ++k) {
        const QByteArray b = readBytes(*port, 1);
        QCOMPARE(b.size(), 1);
        reply += b;
        // Byte 57 is inside the location "Estacion Norte" blanks: answer it wrongly.
        send(*port, k == 57 ? bytes({0x42}) : b);
    }
    QCOMPARE(reply.size(), 111);
    QTRY_COMPARE_WITH_TIMEOUT(
        sim.events(), (QStringList{"deviation lectura: byte 57: esperaba 0x20, recibido 0x42", "read ok"}),
        1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.standardError().contains("logger-sim: lectura: byte 57: esperaba 0x20, recibido 0x42\n"), 1000);
}

void tst_LoggerSim::readFaults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("surplus");
    QTest::addColumn<QString>("event");
    QTest::newRow("stops after byte 40")
        << QStringList{"--stop-read-after", "40"} << 40 << QByteArray() << "read stopped 40";
    // The helper stops at 113 bytes, so the extra one is left in the port for readSurplus() and
    // does not change the length.
    QTest::newRow("114th byte") << QStringList{"--read-extra-byte"} << 113 << bytes({0x00}) << "read ok";
    QTest::newRow("wrong first byte")
        << QStringList{"--wrong-echo", "41"} << 113 << QByteArray() << "read ok";
}

void tst_LoggerSim::readFaults()
{
    QFETCH(QStringList, args);
    QFETCH(int, length);
    QFETCH(QByteArray, surplus);
    QFETCH(QString, event);
    Sim sim(args);
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    const QByteArray reply = runConfigurationRead(*port);
    QCOMPARE(reply.size(), length);
    QCOMPARE(reply.at(0), args.contains("--wrong-echo") ? char(0x41) : char(0x55));
    QCOMPARE(readSurplus(*port), surplus);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{event}, 1000);
}

void tst_LoggerSim::writeThenReadBack()
{
    Sim sim({});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    // The literal is split after \xBA because the digit 3 would otherwise be read as part of the
    // escape.
    const QByteArray payload = padded("Usuario Nuevo", 30) +
                               padded("Campo \xBA"
                                      "3",
                                      35) +
                               padded("31 20 S", 15) + padded("64 10 O", 15) + padded("410", 5) +
                               bytes({0x15}) + bytes({0x09, 0x05, 0x07, 0x03, 0x03, 0x16});
    QCOMPARE(payload.size(), 107);
    send(*port, bytes({0x55}));
    QCOMPARE(readBytes(*port, 1), bytes({0x55}));
    send(*port, bytes({0x96}));
    // Here k is the number of the logger's byte, and byte 2 asks for payload index 0, so the index
    // is k - 2 and runs from 0 to 106. Waiting for the logger's byte before each answer keeps the
    // two sides in step.
    for (int k = 2; k <= 108; ++k) {
        QCOMPARE(readBytes(*port, 1).size(), 1);
        send(*port, payload.mid(k - 2, 1));
    }
    QCOMPARE(readSurplus(*port), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{"write ok " + QString::fromLatin1(payload.toHex())},
                              1000);

    const QByteArray reply = runConfigurationRead(*port);
    QCOMPARE(reply.size(), 113);
    // The payload carries no serial number, so the write must leave the default one as it was.
    QCOMPARE(reply.mid(2, 4), bytes({0x02, 0x08, 0x00, 0x57}));
    QCOMPARE(reply.mid(6, 101), payload.left(101));
    // The clock runs on from the written time; the read follows within a second or two.
    QCOMPARE(reply.mid(107, 2), bytes({0x09, 0x05}));
    // Written as 07 seconds, so up to two seconds may pass before the clock is read. The minute
    // cannot roll over in that time, which is why hour and minute are compared exactly.
    QVERIFY(quint8(reply.at(109)) >= 0x07 && quint8(reply.at(109)) <= 0x09);
    QCOMPARE(reply.mid(110, 3), bytes({0x03, 0x03, 0x16}));

    // The write erased the data memory.
    const QByteArray image = runDownload(*port);
    QCOMPARE(image.size(), 262144);
    QCOMPARE(image, QByteArray(262144, char(0xFF)));
}

void tst_LoggerSim::writeReportsBadClock()
{
    Sim sim({"--write-extra-byte"});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    // The messages count payload bytes from 1: 100 letters, the interval at 101, then the hour at
    // 102 and the day at 105. 0x24 stands for hour 24, one past the last, and 0x1A is not made of
    // two decimal digits.
    QByteArray payload = QByteArray(100, 'a') + bytes({0x05}) + bytes({0x24, 0x05, 0x07, 0x1A, 0x03, 0x16});
    send(*port, bytes({0x55}));
    QCOMPARE(readBytes(*port, 1), bytes({0x55}));
    send(*port, bytes({0x96}));
    for (int k = 2; k <= 108; ++k) {
        QCOMPARE(readBytes(*port, 1).size(), 1);
        send(*port, payload.mid(k - 2, 1));
    }
    QCOMPARE(readSurplus(*port), bytes({0x00}));
    const QStringList events = sim.events();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0), "deviation escritura: byte 102: hora no valido 0x24");
    QCOMPARE(events.at(1), "deviation escritura: byte 105: dia no valido 0x1A");
    // The deviations do not stop the write: it still ends as ok, followed by the payload in
    // hexadecimal.
    QVERIFY(events.at(2).startsWith("write ok "));
}

void tst_LoggerSim::writeWithClockThatIgnoresIt()
{
    Sim sim({"--clock-ignores-write", "--clock", "2016-09-07T10:15:00"});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    // The clock sent, 09:05:07 on 03/03/17, differs from the starting one in hour, minute, day,
    // month and year, so a logger that did take it would be noticed in the fields compared below.
    const QByteArray payload = padded("Usuario Nuevo", 30) + padded("Campo", 35) + padded("31 20 S", 15) +
                               padded("64 10 O", 15) + padded("410", 5) + bytes({0x15}) +
                               bytes({0x09, 0x05, 0x07, 0x03, 0x03, 0x17});
    send(*port, bytes({0x55}));
    QCOMPARE(readBytes(*port, 1), bytes({0x55}));
    send(*port, bytes({0x96}));
    for (int k = 2; k <= 108; ++k) {
        QCOMPARE(readBytes(*port, 1).size(), 1);
        send(*port, payload.mid(k - 2, 1));
    }
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{"write ok " + QString::fromLatin1(payload.toHex())},
                              1000);

    // Texts and interval are taken; the clock runs on from where it was, and the memory is erased all the
    // same.
    const QByteArray reply = runConfigurationRead(*port);
    QCOMPARE(reply.size(), 113);
    QCOMPARE(reply.mid(6, 101), payload.left(101));
    // Index 109, the seconds, is left out because the clock is running.
    QCOMPARE(reply.mid(107, 2), bytes({0x10, 0x15}));
    QCOMPARE(reply.mid(110, 3), bytes({0x07, 0x09, 0x16}));
    QCOMPARE(runDownload(*port), QByteArray(262144, char(0xFF)));
}

void tst_LoggerSim::download_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("evaporation");
    QTest::addColumn<quint64>("seed");
    loggersim::ImageParams defaults;
    QTest::newRow("default image") << QStringList{} << 2000 << false << quint64(defaults.seed);
    QTest::newRow("evaporation, other seed")
        << QStringList{"--evaporation", "--records", "10", "--seed", "7"} << 10 << true << quint64(7);
}

void tst_LoggerSim::download()
{
    QFETCH(QStringList, args);
    QFETCH(int, records);
    QFETCH(bool, evaporation);
    QFETCH(quint64, seed);
    Sim sim(args);
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    const QByteArray image = runDownload(*port);
    loggersim::ImageParams params;
    params.records = records;
    params.evaporation = evaporation;
    params.seed = seed;
    QCOMPARE(image.size(), 262144);
    QVERIFY(image == expectedImage(params));
    // Records start at row 6 with the first sample time, 2016-09-01 00:00:00.
    QCOMPARE(image.mid(384, 6), bytes({0x00, 0x00, 0x00, 0x01, 0x09, 0x16}));
    // A record takes 32 bytes, so with 2000 records the first byte after them is at 384 + 64000 =
    // 64384. It must still be erased.
    QCOMPARE(image.at(384 + records * 32), char(0xFF));
    // Closed by hand, because the assignment below opens the new port before it destroys the old
    // one, and the same device would then be held twice.
    port->close();
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{"download ok"}, 1000);

    // The closing 0x55 was swallowed: the next exchange starts cleanly.
    port = openPort(sim.slavePath());
    QVERIFY(port);
    QCOMPARE(runConfigurationRead(*port).size(), 113);
}

void tst_LoggerSim::downloadFaults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("handshake"); // echo and confirmation
    QTest::addColumn<int>("lastBlock");        // last block that arrives whole
    QTest::addColumn<QByteArray>("surplus");   // what follows that block
    QTest::addColumn<QString>("event");
    // Blocks count from 0, so a lastBlock of 1 means that two blocks arrive whole and block 2 is
    // the one pending when the port closes. A wrong handshake byte is the logger's sole fault in
    // its row: the blocks still follow it.
    QTest::newRow("wrong echo") << QStringList{"--wrong-echo", "0x41"} << bytes({0x41, 0xAA}) << 1
                                << QByteArray() << "download aborted block 2";
    QTest::newRow("wrong confirmation") << QStringList{"--wrong-confirm", "AB"} << bytes({0x55, 0xAB}) << 1
                                        << QByteArray() << "download aborted block 2";
    QTest::newRow("surplus byte") << QStringList{"--surplus-after-block", "1"} << bytes({0x55, 0xAA}) << 1
                                  << bytes({0x00}) << "download aborted block 2";
    QTest::newRow("silence") << QStringList{"--silence-after-block", "1"} << bytes({0x55, 0xAA}) << 1
                             << QByteArray() << "download aborted block 2";
}

void tst_LoggerSim::downloadFaults()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, handshake);
    QFETCH(int, lastBlock);
    QFETCH(QByteArray, surplus);
    QFETCH(QString, event);
    Sim sim(args);
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    const QByteArray image = expectedImage(loggersim::ImageParams{});
    send(*port, bytes({0x55}));
    QCOMPARE(readBytes(*port, 1), handshake.left(1));
    send(*port, bytes({0xAA}));
    QCOMPARE(readBytes(*port, 1), handshake.mid(1));
    for (int block = 0; block <= lastBlock; ++block) {
        send(*port, bytes({0x55}));
        QCOMPARE(readBytes(*port, 64), image.mid(block * 64, 64));
    }
    QCOMPARE(readSurplus(*port), surplus);
    // So far no unanswered request has been made, so the empty surplus proves nothing about the
    // silence. This further request must bring no bytes.
    if (args.contains("--silence-after-block")) {
        send(*port, bytes({0x55}));
        QCOMPARE(readSurplus(*port), QByteArray());
    }
    // The logger is still waiting for the next request; closing the port is what ends the download
    // and produces the aborted event.
    port->close();
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{event}, 1000);
}

void tst_LoggerSim::serialNumberExchange_data()
{
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("last pair twice") << bytes({0x12, 0x34, 0x56, 0x78, 0x78})
                                     << QStringList{"serial ok 12345678"};
    // The fifth answer should repeat the fourth. It is byte 6 of the exchange because the echo of
    // 0x55 is byte 1. On a mismatch the first four answers still become the serial number.
    QTest::newRow("last pair differs")
        << bytes({0x02, 0x08, 0x00, 0x57, 0x75})
        << QStringList{"deviation serie: byte 6: esperaba 0x57, recibido 0x75", "serial ok 02080057"};
}

void tst_LoggerSim::serialNumberExchange()
{
    QFETCH(QByteArray, answers);
    QFETCH(QStringList, events);
    // The starting number differs from those in both rows, so the read at the end shows that the
    // exchange itself changed it.
    Sim sim({"--serial", "99999999"});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    send(*port, bytes({0x55}));
    QCOMPARE(readBytes(*port, 1), bytes({0x55}));
    send(*port, bytes({0x64}));
    for (char answer : answers) {
        QCOMPARE(readBytes(*port, 1).size(), 1);
        send(*port, QByteArray(1, answer));
    }
    QCOMPARE(readSurplus(*port), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), events, 1000);
    const QByteArray reply = runConfigurationRead(*port);
    QCOMPARE(reply.mid(2, 4), answers.left(4));
}

void tst_LoggerSim::memoryFromFile_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::newRow("shorter: erased after the file") << 1000;
    QTest::newRow("longer: cut to the memory size") << 262144 + 100;
}

void tst_LoggerSim::memoryFromFile()
{
    QFETCH(int, fileSize);
    QTemporaryDir dir;
    const QString path = dir.filePath("memoria.bin");
    QByteArray content(fileSize, '\0');
    // The pattern repeats after 251 bytes, which is not a multiple of the 64-byte block, so
    // neighbouring blocks differ and a repeated or skipped one would show.
    for (int i = 0; i < fileSize; ++i)
        content[i] = char(i * 7 % 251);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the content to disk before the simulator starts and reads it.
    file.close();

    Sim sim({"--memory", path});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    const QByteArray image = runDownload(*port);
    QCOMPARE(image.size(), 262144);
    // A file of 1000 bytes is followed by 261144 bytes of 0xFF. For the longer file, left() drops
    // the last 100 bytes and the padding adds none.
    QVERIFY(image == content.left(262144).leftJustified(262144, char(0xFF)));
}

void tst_LoggerSim::dumpedMemoryIsTheGeneratedImage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dump.bin");
    QProcess dump;
    // With --dump-memory the program writes the file and exits without serving a port, so a plain
    // QProcess is waited for here in place of a Sim.
    dump.start(QStringLiteral(LOGGER_SIM_PATH),
               {"--dump-memory", path, "--records", "300", "--interval", "15"});
    QVERIFY(dump.waitForFinished(5000));
    QCOMPARE(dump.exitCode(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    loggersim::ImageParams params;
    params.records = 300;
    params.intervalMinutes = 15;
    const QByteArray image = file.readAll();
    QVERIFY(image == expectedImage(params));
    // The second record is one interval after the first: 00:15:00 on 01/09/2016.
    QCOMPARE(image.mid(384 + 32, 6), bytes({0x00, 0x15, 0x00, 0x01, 0x09, 0x16}));
}

void tst_LoggerSim::linkFollowsSlaveUntilTerminated()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyLOGGER");
    // Sim is not used because the process must be ended by a signal and its exit status examined.
    QProcess process;
    process.start(QStringLiteral(LOGGER_SIM_PATH), {"--link", link});
    QVERIFY(process.waitForStarted(3000));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 3000);
    const QString slave = QString::fromLocal8Bit(process.readLine()).trimmed();
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
    auto port = openPort(link);
    QVERIFY(port);
    send(*port, bytes({0xBE}));
    QCOMPARE(readBytes(*port, 31).size(), 31);
    process.terminate();
    QVERIFY(process.waitForFinished(3000));
    // terminate() sends SIGTERM. A process that dies of the signal would be reported as a crash,
    // so a normal exit with code 0 shows that it handled the signal and left by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // exists() follows the link and is false for one whose target is gone, so isSymLink() is
    // needed as well to catch a dangling link.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void tst_LoggerSim::servedAgainAfterClose()
{
    Sim sim({});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    send(*port, bytes({0xBE}));
    QCOMPARE(readBytes(*port, 31).size(), 31);
    // A read left half-way by a close is dropped; the logger waits for a new command.
    send(*port, bytes({0x55}));
    QCOMPARE(readBytes(*port, 1), bytes({0x55}));
    send(*port, bytes({0x60}));
    QCOMPARE(readBytes(*port, 1), bytes({0x00}));
    port->close();
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), (QStringList{"probe", "read aborted byte 2"}), 1000);

    port = openPort(sim.slavePath());
    QVERIFY(port);
    // Nothing of the dropped exchange may reach the new opening; a late byte here would be taken
    // for an answer to the next command.
    QCOMPARE(readSurplus(*port, 50), QByteArray());
    QCOMPARE(runConfigurationRead(*port).size(), 113);
    for (int frame = 0; frame < 2; ++frame) {
        send(*port, bytes({0xBE}));
        QCOMPARE(readBytes(*port, 31).size(), 31);
    }
    // The first frame after the reopen is the probe of a new connection, the next one live data.
    QTRY_COMPARE_WITH_TIMEOUT(
        sim.events(), (QStringList{"probe", "read aborted byte 2", "read ok", "probe", "live"}), 1000);
}

void tst_LoggerSim::idleResetEndsHalfDoneExchange()
{
    Sim sim({"--stop-read-after", "5", "--idle-reset-ms", "100"});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    QCOMPARE(runConfigurationRead(*port).size(), 5);
    // Once the logger has given up, a new command byte opens a new exchange on the same open port.
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{"read stopped 5"}, 1000);
    // The idle time itself is under test here, so this one wait is real.
    QTest::qWait(150);
    // Without --fault-once the stop applies to this read too. Getting 5 bytes again, and not 0,
    // shows that the idle time ended the first exchange and the 0x55 opened a new one.
    QCOMPARE(runConfigurationRead(*port).size(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), (QStringList{"read stopped 5", "read stopped 5"}), 1000);
}

void tst_LoggerSim::writeStops_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("secondEvent");
    QTest::newRow("every write") << QStringList{} << 30 << "write stopped 30";
    // With --fault-once the second write runs whole: the echo and 107 more bytes make 108.
    QTest::newRow("first write only") << QStringList{"--fault-once"} << 108 << "write ok";
}

void tst_LoggerSim::writeStops()
{
    QFETCH(QStringList, args);
    QFETCH(int, second);
    QFETCH(QString, secondEvent);
    Sim sim(QStringList{"--stop-write-after", "30", "--idle-reset-ms", "100"} + args);
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    QCOMPARE(runConfigurationWrite(*port), 30);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{"write stopped 30"}, 1000);
    // The idle time itself ends the half-done write; this one wait is real.
    QTest::qWait(150);
    QCOMPARE(runConfigurationWrite(*port), second);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events().size(), 2, 1000);
    // Compared by its beginning because "write ok" is followed by the payload in hexadecimal.
    QVERIFY2(sim.events().at(1).startsWith(secondEvent), qPrintable(sim.events().at(1)));
}

void tst_LoggerSim::liveStops_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("fifthRequest");
    QTest::newRow("until the port is opened again") << QStringList{} << 0;
    QTest::newRow("one request only") << QStringList{"--fault-once"} << 31;
}

void tst_LoggerSim::liveStops()
{
    QFETCH(QStringList, args);
    QFETCH(int, fifthRequest);
    Sim sim(QStringList{"--stop-live-after", "3"} + args);
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    for (int request = 1; request <= 3; ++request) {
        send(*port, bytes({0xBE}));
        QCOMPARE(readBytes(*port, 31).size(), 31);
    }
    // The fourth request goes unanswered in both rows. The fifth tells them apart: still silent,
    // or answered again with --fault-once.
    send(*port, bytes({0xBE}));
    QCOMPARE(readSurplus(*port), QByteArray());
    send(*port, bytes({0xBE}));
    // The shorter limit matters in the silent row, where the whole of it passes before the read
    // gives up with 0 bytes.
    QCOMPARE(readBytes(*port, 31, 300).size(), fifthRequest);
    QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("live stopped 3")), 1000);

    // Counted per opening of the port: a new opening is answered again.
    port->close();
    port = openPort(sim.slavePath());
    QVERIFY(port);
    send(*port, bytes({0xBE}));
    QCOMPARE(readBytes(*port, 31).size(), 31);
}

void tst_LoggerSim::readStopsOnce()
{
    Sim sim({"--stop-read-after", "40", "--fault-once", "--idle-reset-ms", "100"});
    auto port = openPort(sim.slavePath());
    QVERIFY(port);
    QCOMPARE(runConfigurationRead(*port).size(), 40);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), QStringList{"read stopped 40"}, 1000);
    QTest::qWait(150);
    // The fault was spent on the first read, so once the idle time has ended that exchange, the
    // same command gives the full 113 bytes.
    QCOMPARE(runConfigurationRead(*port).size(), 113);
    QTRY_COMPARE_WITH_TIMEOUT(sim.events(), (QStringList{"read stopped 40", "read ok"}), 1000);
}

void tst_LoggerSim::tcpPortServesOneClientAtATime()
{
    // A raw port of a serial device server: the same logger, one client at a time.
    Sim sim({"--listen", "127.0.0.1:0"});
    // Port 0 lets the system choose a free port, so the real number has to be taken from the URL
    // the process prints. Text that is not a number converts to 0 and fails the check below.
    const QString url = sim.slavePath();
    QVERIFY2(url.startsWith("tcp://127.0.0.1:"), qPrintable(url));
    const quint16 port = quint16(url.mid(url.lastIndexOf(':') + 1).toUInt());
    QVERIFY(port != 0);
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(first.waitForConnected(3000));
    first.write(bytes({0xBE}));
    QByteArray answer;
    // TCP may deliver the frame in several pieces, so reading goes on until 31 bytes are here or a
    // wait fails.
    while (answer.size() < 31 && first.waitForReadyRead(1000))
        answer += first.readAll();
    QCOMPARE(answer.size(), 31);

    // A second client while the first holds the port is closed at once.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(second.waitForConnected(3000));
    // The wait also fails on a plain timeout. The state and the error checked next show that the
    // server really closed the connection.
    QVERIFY(!second.waitForReadyRead(3000));
    QCOMPARE(second.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(second.error(), QAbstractSocket::RemoteHostClosedError);

    // Once the first is gone, the next is served, a half-done exchange of the first forgotten.
    first.write(bytes({0x55}));
    // Waiting for the echo makes sure the exchange has begun before the client leaves; otherwise
    // there would be nothing half-done to forget.
    QVERIFY(first.waitForReadyRead(1000));
    first.disconnectFromHost();
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(third.waitForConnected(3000));
    QTest::qWait(100);
    third.write(bytes({0xBE}));
    answer.clear();
    while (answer.size() < 31 && third.waitForReadyRead(1000))
        answer += third.readAll();
    QCOMPARE(answer.size(), 31);
    // The client that was turned away leaves no event. The last 0xBE counts as a probe, not as
    // live data, because it is the first on a new connection.
    QTRY_COMPARE(sim.events(), (QStringList{"probe", "select aborted port closed", "probe"}));
}

void tst_LoggerSim::tcpListenRefusedWithALink()
{
    QProcess process;
    process.start(QStringLiteral(LOGGER_SIM_PATH), {"--listen", "127.0.0.1:0", "--link", "/tmp/x"});
    // The process must end by itself; exit code 2 and the message together show that it refused
    // the two options and did not fail for another reason.
    QVERIFY(process.waitForFinished(3000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("--link y --listen no van juntos"));
}

// Creates a QCoreApplication, which the timed waits and the process and socket classes rely on,
// without needing a display.
QTEST_GUILESS_MAIN(tst_LoggerSim)
#include "tst_loggersim.moc"
