// SPDX-License-Identifier: GPL-3.0-or-later
// The logger behind a serial device server: Debian's ser2net, started by the tests on loopback in raw and
// telnet(rfc2217) mode in front of logger-sim's pseudo-terminal. telelog-cli's files over the network are the
// ones it writes over the pseudo-terminal itself; config and live work; a server killed half-way, a port
// nobody listens on, a server that does not confirm the line and one whose port is busy each end as a script
// expects; and the window finds the logger at an address of TELELOG_PORTS.

#include "cli/commands.h"
#include "cliprocess.h"
#include "e2etest.h"
#include "fakeserialportlist.h"
#include "hostporttable.h"
#include "ser2netprocess.h"
#include "telnetstub.h"
#include "transportfactory.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Given to every download whose CSV is compared, so that the time of the run cannot make two files
// differ.
const QString kExportTime = QStringLiteral("2016-09-07T21:04:05");

// telelog-cli in the test's process over the host's transports, its waits five times shorter (the network's
// own limits are not the clock's: they run in real time).
struct CliOverHost
{
    HostDeviceFactory serial;
    ListPortTable ports;
    ScaledClock clock{5.0, 150};
    HostFiles files;
    FakeSerialPortList portList;
    // Every run gets this same object, and the tests here leave it alone: each run ends by itself.
    StopRequests stop;
    QByteArray out;
    QByteArray err;

    // Runs one command to its end and returns its exit status; the call blocks, so a test that
    // must act while the command runs uses CliProcess instead. The environment points at the
    // members and at two local buffers, hence it must not outlive the call.
    int run(const QStringList &arguments)
    {
        // A QBuffer opened WriteOnly starts at position 0 and does not cut what is already there:
        // without the clearing, a short output would keep the tail of a longer one before it.
        out.clear();
        err.clear();
        QBuffer outDevice(&out);
        QBuffer errDevice(&err);
        outDevice.open(QIODevice::WriteOnly);
        errDevice.open(QIODevice::WriteOnly);
        CliEnvironment env;
        env.clock = &clock;
        env.files = &files;
        env.portList = &portList;
        env.ports = &ports;
        env.serial = &serial;
        env.out = &outDevice;
        env.err = &errDevice;
        env.stop = &stop;
        // The program name goes first, where argv[0] would be; callers pass only the command and
        // its options.
        return runCli(QStringList{QStringLiteral("telelog-cli")} + arguments, env);
    }
    // The newline that ends the last line gives no extra empty entry, and blank lines are dropped
    // too: "a\n\nb\n" counts as two lines.
    QStringList errLines() const { return QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts); }
};

// A file that cannot be opened reads as empty, like one with no bytes. Equality of two results
// therefore does not show that the files exist; downloadSameAsOverThePty checks sizes as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reference image: a second simulator run with the same options writes its memory to a file
// and exits. A start that fails, 10 s without an end or a non-zero exit code all give an empty
// array, which matches no downloaded image.
QByteArray dumpMemory(const QStringList &simulator)
{
    // Declared before the process, so destroyed after it: a dump still running at the timeout is
    // killed before its directory goes. The file's bytes are read before either happens.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dump.rgt"));
    QProcess dump;
    dump.start(SimProcess::program(), simulator + QStringList{QStringLiteral("--dump-memory"), path});
    if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
        return {};
    return readFile(path);
}

// Hidden names count as well, so a temporary file with a leading dot left by a broken download is
// seen. Subdirectories are not listed.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

// Matches the start of the event only, as whatever follows "write ok" does not matter to the
// caller.
bool wroteConfiguration(const SimProcess &sim)
{
    for (const QString &event : sim.events()) {
        if (event.startsWith(QStringLiteral("write ok")))
            return true;
    }
    return false;
}

// Getting a free port on ::1 is the test: 0 is taken to mean that the address cannot be used here.
bool hasIpv6Loopback()
{
    return Ser2netProcess::freePort(QStringLiteral("::1")) != 0;
}

} // namespace

// QSKIP returns from the function it stands in, so this belongs directly in a test method, before
// anything is started; in a helper it would leave only the helper. Tests that need no ser2net
// process, such as refusedAtOnce, do without it and run everywhere.
#define REQUIRE_SER2NET()                                                                                    \
    if (Ser2netProcess::program().isEmpty())                                                                 \
    QSKIP("ser2net is not installed (Debian package ser2net): no serial device server to test against")

// Qt Test runs the private slots in order and calls the matching _data slot first for the rows.
// Each test starts its own simulator and server, so none depends on what another left behind.
// CliOverHost serves where only the results count; CliProcess, a separate process, where time is
// measured or the test has to act during the command.
class TestE2eNetwork : public QObject
{
    Q_OBJECT
private slots:
    void downloadSameAsOverThePty_data();
    void downloadSameAsOverThePty();
    void downloadFromALoggerOnTcp();
    void configAndLive_data();
    void configAndLive();
    void setClockThroughTheServer();
    void serverKilledHalfWay_data();
    void serverKilledHalfWay();
    void refusedAtOnce_data();
    void refusedAtOnce();
    void lineNotConfirmed_data();
    void lineNotConfirmed();
    void busyPortTriedAgain();
    void busyPortForGood();
    void malformedAddressIsBadUsage_data();
    void malformedAddressIsBadUsage();
    void windowFindsTheLoggerAtAnAddress();
};

void TestE2eNetwork::downloadSameAsOverThePty_data()
{
    // The mode travels as an int and is cast back to Ser2netProcess::Mode by the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("simulator");
    const QStringList ordinary{QStringLiteral("--records"), QStringLiteral("3000")};
    // Empty records are 0xFF throughout: the telnet server doubles most of the memory.
    const QStringList evaporation{QStringLiteral("--evaporation"), QStringLiteral("--records"),
                                  QStringLiteral("9000"), QStringLiteral("--location"),
                                  QStringLiteral("Estaci\u00f3n 3")};
    QTest::newRow("raw") << int(Ser2netProcess::Mode::Raw) << QStringLiteral("127.0.0.1") << ordinary;
    QTest::newRow("rfc2217") << int(Ser2netProcess::Mode::Rfc2217) << QStringLiteral("127.0.0.1") << ordinary;
    QTest::newRow("rfc2217, evaporation model")
        << int(Ser2netProcess::Mode::Rfc2217) << QStringLiteral("127.0.0.1") << evaporation;
    QTest::newRow("raw over IPv6") << int(Ser2netProcess::Mode::Raw) << QStringLiteral("::1") << ordinary;
}

// Downloads one simulator's memory twice, first from the pseudo-terminal and then through the
// server, and compares the files with each other and with the simulator's own dump. Only one of
// the two paths is in use at a time, as run() returns before the next download starts.
void TestE2eNetwork::downloadSameAsOverThePty()
{
    REQUIRE_SER2NET();
    QFETCH(int, mode);
    QFETCH(QString, host);
    QFETCH(QStringList, simulator);
    if (host == QStringLiteral("::1") && !hasIpv6Loopback())
        QSKIP("this host has no IPv6 loopback address");
    SimProcess sim(simulator);
    QVERIFY(sim.started());
    Ser2netProcess server(sim.devicePath(), Ser2netProcess::Mode(mode), host);
    QVERIFY2(server.started(), qPrintable(server.log()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    CliOverHost t;
    const QString overPty = dir.filePath(QStringLiteral("pty.CSV"));
    const QString overNetwork = dir.filePath(QStringLiteral("red.CSV"));
    for (const auto &[port, csv] :
         {std::pair{sim.devicePath(), overPty}, std::pair{server.url(), overNetwork}}) {
        QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), port, QStringLiteral("--csv"),
                        csv, QStringLiteral("--quiet"), QStringLiteral("--export-time"), kExportTime}),
                 0);
        QVERIFY2(t.err.isEmpty(), t.err.constData());
    }
    // run() clears the output each time, so this is the network download's alone. Only the CSV was
    // named: the image takes the same base name with .rgt, and its path is printed first.
    QCOMPARE(QString::fromUtf8(t.out), dir.filePath(QStringLiteral("red.rgt")) + u'\n' + overNetwork + u'\n');
    const QByteArray image = readFile(dir.filePath(QStringLiteral("red.rgt")));
    // The whole memory: 4096 blocks, the total shown in the progress lines, of 64 bytes each make
    // 262144.
    QCOMPARE(image.size(), 262144);
    QCOMPARE(image, dumpMemory(simulator));
    QCOMPARE(image, readFile(dir.filePath(QStringLiteral("pty.rgt"))));
    const QByteArray csv = readFile(overNetwork);
    // Rules out that the comparison below passes on two empty files or on headers without records.
    QVERIFY(csv.size() > 100000);
    QCOMPARE(csv, readFile(overPty));
    // The simulator's view of both downloads: correct files would not show an exchange that it
    // found wrong.
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

void TestE2eNetwork::downloadFromALoggerOnTcp()
{
    // logger-sim as its own raw TCP port, no server in between: the files are the pseudo-terminal's.
    const QStringList simulator{QStringLiteral("--records"), QStringLiteral("5000")};
    SimProcess overTcp(simulator + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    // A separate process with the same options. The comparisons below rely on equal options giving
    // equal memory, here and in dumpMemory().
    SimProcess overPty(simulator);
    QVERIFY(overTcp.started() && overPty.started());
    QVERIFY2(overTcp.devicePath().startsWith(QStringLiteral("tcp://127.0.0.1:")),
             qPrintable(overTcp.devicePath()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliOverHost t;
    for (const auto &[port, csv] :
         {std::pair{overPty.devicePath(), dir.filePath(QStringLiteral("pty.CSV"))},
          std::pair{overTcp.devicePath(), dir.filePath(QStringLiteral("red.CSV"))}}) {
        QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), port, QStringLiteral("--csv"),
                        csv, QStringLiteral("--quiet"), QStringLiteral("--export-time"), kExportTime}),
                 0);
        QVERIFY2(t.err.isEmpty(), t.err.constData());
    }
    QCOMPARE(readFile(dir.filePath(QStringLiteral("red.rgt"))), dumpMemory(simulator));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("red.CSV"))),
             readFile(dir.filePath(QStringLiteral("pty.CSV"))));
    QVERIFY2(overTcp.errors().isEmpty(), qPrintable(overTcp.errors()));
}

void TestE2eNetwork::configAndLive_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("raw") << int(Ser2netProcess::Mode::Raw);
    QTest::newRow("rfc2217") << int(Ser2netProcess::Mode::Rfc2217);
}

// Three commands in a row through one server, each on a connection of its own: the server has to
// give the serial line free after each for the next to succeed.
void TestE2eNetwork::configAndLive()
{
    REQUIRE_SER2NET();
    QFETCH(int, mode);
    // The raw values are fixed so that every frame decodes to the same figures: 625, the second,
    // is shown as a temperature of 25, and 5, the last, as an evaporation of 0.05.
    SimProcess sim({QStringLiteral("--serial"), QStringLiteral("02080050"), QStringLiteral("--location"),
                    QStringLiteral("Finca Sur"), QStringLiteral("--live-raw"),
                    QStringLiteral("500,625,80,150,300,0,14,3,5")});
    QVERIFY(sim.started());
    Ser2netProcess server(sim.devicePath(), Ser2netProcess::Mode(mode));
    QVERIFY2(server.started(), qPrintable(server.log()));
    CliOverHost t;
    QCOMPARE(
        t.run({QStringLiteral("config"), QStringLiteral("--port"), server.url(), QStringLiteral("--json")}),
        0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());
    const QJsonObject config = QJsonDocument::fromJson(t.out).object();
    QCOMPARE(config.value(QStringLiteral("serial")).toString(), QStringLiteral("02080050"));
    // Trimmed, so blanks that pad the stored name do not count.
    QCOMPARE(config.value(QStringLiteral("location")).toString().trimmed(), QStringLiteral("Finca Sur"));

    QCOMPARE(t.run({QStringLiteral("live"), QStringLiteral("--port"), server.url(), QStringLiteral("--count"),
                    QStringLiteral("2"), QStringLiteral("--json")}),
             0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());
    // Two frames, each with the PC's time it came at.
    const QJsonObject frame =
        QJsonDocument::fromJson(
            "{\"evaporation\":0.05,\"humidity\":38,\"pressure\":100.7,\"radiation\":0.792,"
            "\"rainfall\":0.6,\"temperature\":25,\"wind_direction\":180,\"wind_speed\":5}")
            .object();
    // Without the trimming, the final newline would give a third, empty entry.
    const QList<QByteArray> lines = t.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (const QByteArray &line : lines) {
        QJsonObject shown = QJsonDocument::fromJson(line).object();
        // take() also removes the time, which differs from frame to frame. What is left must equal
        // the expected object exactly, so a field too many fails as much as a missing one.
        QVERIFY(QDateTime::fromString(shown.take(QStringLiteral("pc_time")).toString(), Qt::ISODateWithMs)
                    .isValid());
        QCOMPARE(shown, frame);
    }

    // With a port given, probe prints the address at which it found the logger, in the form it was
    // given.
    QCOMPARE(t.run({QStringLiteral("probe"), QStringLiteral("--port"), server.url()}), 0);
    QCOMPARE(QString::fromUtf8(t.out), server.url() + u'\n');
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

void TestE2eNetwork::setClockThroughTheServer()
{
    REQUIRE_SER2NET();
    // The write's last byte goes out right before its connection closes: it must still reach the logger.
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("2500"), QStringLiteral("--clock"),
                    QStringLiteral("2016-09-07T10:15:00")});
    QVERIFY(sim.started());
    Ser2netProcess server(sim.devicePath(), Ser2netProcess::Mode::Rfc2217);
    QVERIFY2(server.started(), qPrintable(server.log()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliOverHost t;
    QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), server.url(),
                    QStringLiteral("--quiet"), QStringLiteral("--csv"),
                    dir.filePath(QStringLiteral("datos.CSV")), QStringLiteral("--then-set-clock")}),
             0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());
    // Checked from the logger's side: the exit status above is only the command's own account of
    // the write.
    QVERIFY(wroteConfiguration(sim));
    // A new connection reads the clock back. The simulator started in 2016, so an offset under 2 s
    // from the PC's time comes from the write; the margin covers whole seconds and the time
    // between the two runs.
    QCOMPARE(
        t.run({QStringLiteral("config"), QStringLiteral("--port"), server.url(), QStringLiteral("--json")}),
        0);
    const double offset =
        QJsonDocument::fromJson(t.out).object().value(QStringLiteral("clock_offset_s")).toDouble();
    QVERIFY2(qAbs(offset) < 2, t.out.constData());
    // Every exchange ended with the logger's own last byte answered, none cut off by a close.
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

void TestE2eNetwork::serverKilledHalfWay_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("raw") << int(Ser2netProcess::Mode::Raw);
    QTest::newRow("rfc2217") << int(Ser2netProcess::Mode::Rfc2217);
}

void TestE2eNetwork::serverKilledHalfWay()
{
    REQUIRE_SER2NET();
    QFETCH(int, mode);
    // The logger holds still after block 2000, so that the server goes away while the download runs.
    SimProcess sim({QStringLiteral("--silence-after-block"), QStringLiteral("1999")});
    QVERIFY(sim.started());
    Ser2netProcess server(sim.devicePath(), Ser2netProcess::Mode(mode));
    QVERIFY2(server.started(), qPrintable(server.log()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QVERIFY(cli.start({QStringLiteral("download"), QStringLiteral("--port"), server.url()}));
    // 1639 is the first count that reaches 40% of 4096 (1638 is 39.99%). The logger goes on to
    // 2000 blocks, 48.8%, so this line is sure to come before the silence and the download cannot
    // be over by then.
    QVERIFY2(cli.waitForErr("descarga: 1639/4096 bloques, 40%", 30000), cli.err().constData());
    QElapsedTimer sinceKill;
    // Started before the kill, so that the time the kill takes is included and the limit below
    // errs on the strict side.
    sinceKill.start();
    server.kill();
    QVERIFY(cli.finish(10000));
    // The statuses differ by stage: 2 for bad usage, 3 for a port that could not be opened, 4 for
    // an exchange broken off after it had begun.
    QCOMPARE(cli.exitStatus(), 4);
    // Told at once, not after the logger's silence limit of 5 s.
    QVERIFY2(sinceKill.elapsed() < 4000, qPrintable(QString::number(sinceKill.elapsed())));
    // Progress lines come before it, as the command runs without --quiet; only the last line is
    // the error. The wait above has already shown that there is at least one.
    const QString last = cli.errLines().last();
    const QString start =
        QStringLiteral("telelog-cli: download: el intercambio en %1 terminó a medias: ").arg(server.url());
    QVERIFY2(last.startsWith(start), qPrintable(last));
    const QString reason = last.mid(start.size());
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(server.port());
    // A killed server's connection may end with an orderly close or with a reset, and the command
    // words the two differently. Either is right here; the second goes on with the system's own
    // reason, which is not compared.
    QVERIFY2(
        reason == QStringLiteral("el servidor %1 cortó la conexión").arg(endpoint) ||
            reason.startsWith(QStringLiteral("se perdió la conexión con el servidor %1: ").arg(endpoint)),
        qPrintable(reason));
    QVERIFY(cli.out().isEmpty());
    // The download ran in this directory: a partial image or CSV left there would show.
    QCOMPARE(filesIn(dir.path()), QStringList{});
}

void TestE2eNetwork::refusedAtOnce_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("raw") << QStringLiteral("tcp");
    QTest::newRow("rfc2217") << QStringLiteral("rfc2217");
}

void TestE2eNetwork::refusedAtOnce()
{
    QFETCH(QString, scheme);
    // A port that was free a moment ago and that nothing here listens on, so the system itself
    // refuses the connection.
    const quint16 port = Ser2netProcess::freePort();
    QVERIFY(port != 0);
    const QString url = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(cli.run({QStringLiteral("download"), QStringLiteral("--port"), url}), 3);
    // A busy port is tried again for 3 s, as busyPortForGood shows; ending sooner means that a
    // refusal is not. The time includes the start of the process.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // The whole error output is compared, so no progress line or second message may appear.
    QCOMPARE(cli.errLines(),
             QStringList{QStringLiteral("telelog-cli: download: no se puede abrir %1: el servidor "
                                        "127.0.0.1:%2 rechazó la conexión")
                             .arg(url)
                             .arg(port)});
    QCOMPARE(filesIn(dir.path()), QStringList{});
}

void TestE2eNetwork::lineNotConfirmed_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("reason");
    // Bounds on the real time of the whole command. An answer that settles the matter must end it
    // at once, from 0 to 3 s; silence must last the full 5 s limit, with 100 ms of tolerance below
    // and 3 s above for starting the process.
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::newRow("COM-PORT-OPTION refused")
        << int(TelnetStub::Answer::RefuseOption)
        << QStringLiteral("no acepta la opción COM-PORT de telnet (RFC 2217), con la que se pone la línea en "
                          "19200,n,8,1 sin control de flujo")
        << 0 << 3000;
    QTest::newRow("another speed") << int(TelnetStub::Answer::OtherSpeed)
                                   << QStringLiteral("no acepta la línea 19200,n,8,1 sin control de flujo: "
                                                     "velocidad 9600 baudios en lugar de 19200")
                                   << 0 << 3000;
    QTest::newRow("the settings never answered")
        << int(TelnetStub::Answer::Silent)
        << QStringLiteral("no confirmó la línea 19200,n,8,1 sin control de flujo en 5 s (sin respuesta: "
                          "velocidad, bits de datos, paridad, bits de parada, control de flujo)")
        << 4900 << 8000;
}

// TelnetStub takes ser2net's place, as the answers needed here are ones a working server would not
// give. The line is settled before any logger traffic, so no simulator is needed.
void TestE2eNetwork::lineNotConfirmed()
{
    QFETCH(int, answer);
    QFETCH(QString, reason);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    TelnetStub stub{TelnetStub::Answer(answer)};
    QVERIFY(stub.port() != 0);
    const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(stub.port());
    CliProcess cli;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(cli.run({QStringLiteral("config"), QStringLiteral("--port"), url}), 3);
    // Read once, so that the value checked is the one printed on failure.
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(cli.errLines(),
             QStringList{QStringLiteral("telelog-cli: config: no se puede abrir %1: el servidor "
                                        "127.0.0.1:%2 %3")
                             .arg(url)
                             .arg(stub.port())
                             .arg(reason)});
    // Refused once, not tried again: only a server that closes the connection is.
    QCOMPARE(stub.connections(), 1);
}

void TestE2eNetwork::busyPortTriedAgain()
{
    REQUIRE_SER2NET();
    SimProcess sim;
    QVERIFY(sim.started());
    Ser2netProcess server(sim.devicePath(), Ser2netProcess::Mode::Raw);
    QVERIFY2(server.started(), qPrintable(server.log()));
    // Another client holds the serial port for a while; ser2net closes every other connection at once.
    QTcpSocket holder;
    holder.connectToHost(QHostAddress::LocalHost, server.port());
    // The holder must be connected before the command starts, or the command could get the serial
    // port first and never meet a busy server.
    QVERIFY(holder.waitForConnected(5000));
    CliProcess cli;
    QVERIFY(cli.start({QStringLiteral("probe"), QStringLiteral("--port"), server.url()}));
    // Long enough for the command to start and be turned away, and well inside the 3 s during
    // which it tries again.
    QTest::qWait(800);
    // abort() drops the connection at once, and the server can give the port to the next attempt.
    holder.abort();
    QVERIFY(cli.finish(10000));
    QCOMPARE(cli.exitStatus(), 0);
    // The failed attempts leave no trace: a script sees the same output as with a port that was
    // free from the start.
    QVERIFY2(cli.err().isEmpty(), cli.err().constData());
    QCOMPARE(QString::fromUtf8(cli.out()), server.url() + u'\n');
}

// The counterpart of busyPortTriedAgain: the holder stays connected until the test returns, so
// every attempt is turned away and the command has to give up by itself with status 3.
void TestE2eNetwork::busyPortForGood()
{
    REQUIRE_SER2NET();
    SimProcess sim;
    QVERIFY(sim.started());
    Ser2netProcess server(sim.devicePath(), Ser2netProcess::Mode::Rfc2217);
    QVERIFY2(server.started(), qPrintable(server.log()));
    QTcpSocket holder;
    holder.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(holder.waitForConnected(5000));
    CliProcess cli;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(cli.run({QStringLiteral("probe"), QStringLiteral("--port"), server.url()}), 3);
    // Not before the 3 s of attempts named in the message are over, and not long after; the rest
    // up to 8 s is for the process and the last attempt.
    QVERIFY2(timer.elapsed() >= 3000 && timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(cli.errLines(),
             QStringList{QStringLiteral("telelog-cli: probe: no se puede abrir %1: el servidor 127.0.0.1:%2 "
                                        "cierra la conexión en cuanto se abre: su puerto serie está ocupado, "
                                        "seguramente por otro cliente (reintentado durante 3 s)")
                             .arg(server.url())
                             .arg(server.port())});
}

void TestE2eNetwork::malformedAddressIsBadUsage_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << QStringLiteral("download") << QStringLiteral("tcp://10.1.2.3")
                             << QStringLiteral(
                                    "telelog-cli: download: --port: «tcp://10.1.2.3»: falta el puerto "
                                    "TCP (tcp://SERVIDOR:PUERTO o rfc2217://SERVIDOR:PUERTO)");
    // Without brackets nothing tells the colons of the address from the one before the port.
    QTest::newRow("IPv6 without brackets")
        << QStringLiteral("config") << QStringLiteral("rfc2217://::1:4001")
        << QStringLiteral("telelog-cli: config: --port: «rfc2217://::1:4001»: una dirección IPv6 se escribe "
                          "entre corchetes, como tcp://[::1]:4001");
    QTest::newRow("unknown kind") << QStringLiteral("live") << QStringLiteral("ssh://10.1.2.3:22")
                                  << QStringLiteral(
                                         "telelog-cli: live: --port: «ssh://10.1.2.3:22»: tipo de puerto "
                                         "de red desconocido «ssh://» (tcp://SERVIDOR:PUERTO o "
                                         "rfc2217://SERVIDOR:PUERTO)");
    QTest::newRow("port out of range")
        << QStringLiteral("probe") << QStringLiteral("tcp://h:70000")
        << QStringLiteral("telelog-cli: probe: --port: «tcp://h:70000»: el puerto "
                          "TCP debe ser un número de 1 a 65535");
}

// Runs inside the test with no simulator or server: the address is turned down while the arguments
// are read. The reason comes first and the usage of that same command after it. value() gives an
// empty string for a missing line, so the check fails instead of the program.
void TestE2eNetwork::malformedAddressIsBadUsage()
{
    QFETCH(QString, command);
    QFETCH(QString, port);
    QFETCH(QString, message);
    CliOverHost t;
    QCOMPARE(t.run({command, QStringLiteral("--port"), port}), 2);
    QCOMPARE(t.errLines().value(0), message);
    QVERIFY(t.errLines().value(1).startsWith(QStringLiteral("Uso: telelog-cli %1").arg(command)));
    QVERIFY(t.out.isEmpty());
}

void TestE2eNetwork::windowFindsTheLoggerAtAnAddress()
{
    REQUIRE_SER2NET();
    SimProcess sim;
    QVERIFY(sim.started());
    Ser2netProcess server(sim.devicePath(), Ser2netProcess::Mode::Rfc2217);
    QVERIFY2(server.started(), qPrintable(server.log()));
    // One address and no device: no ';' needed.
    qputenv("TELELOG_PORTS", server.url().toLocal8Bit());
    // Runs also when a failed check returns early, so the address does not stay in the environment
    // of the process.
    const auto restore = qScopeGuard([] { qunsetenv("TELELOG_PORTS"); });
    HostDeviceFactory devices;
    HostPortTable ports;
    E2eTest t;
    // The test's platform with only the serial factory and the port table replaced by the host's.
    // Both are declared before the window and so outlive it, as it is given pointers to them.
    Platform p = t.platform();
    p.serial = &devices;
    p.ports = &ports;
    inicio w(p, SessionThreading::CallerThread);
    // An exit asked for by the window then does nothing, and the test process goes on.
    w.setExitHandler([] {});
    w.connectLogger();

    const QString success = QStringLiteral(" Conexion en COM 1  @ 19200 bps ");
    // The success text is the second box shown. value() gives an empty entry if there were fewer,
    // which fails the comparison.
    QCOMPARE(t.messages.shown.value(1).text, success);
    QCOMPARE(w.Command1->text(), success);
    // The only entry of the table becomes COM 1; the trace line below ties that number to the
    // address.
    QCOMPARE(w.state().numpuerto, qint16(1));
    QVERIFY2(w.traceLines().contains(QStringLiteral("COM 1: ") + server.url()),
             qPrintable(w.traceLines().join(u'\n')));
    // The configuration read that follows runs over the same address.
    QTRY_COMPARE_WITH_TIMEOUT(w.Label4->text(), QStringLiteral("Nro  : 02080057"), 10000);
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

QTEST_MAIN(TestE2eNetwork)
#include "tst_e2e_network.moc"
