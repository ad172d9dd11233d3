// SPDX-License-Identifier: GPL-3.0-or-later
// The telelog-cli executable against logger-sim over pseudo-terminals, with the real waits of the logger's
// protocol: the exit statuses a script sees for each kind of end, and SIGINT or SIGTERM during a download and
// during live data, which close the port and leave no file.

#include "cliprocess.h"
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Lists names in one directory without descending into it. Qt leaves out dot files unless
// QDir::Hidden is given, so with it a leftover partial file under a hidden name also makes the "no
// file" comparisons fail.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// Each test slot takes its rows from the slot of the same name with _data and starts its own
// simulator, so no state passes between rows. The class is declared in a .cpp file, so the moc
// include at the end is needed for Q_OBJECT to link.
class TestE2eCliProcess : public QObject
{
    Q_OBJECT
private slots:
    void exitStatus_data();
    void exitStatus();
    void stopDuringDownload_data();
    void stopDuringDownload();
    void stopDuringLive_data();
    void stopDuringLive();
};

void TestE2eCliProcess::exitStatus_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("done") << QStringList{} << 0 << QString();
    // The {port} mark stands for a device path that exists only once the simulator runs, so
    // exitStatus() fills it in for each row.
    QTest::newRow("silent logger") << QStringList{QStringLiteral("--silent")} << 3
                                   << QStringLiteral(
                                          "telelog-cli: download: ningún registrador respondió al "
                                          "sondeo en {port} dentro del tiempo de espera de respuesta; "
                                          "compruebe el cable, que el registrador tenga alimentación y el "
                                          "puerto (--port o TELELOG_PORTS)");
    QTest::newRow("wrong echo")
        << QStringList{QStringLiteral("--wrong-echo"), QStringLiteral("41")} << 4
        << QStringLiteral("telelog-cli: download: eco erróneo 0x41 de la petición de descarga en {port}");
    // The simulator's argument counts blocks from 0 and the message from 1: 999 here gives "bloque
    // 1000".
    QTest::newRow("stall after 1000 blocks")
        << QStringList{QStringLiteral("--silence-after-block"), QStringLiteral("999")} << 4
        << QStringLiteral("telelog-cli: download: el registrador quedó en silencio tras el bloque 1000 de "
                          "4096 en {port} (5 s sin un byte)");
}

void TestE2eCliProcess::exitStatus()
{
    QFETCH(QStringList, simulator);
    QFETCH(int, status);
    QFETCH(QString, message);
    SimProcess sim(simulator);
    QVERIFY(sim.started());
    message.replace(QStringLiteral("{port}"), sim.devicePath());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    // Only the CSV name is passed, and it is relative, so both files land in the temporary
    // directory. With --quiet there are no progress lines, which lets the checks below compare the
    // whole error output.
    QCOMPARE(cli.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                      QStringLiteral("--quiet"), QStringLiteral("--csv"), QStringLiteral("datos.CSV")}),
             status);
    if (status == 0) {
        QVERIFY(cli.err().isEmpty());
        QCOMPARE(cli.out(), QByteArray("datos.rgt\ndatos.CSV\n"));
        // 4096 blocks of 64 bytes make 262144. QFileInfo gives size 0 for a file that doesn't
        // exist, so this also proves that the file was written.
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("datos.rgt"))).size(), 262144);
        return;
    }
    QCOMPARE(cli.errLines(), QStringList{message});
    QVERIFY(cli.out().isEmpty());
    QCOMPARE(filesIn(dir.path()), QStringList{});
}

void TestE2eCliProcess::stopDuringDownload_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    // The statuses follow the shell convention of 128 plus the signal number: 128 + 2 = 130 for
    // SIGINT, 128 + 15 = 143 for SIGTERM.
    QTest::newRow("SIGINT") << int(SIGINT) << 130 << QStringLiteral("SIGINT");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << QStringLiteral("SIGTERM");
}

void TestE2eCliProcess::stopDuringDownload()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(QString, name);
    // The logger holds still after block 2000, so that the signal comes while the download waits on the port.
    SimProcess sim({QStringLiteral("--silence-after-block"), QStringLiteral("1999")});
    QVERIFY(sim.started());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QVERIFY(cli.start({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath()}));
    // 1639 is the first block count to reach 40% of 4096 (1638 gives 39.99%). Waiting for this
    // line proves that the transfer is under way, and as the simulator stops at 2000 blocks, the
    // download can't complete before the signal comes.
    QVERIFY2(cli.waitForErr("descarga: 1639/4096 bloques, 40%", 30000), cli.err().constData());
    cli.signal(signal);
    QVERIFY(cli.finish(10000));
    // Ended through its own code, not killed by the signal.
    QCOMPARE(cli.exitStatus(), status);
    QCOMPARE(
        cli.errLines().last(),
        QStringLiteral("telelog-cli: download: detenido por %1, %2 cerrado, no se escribió ningún archivo")
            .arg(name, sim.devicePath()));
    // Four lines come before the stop message, the 40% one among them. The 2000 blocks sent are
    // 48.8%, so 50% is never reached; changing the simulator's block number can change this count.
    QCOMPARE(cli.errLines().size(), 5);
    QVERIFY(cli.out().isEmpty());
    QCOMPARE(filesIn(dir.path()), QStringList{});
    // The port is free again at once.
    CliProcess probe;
    QCOMPARE(probe.run({QStringLiteral("probe"), QStringLiteral("--port"), sim.devicePath()}), 0);
}

// There is no status column as in the download rows: either signal ends a live run with 0.
void TestE2eCliProcess::stopDuringLive_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestE2eCliProcess::stopDuringLive()
{
    QFETCH(int, signal);
    SimProcess sim;
    QVERIFY(sim.started());
    CliProcess cli;
    QVERIFY(cli.start(
        {QStringLiteral("live"), QStringLiteral("--port"), sim.devicePath(), QStringLiteral("--json")}));
    // Waits for finished frames before the signal, so that the checks on the output below have
    // lines to work on.
    QVERIFY(cli.waitForOut("}\n", 3, 30000));
    cli.signal(signal);
    QVERIFY(cli.finish(10000));
    // The way to end a live run: done, the port closed, every line a whole frame.
    QCOMPARE(cli.exitStatus(), 0);
    QVERIFY(cli.err().isEmpty());
    const QByteArray out = cli.out();
    // A frame cut short by the signal would leave the output without its closing brace and
    // newline.
    QVERIFY(out.endsWith("}\n"));
    for (const QByteArray &line : out.split('\n')) {
        // The output ends in a newline, so split() gives an empty last element, which is no frame.
        if (!line.isEmpty())
            QVERIFY(line.startsWith("{\"evaporation\":") && line.endsWith('}'));
    }
    CliProcess probe;
    // The simulator is still running here, so status 0 means that a second process could open the
    // same port and get an answer.
    QCOMPARE(probe.run({QStringLiteral("probe"), QStringLiteral("--port"), sim.devicePath()}), 0);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestE2eCliProcess)
#include "tst_e2e_cli_process.moc"
