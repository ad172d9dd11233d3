// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli's commands that talk to the logger, run in the test's process over pseudo-terminals against
// logger-sim, the waits shortened through the clock seam: what they print, the files they write (byte for
// byte the window's), each fault with its exit status, and the clock set after a download.

#include "cli/commands.h"
#include "cli/exporttime.h"
#include "data/csvexport.h"
#include "e2etest.h"
#include "fakeserialportlist.h"
#include "fixedterminalwidth.h"
#include "ordinaryuser.h"
#include "windowdownload.h"
#include "windowexport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace {

// Each test starts a SimProcess, hands its device path to the command line and calls
// CliOverPty::run, which passes the arguments to runCli and collects both output streams in
// memory. The simulator keeps its memory, clock and event log from one run to the next, so a test
// can change the logger and look at it again, or count what was asked of it. Expected files come
// from the window's code or from a second simulator started with the same options. The folder
// listings check that nothing else was written.
const QString kExportTime = QStringLiteral("2016-09-07T21:04:05");

// telelog-cli over the host's serial devices and files, its waits five times shorter.
struct CliOverPty
{
    QtSerialDeviceFactory serial;
    ListPortTable ports;
    // With a factor of 5, a wait of 5 s takes about 1 s of the test's time. The messages still
    // speak of the unscaled time, as in "5 s sin un byte".
    ScaledClock clock{5.0, 150};
    HostFiles files;
    FakeSerialPortList portList;
    StopRequests stop;
    // The 80 columns of a plain terminal.
    FixedTerminalWidth width{80};
    // Hold the output of the latest run only; a test that needs an earlier one must take what it
    // wants before calling run again.
    QByteArray out;
    QByteArray err;

    // Runs one command to its end and returns its exit status. The settings below stay in force
    // between calls, so a test sets them once before its first run.
    int run(const QStringList &arguments)
    {
        // Opening a QBuffer for writing does not truncate its array: without the clearing, a short
        // output would be followed by the tail of a longer earlier one.
        out.clear();
        err.clear();
        QBuffer outDevice(&out);
        QBuffer errDevice(&err);
        outDevice.open(QIODevice::WriteOnly);
        errDevice.open(QIODevice::WriteOnly);
        // The environment holds pointers to members of this object and to the two local buffers,
        // so it is good only for the duration of this call.
        CliEnvironment env;
        env.clock = &clock;
        env.files = &files;
        env.portList = &portList;
        env.ports = &ports;
        env.serial = &serial;
        env.out = &outDevice;
        env.err = &errDevice;
        env.stop = &stop;
        env.errIsTerminal = terminal;
        env.outIsTerminal = outTerminal;
        env.archive = archive;
        env.terminal = &width;
        env.sessionThread = sessionThread;
        // The program's name goes first, as it does in argv, and the command after it.
        return runCli(QStringList{QStringLiteral("telelog-cli")} + arguments, env);
    }
    // Both start as not being terminals, so by default progress comes as separate lines and live
    // shows each frame.
    bool terminal = false;
    bool outTerminal = false;
    // The session on a thread of its own, as the program runs it.
    bool sessionThread = false;
    // Switched off unless a test gives it a path. Otherwise a download would also be kept in an
    // archive outside the test's control.
    ArchiveSettings archive{false, {}};
    // A bar redrawn with carriage returns counts as one line, since only line feeds split. Empty
    // lines are dropped, along with the empty part after the last one.
    QStringList errLines() const { return QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts); }
};

// Returns an empty array when the file cannot be opened, so the tests check a size or some content
// where a missing file could pass unnoticed.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The memory a simulator with these options starts with, written by a process of its own that ends
// afterwards. It can be compared with a download from another simulator given the same options, as
// long as the options decide the contents. A failed dump gives an empty array.
QByteArray dumpMemory(const QStringList &simulator)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dump.rgt"));
    QProcess dump;
    dump.start(SimProcess::program(), simulator + QStringList{QStringLiteral("--dump-memory"), path});
    if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
        return {};
    // Read before returning, because the temporary folder is removed with the file at the end of
    // this function.
    return readFile(path);
}

// Hidden files are included so that a temporary file left by an interrupted save shows up. QDir
// lists by name, ignoring case, and the expected lists follow that order.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

// Looks through the events since the simulator started, not just those of the last run: once a
// test has made a successful write, this stays true.
bool wroteConfiguration(const SimProcess &sim)
{
    for (const QString &event : sim.events()) {
        if (event.startsWith(QStringLiteral("write ok")))
            return true;
    }
    return false;
}

} // namespace

// Each test has simulators of its own, so a memory erased or a clock set in one is not seen by
// another.
class TestE2eCliLogger : public QObject
{
    Q_OBJECT
private slots:
    void configPrinted();
    void configClockAndIntervalUnknown();
    void loggerTextsReachTheTerminalWrittenOut();
    void probeFindsThePortInOrder();
    void probeWithoutLogger_data();
    void probeWithoutLogger();
    void downloadSameAsTheWindow_data();
    void downloadSameAsTheWindow();
    void downloadNamedAsTheWindowProposes();
    void rgtBesideTheGivenCsv_data();
    void rgtBesideTheGivenCsv();
    void progressBarOnATerminal();
    void stallShownOnATerminal_data();
    void stallShownOnATerminal();
    void faults_data();
    void faults();
    void unwritableFolder();
    void setClockAfterGoodDownload();
    void setClockCheckFails();
    void liveFrames();
    void liveEvery_data();
    void liveEvery();
    void imageKeptWhenTheCsvFails();
};

// Reads one logger twice, as text and as JSON, and expects the same values from both.
void TestE2eCliLogger::configPrinted()
{
    // The logger's clock runs 100 s ahead of the PC's.
    const QDateTime ahead = QDateTime::currentDateTime().addSecs(100);
    // The options differ from the simulator's defaults where a default could hide a field that was
    // never read, and the user's name has a letter outside ASCII to test the conversion of the
    // logger's text.
    SimProcess sim({QStringLiteral("--serial"), QStringLiteral("02080050"), QStringLiteral("--user"),
                    QStringLiteral("Ana P\u00e9rez"), QStringLiteral("--location"),
                    QStringLiteral("Finca Sur"), QStringLiteral("--lat"), QStringLiteral("31 20 S"),
                    QStringLiteral("--lon"), QStringLiteral("64 10 O"), QStringLiteral("--alt"),
                    QStringLiteral("410"), QStringLiteral("--interval"), QStringLiteral("15"),
                    QStringLiteral("--clock"), ahead.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))});
    QVERIFY(sim.started());
    CliOverPty t;
    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), sim.devicePath()}), 0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());
    const QStringList lines = QString::fromUtf8(t.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 9);
    QCOMPARE(
        lines.mid(0, 7),
        (QStringList{QStringLiteral("serial:           02080050"),
                     QStringLiteral("user:             Ana P\u00e9rez"),
                     QStringLiteral("location:         Finca Sur"),
                     QStringLiteral("latitude:         31 20 S"), QStringLiteral("longitude:        64 10 O"),
                     QStringLiteral("altitude:         410"), QStringLiteral("interval_minutes: 15")}));
    // Only the date is compared here; the time has moved on since ahead was taken, and the offset
    // below covers it.
    QVERIFY(
        lines.at(7).startsWith(QStringLiteral("clock:            ") + ahead.date().toString(Qt::ISODate)));
    // The labels are padded to 18 columns, so the value starts there. It may fall short of 100
    // because the clock has whole seconds and some time passes between setting and reading it; 97
    // to 101 allows for that.
    const qint64 offset = lines.at(8).mid(18).toLongLong();
    QVERIFY2(lines.at(8).startsWith(QStringLiteral("clock_offset_s:   ")) && offset >= 97 && offset <= 101,
             qPrintable(lines.at(8)));

    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--json")}),
             0);
    // The JSON is one object on one line, so that scripts can read it line by line.
    QCOMPARE(t.out.count('\n'), 1);
    const QJsonObject o = QJsonDocument::fromJson(t.out).object();
    // QJsonObject keeps its keys sorted, so this checks which keys there are and not the order in
    // which they were printed.
    QCOMPARE(o.keys(),
             (QStringList{QStringLiteral("altitude"), QStringLiteral("clock"),
                          QStringLiteral("clock_offset_s"), QStringLiteral("interval_minutes"),
                          QStringLiteral("latitude"), QStringLiteral("location"), QStringLiteral("longitude"),
                          QStringLiteral("serial"), QStringLiteral("user")}));
    // The serial is a string, as a number would lose its leading zero: 02080050 would become
    // 2080050. The altitude is also the logger's text, while the interval is a number.
    QCOMPARE(o.value(QStringLiteral("serial")).toString(), QStringLiteral("02080050"));
    QCOMPARE(o.value(QStringLiteral("user")).toString(), QStringLiteral("Ana P\u00e9rez"));
    QCOMPARE(o.value(QStringLiteral("altitude")).toString(), QStringLiteral("410"));
    QCOMPARE(o.value(QStringLiteral("interval_minutes")).toInt(), 15);
    const QDateTime clock = QDateTime::fromString(o.value(QStringLiteral("clock")).toString(), Qt::ISODate);
    QVERIFY(clock.isValid());
    QVERIFY(qAbs(clock.secsTo(QDateTime::currentDateTime().addSecs(100))) <= 3);
    const int jsonOffset = o.value(QStringLiteral("clock_offset_s")).toInt();
    QVERIFY2(jsonOffset >= 97 && jsonOffset <= 101, qPrintable(QString::number(jsonOffset)));
    // The simulator notes what it did not expect from the PC, so a run can print the right values
    // and still fail here.
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

// Text from the logger is printed in a terminal, where a tab, a line feed or an escape sequence
// would act instead of being shown. Both ways of printing it are tried: the configuration and the
// table of the archive.
void TestE2eCliLogger::loggerTextsReachTheTerminalWrittenOut()
{
    // A location that would forge a station's row in the archive's table and clear the screen.
    const QString forged = QStringLiteral("Norte\n02080058\t4032\t\x1b[2J");
    SimProcess sim({QStringLiteral("--location"), forged});
    QVERIFY(sim.started());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliOverPty t;
    // Turned on here because archive stats reads back what the download stored.
    t.archive = {true, dir.filePath(QStringLiteral("archivo.sqlite"))};
    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), sim.devicePath()}), 0);
    const QStringList config = QString::fromUtf8(t.out).split(u'\n', Qt::SkipEmptyParts);
    // Still nine lines: the line feed in the location has not begun a tenth.
    QCOMPARE(config.size(), 9);
    // Each control character appears as a visible escape: line feed as \n, tab as \t and the
    // escape character as \e.
    QCOMPARE(config.at(2), QStringLiteral("location:         Norte\\n02080058\\t4032\\t\\e[2J"));

    QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--quiet"), QStringLiteral("--csv"),
                    dir.filePath(QStringLiteral("datos.CSV"))}),
             0);
    QCOMPARE(t.run({QStringLiteral("archive"), QStringLiteral("stats")}), 0);
    const QStringList rows = QString::fromUtf8(t.out).split(u'\n', Qt::SkipEmptyParts);
    // A heading and a single station. An unreplaced line feed would have made a third row that
    // looked like station 02080058.
    QCOMPARE(rows.size(), 2);
    // The archive keeps the logger's bytes as they came and shows its text with each control character
    // replaced: one row, on its line.
    QVERIFY2(rows.at(1).endsWith(QStringLiteral("\tNorte?02080058?4032??[2J")), qPrintable(rows.at(1)));
    // Covers the whole output, the heading and other columns included.
    QVERIFY(!t.out.contains('\x1b'));
}

void TestE2eCliLogger::configClockAndIntervalUnknown()
{
    // A seconds byte out of range leaves no clock; an interval code outside the six leaves no interval.
    SimProcess sim({QStringLiteral("--clock-bytes"), QStringLiteral("10,15,60,07,09,16"),
                    QStringLiteral("--interval-code"), QStringLiteral("20")});
    QVERIFY(sim.started());
    CliOverPty t;
    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--json")}),
             0);
    const QJsonObject o = QJsonDocument::fromJson(t.out).object();
    // isNull is false for a key that is absent, so these checks also require the keys to be
    // present with a null value.
    QVERIFY(o.value(QStringLiteral("clock")).isNull());
    QVERIFY(o.value(QStringLiteral("clock_offset_s")).isNull());
    QVERIFY(o.value(QStringLiteral("interval_minutes")).isNull());
    // The fields that can be read are still given; 02080057 is the simulator's own serial when
    // none is set.
    QCOMPARE(o.value(QStringLiteral("serial")).toString(), QStringLiteral("02080057"));
    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), sim.devicePath()}), 0);
    // The text form shows an unknown value as a dash in its usual column, so the number of lines
    // does not change.
    QVERIFY(t.out.contains("\ninterval_minutes: -\nclock:            -\nclock_offset_s:   -\n"));
}

// The ports are tried in the order of the list, and the search goes on past those that fail until
// a logger answers.
void TestE2eCliLogger::probeFindsThePortInOrder()
{
    SimProcess silent({QStringLiteral("--silent")});
    SimProcess sim;
    QVERIFY(silent.started() && sim.started());
    CliOverPty t;
    // A port without a device, one that cannot be opened, a logger that does not answer, then the logger.
    t.ports.paths = {QString(), QStringLiteral("/dev/no-such-tty"), silent.devicePath(), sim.devicePath()};
    QCOMPARE(t.run({QStringLiteral("probe")}), 0);
    // Just the path of the port that answered. The three before it leave no message, since the
    // search succeeded.
    QCOMPARE(QString::fromUtf8(t.out), sim.devicePath() + u'\n');
    QVERIFY(t.err.isEmpty());
    QCOMPARE(t.run({QStringLiteral("probe"), QStringLiteral("--port"), sim.devicePath()}), 0);
    QCOMPARE(QString::fromUtf8(t.out), sim.devicePath() + u'\n');
    // A stable name is a link to the device, as /dev/serial/by-id gives them.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0"));
    QVERIFY(QFile::link(sim.devicePath(), link));
    // The link's name is passed as it is; the serial read back shows that it led to the
    // simulator's device.
    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), link, QStringLiteral("--json")}), 0);
    QCOMPARE(QJsonDocument::fromJson(t.out).object().value(QStringLiteral("serial")).toString(),
             QStringLiteral("02080057"));
}

void TestE2eCliLogger::probeWithoutLogger_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("refused"); // the simulator's device made one this user may not open
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("further"); // what comes later in the line, after the host's words
    QTest::addColumn<bool>("advised");    // ends saying what to check
    QTest::addColumn<int>("unopened");    // ports named as not opened
    // A single port that cannot be opened is its own explanation: the line does not go on to
    // advise checking the cable.
    QTest::newRow("no such device") << QStringLiteral("/dev/no-such-tty") << false
                                    << QStringLiteral(
                                           "telelog-cli: probe: no se puede abrir /dev/no-such-tty: ")
                                    << QString() << false << 1;
    // This port opens but nothing answers, hence the advice and no port named as unopened. SILENT
    // stands for the simulator's device path, which is known only once it runs.
    QTest::newRow("silent logger")
        << QStringLiteral("SILENT") << false
        << QStringLiteral("telelog-cli: probe: ningún registrador respondió al sondeo en SILENT") << QString()
        << true << 0;
    // Each port that could not be opened is named once, with the host's reason.
    const QString missing = QStringLiteral(
        "telelog-cli: probe: ningún registrador respondió al sondeo en /dev/no-such-tty, SILENT; "
        "no se puede abrir /dev/no-such-tty: el dispositivo no existe (compruebe que el "
        "adaptador está conectado) (");
    // No --port, so the list set by the test is searched. It names both ports, but only
    // /dev/no-such-tty as one that could not be opened.
    QTest::newRow("ports in the window's order, none answers")
        << QString() << false << missing << QString() << true << 1;
    // The silent logger's device is refused as well, which makes two unopened ports, each with a
    // reason of its own.
    QTest::newRow("ports in the window's order, one this user may not open")
        << QString() << true << missing
        << QStringLiteral("); no se puede abrir SILENT: el usuario no tiene permiso para usarlo: añádalo al "
                          "grupo ")
        << true << 2;
}

void TestE2eCliLogger::probeWithoutLogger()
{
    QFETCH(QString, port);
    QFETCH(bool, refused);
    QFETCH(QString, message);
    QFETCH(QString, further);
    QFETCH(bool, advised);
    QFETCH(int, unopened);
    // The superuser is never refused a device for its permissions.
    if (refused)
        TELELOG_RUN_AS_ORDINARY_USER();
    SimProcess silent({QStringLiteral("--silent")});
    QVERIFY(silent.started());
    // chmod takes the path as bytes in the file system's encoding.
    const QByteArray device = QFile::encodeName(silent.devicePath());
    // Done after the simulator has started, so that it already holds its end of the device and
    // only the program's later open is refused.
    if (refused)
        QVERIFY(::chmod(device.constData(), 0) == 0);
    // Gives the permissions back however the test ends, as a failing check returns early. Being
    // declared after the simulator, the guard runs before the simulator is destroyed.
    const auto release = qScopeGuard([&] {
        if (refused)
            ::chmod(device.constData(), 0600);
    });
    // The loop goes over pointers because the three strings themselves must change, not copies of
    // them.
    for (QString *text : {&port, &message, &further})
        text->replace(QStringLiteral("SILENT"), silent.devicePath());
    CliOverPty t;
    t.ports.paths = {QStringLiteral("/dev/no-such-tty"), silent.devicePath()};
    QStringList arguments{QStringLiteral("probe")};
    if (!port.isEmpty())
        arguments << QStringLiteral("--port") << port;
    // Status 3 covers both a port that cannot be opened and one where nothing answers: in either
    // case no logger was found.
    QCOMPARE(t.run(arguments), 3);
    QCOMPARE(t.errLines().size(), 1);
    const QString line = t.errLines().first();
    QVERIFY2(line.startsWith(message), qPrintable(line));
    // The search begins after the first part, so the order within the line is checked too. indexOf
    // gives -1 when the text is missing.
    QVERIFY2(further.isEmpty() || line.indexOf(further, message.size()) > 0, qPrintable(line));
    // The count catches a port named twice or left out, which a comparison of the line's start
    // alone would not.
    QCOMPARE(line.count(QStringLiteral("no se puede abrir")), unopened);
    QCOMPARE(line.endsWith(QStringLiteral("; compruebe el cable, que el registrador tenga alimentación y el "
                                          "puerto (--port o TELELOG_PORTS)")),
             advised);
    QVERIFY(t.out.isEmpty());
}

void TestE2eCliLogger::downloadSameAsTheWindow_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<int>("records");
    QTest::newRow("ordinary logger") << QStringList{QStringLiteral("--records"), QStringLiteral("3000")}
                                     << 3000;
    // More records are asked for than the export shows: 9000 requested, 8180 expected. The memory
    // has a fixed size, so the second number is the one to compare with.
    QTest::newRow("evaporation model")
        << QStringList{QStringLiteral("--evaporation"), QStringLiteral("--records"), QStringLiteral("9000"),
                       QStringLiteral("--location"), QStringLiteral("Estaci\u00f3n 3")}
        << 8180;
    // Records of the 2020s are the logger's as much as those of the 2010s.
    QTest::newRow("records of this decade")
        << QStringList{QStringLiteral("--records"), QStringLiteral("2000"), QStringLiteral("--records-start"),
                       QStringLiteral("2026-11-01T00:00:00")}
        << 2000;
}

// Checks the whole path twice: the files of a download against the window's download, then an
// export of the saved image against the window's export.
void TestE2eCliLogger::downloadSameAsTheWindow()
{
    QFETCH(QStringList, simulator);
    QFETCH(int, records);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("datos.CSV"));
    const QString rgt = dir.filePath(QStringLiteral("memoria.rgt"));
    {
        // The simulator and its port live only in this block. What follows works from the files
        // and needs no logger.
        SimProcess sim(simulator);
        QVERIFY(sim.started());
        CliOverPty t;
        QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                        QStringLiteral("--csv"), csv, QStringLiteral("--rgt"), rgt,
                        QStringLiteral("--export-time"), kExportTime}),
                 0);
        // The image is named before the CSV, in the order in which they are written.
        QCOMPARE(QString::fromUtf8(t.out), rgt + u'\n' + csv + u'\n');
        // Standard error is no terminal here: one line per tenth.
        const QStringList progress = t.errLines();
        // With 4096 blocks, a line for each would flood a log; ten lines remain, the last of them
        // at 100%.
        QCOMPARE(progress.size(), 10);
        QVERIFY(progress.last().startsWith(QStringLiteral("descarga: 4096/4096 bloques, 100%")));
        QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
    }
    const QByteArray image = readFile(rgt);
    QCOMPARE(image.size(), 262144);
    // The comparison is with a fresh simulator's dump, so it covers the transfer of all 4096
    // blocks of 64 bytes.
    QCOMPARE(image, dumpMemory(simulator));
    // The window's own download, from another simulator with the same options and the same export
    // time.
    const QByteArray window = windowDownloadCsv(simulator, QDateTime::fromString(kExportTime, Qt::ISODate));
    QVERIFY(!window.isEmpty());
    const QByteArray written = readFile(csv);
    QCOMPARE(written.size(), window.size());
    QCOMPARE(written, window);
    QVERIFY(written.contains("proceso realizado el 07/09/2016  a las 21:04:05\r\n"));
    // With MultilineOption the caret matches at the start of each line, so a date elsewhere in a
    // line is not counted as a record.
    const QRegularExpression recordLine(QStringLiteral("^\\d\\d/\\d\\d/\\d{4},"),
                                        QRegularExpression::MultilineOption);
    // fromLatin1 maps every byte to one character, so bytes that are not valid UTF-8 cannot
    // disturb the count.
    QCOMPARE(int(QString::fromLatin1(written).count(recordLine)), records);
    QCOMPARE(filesIn(dir.path()), (QStringList{QStringLiteral("datos.CSV"), QStringLiteral("memoria.rgt")}));

    // The memory image is a base file: its export is the window's export of it.
    CliOverPty t;
    const QString fromBase = dir.filePath(QStringLiteral("base.CSV"));
    const QString table = dir.filePath(QStringLiteral("base.xls"));
    QCOMPARE(t.run({QStringLiteral("export"), rgt, QStringLiteral("--csv"), fromBase,
                    QStringLiteral("--table"), table, QStringLiteral("--export-time"), kExportTime}),
             0);
    // 0.0f matches the export above, which was given no --serial.
    const WindowExport windowExport(image, 0.0f, QDate(2016, 9, 7), QTime(21, 4, 5));
    QCOMPARE(readFile(fromBase), windowExport.csv);
    QCOMPARE(readFile(table), windowExport.table);
}

// Three downloads of one day into one folder, without file names, to see how names are chosen when
// earlier files are there.
void TestE2eCliLogger::downloadNamedAsTheWindowProposes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim({QStringLiteral("--location"), QStringLiteral("Estacion Norte")});
    QVERIFY(sim.started());
    const QString previous = QDir::currentPath();
    // Without --csv the files go to the current directory. That belongs to the whole test process,
    // as the command runs inside it, so it is put back before any check that could return early.
    QVERIFY(QDir::setCurrent(dir.path()));
    CliOverPty t;
    const int status = t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                              QStringLiteral("--quiet"), QStringLiteral("--export-time"), kExportTime});
    QDir::setCurrent(previous);
    QCOMPARE(status, 0);
    QVERIFY(t.err.isEmpty());
    // The location field is padded with blanks to its width; the name drops them.
    QCOMPARE(filesIn(dir.path()), (QStringList{QStringLiteral("Estacion Norte 7_9_2016.CSV"),
                                               QStringLiteral("Estacion Norte 7_9_2016.rgt")}));
    QCOMPARE(QString::fromUtf8(t.out),
             QStringLiteral("Estacion Norte 7_9_2016.rgt\nEstacion Norte 7_9_2016.CSV\n"));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("Estacion Norte 7_9_2016.rgt"))).size(), 262144);

    // The day's second download replaces neither file of the first: both of its own take the next number.
    const QByteArray firstCsv = readFile(dir.filePath(QStringLiteral("Estacion Norte 7_9_2016.CSV")));
    // Another time of the same day, so the proposed name is the same and the numbering has to tell
    // the downloads apart.
    const QString later = QStringLiteral("2016-09-07T23:00:00");
    QVERIFY(QDir::setCurrent(dir.path()));
    // Takes the name ending in _2 for both files.
    const int second = t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                              QStringLiteral("--quiet"), QStringLiteral("--export-time"), later});
    // The image of the first removed, its CSV kept: the pair still takes a number of its own.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("Estacion Norte 7_9_2016_2.rgt"))));
    // The number 2 is still taken by the CSV, even though its image is gone, so the pair moves on
    // to 3. Reusing 2 for the image alone would put files of different downloads under one name.
    const int third = t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                             QStringLiteral("--quiet"), QStringLiteral("--export-time"), later});
    QDir::setCurrent(previous);
    QCOMPARE(second, 0);
    QCOMPARE(third, 0);
    // The output is that of the third run, as each run clears the earlier one's.
    QCOMPARE(QString::fromUtf8(t.out),
             QStringLiteral("Estacion Norte 7_9_2016_3.rgt\nEstacion Norte 7_9_2016_3.CSV\n"));
    QCOMPARE(filesIn(dir.path()), (QStringList{QStringLiteral("Estacion Norte 7_9_2016.CSV"),
                                               QStringLiteral("Estacion Norte 7_9_2016.rgt"),
                                               QStringLiteral("Estacion Norte 7_9_2016_2.CSV"),
                                               QStringLiteral("Estacion Norte 7_9_2016_3.CSV"),
                                               QStringLiteral("Estacion Norte 7_9_2016_3.rgt")}));
    // The first CSV is compared by content, since a file replaced under the same name would not
    // show in the listing.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("Estacion Norte 7_9_2016.CSV"))), firstCsv);
    QVERIFY(
        readFile(dir.filePath(QStringLiteral("Estacion Norte 7_9_2016_3.CSV"))).contains("a las 23:00:00"));
}

void TestE2eCliLogger::rgtBesideTheGivenCsv_data()
{
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("rgt");
    // The extension is recognised in either case and replaced by .rgt.
    QTest::newRow("upper-case extension") << QStringLiteral("datos.CSV") << QStringLiteral("datos.rgt");
    QTest::newRow("lower-case extension") << QStringLiteral("datos.csv") << QStringLiteral("datos.rgt");
    // A dot inside the name is no extension: the image keeps the whole name, as the window's does.
    QTest::newRow("dot in the name, no extension")
        << QStringLiteral("Sta. Rosa 7_9_2016") << QStringLiteral("Sta. Rosa 7_9_2016.rgt");
    // Only the CSV extension is replaced; after another one .rgt is added, so datos.txt gives
    // datos.txt.rgt.
    QTest::newRow("another extension") << QStringLiteral("datos.txt") << QStringLiteral("datos.txt.rgt");
}

// Gives --csv alone and expects the image in the same folder, under a name made from the CSV's.
void TestE2eCliLogger::rgtBesideTheGivenCsv()
{
    QFETCH(QString, csv);
    QFETCH(QString, rgt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    QVERIFY(sim.started());
    CliOverPty t;
    const int status = t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                              QStringLiteral("--quiet"), QStringLiteral("--no-archive"),
                              QStringLiteral("--csv"), dir.filePath(csv)});
    QCOMPARE(status, 0);
    QStringList expected{csv, rgt};
    // Sorted because filesIn lists by name, while the pair is given in the order CSV, image.
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    QCOMPARE(QFileInfo(dir.filePath(rgt)).size(), 262144);
}

// The bar is drawn by returning to the start of the line, so the text captured holds every state
// it went through, one after the other.
void TestE2eCliLogger::progressBarOnATerminal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    QVERIFY(sim.started());
    CliOverPty t;
    // Tells the program that standard error is a terminal, although it is a buffer here.
    t.terminal = true;
    QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--csv"), dir.filePath(QStringLiteral("datos.CSV"))}),
             0);
    // One line redrawn in place, ended once the download is done: first what is being done, then the bar,
    // never wider than the terminal's 79 usable columns.
    const QString text = QString::fromUtf8(t.err);
    // A single line feed: the one that ends the bar. More would mean that it had moved down the
    // screen.
    QCOMPARE(text.count(u'\n'), 1);
    QVERIFY2(text.startsWith(QStringLiteral("\rdescarga: buscando el registrador…")),
             qPrintable(text.left(80)));
    QVERIFY(text.contains(QStringLiteral("\rdescarga: leyendo la configuración…")));
    const QStringList frames = text.trimmed().split(u'\r', Qt::SkipEmptyParts);
    // A line that fills the 80th column can wrap, after which a carriage return would no longer go
    // back to its beginning. Hence each frame stays below 80 characters.
    for (const QString &frame : frames)
        QVERIFY2(frame.size() < 80, qPrintable(frame));
    const QString last = frames.last();
    // At 80 columns the bar is 12 cells wide, here filled completely.
    QVERIFY2(
        last.startsWith(
            QStringLiteral("descarga [%1] 4096/4096 bloques, 100%, transcurrido ").arg(QString(12, u'#'))),
        qPrintable(last));
    QVERIFY(last.trimmed().endsWith(QStringLiteral(", quedan 0:00")));
    // --quiet wins over the terminal: the same setting is still in force and nothing is drawn.
    QCOMPARE(
        t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
               QStringLiteral("--quiet"), QStringLiteral("--csv"), dir.filePath(QStringLiteral("otra.CSV"))}),
        0);
    QVERIFY(t.err.isEmpty());
}

void TestE2eCliLogger::stallShownOnATerminal_data()
{
    QTest::addColumn<bool>("sessionThread");
    QTest::newRow("session on the command's thread") << false;
    QTest::newRow("session on its own thread") << true;
}

// The logger goes silent half-way, and the bar must go on being redrawn while the program waits,
// whichever thread the session runs on.
void TestE2eCliLogger::stallShownOnATerminal()
{
    QFETCH(bool, sessionThread);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Blocks are counted from 0, so the last one sent is the 201st.
    SimProcess sim({QStringLiteral("--silence-after-block"), QStringLiteral("200")});
    QVERIFY(sim.started());
    CliOverPty t;
    t.terminal = true;
    t.sessionThread = sessionThread;
    QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--csv"), dir.filePath(QStringLiteral("datos.CSV"))}),
             4);
    // Between the last block and the end the bar went on being drawn, saying that the logger is silent, and
    // it ended its line before the failure's.
    const QString text = QString::fromUtf8(t.err);
    const QString bar = text.section(u'\n', 0, 0);
    // The text after the last carriage return is the final state of the bar; the blanks that cover
    // a longer earlier one are trimmed off.
    const QString last = bar.mid(bar.lastIndexOf(u'\r') + 1).trimmed();
    // The wait ends at 5 s, and the last drawing may come just before or at that moment, so 4 and
    // 5 are both right.
    QVERIFY2(QRegularExpression(QStringLiteral("sin datos del registrador desde hace [45] s$"))
                 .match(last)
                 .hasMatch(),
             qPrintable(last));
    // 201 of 4096 blocks is 4.9%, shown rounded down.
    QVERIFY(last.contains(QStringLiteral(" 4%,")));
    // An earlier drawing is still in the text. It shows that the seconds were counted during the
    // wait and not just filled in at its end.
    QVERIFY(bar.contains(QStringLiteral("desde hace 2 s")));
    // The bar and the failure, each on its own line.
    QCOMPARE(t.errLines().size(), 2);
    QVERIFY(t.errLines().last().startsWith(
        QStringLiteral("telelog-cli: download: el registrador quedó en silencio")));
}

void TestE2eCliLogger::faults_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Status 3, as no logger was found. The other rows have status 4: the logger answered and the
    // exchange then went wrong.
    QTest::newRow("silent logger") << QStringList{QStringLiteral("--silent")} << 3
                                   << QStringLiteral(
                                          "telelog-cli: download: ningún registrador respondió al "
                                          "sondeo en {port} dentro del tiempo de espera de respuesta; "
                                          "compruebe el cable, que el registrador tenga alimentación y el "
                                          "puerto (--port o TELELOG_PORTS)");
    QTest::newRow("wrong echo")
        << QStringList{QStringLiteral("--wrong-echo"), QStringLiteral("41")} << 4
        << QStringLiteral("telelog-cli: download: eco erróneo 0x41 de la petición de descarga en {port}");
    QTest::newRow("wrong confirmation")
        << QStringList{QStringLiteral("--wrong-confirm"), QStringLiteral("42")} << 4
        << QStringLiteral("telelog-cli: download: confirmación errónea 0x42 de la descarga en {port}");
    // The simulator counts blocks from 0: its block 100 is the 101st. The extra byte comes with it or, when
    // the block was taken before the byte arrived, ahead of the 102nd.
    QTest::newRow("surplus byte")
        << QStringList{QStringLiteral("--surplus-after-block"), QStringLiteral("100")} << 4
        << QStringLiteral(
               "telelog-cli: download: el registrador envió más bytes de los que caben en el bloque "
               "10[12] de 4096 en {port}");
    // The option counts from 0 and the message from 1, so silence after block 200 is reported as
    // after block 201.
    QTest::newRow("stall after 200 blocks")
        << QStringList{QStringLiteral("--silence-after-block"), QStringLiteral("200")} << 4
        << QStringLiteral("telelog-cli: download: el registrador quedó en silencio tras el bloque 201 de "
                          "4096 en {port} (5 s sin un byte)");
    // The logger stops while its configuration is being read, before any block of the download,
    // and the message counts bytes instead of blocks.
    QTest::newRow("configuration read stops")
        << QStringList{QStringLiteral("--stop-read-after"), QStringLiteral("50")} << 4
        << QStringLiteral("telelog-cli: download: el registrador quedó en silencio tras el byte 50 de 113 de "
                          "la lectura de la configuración en {port} (5 s sin un byte)");
}

// Runs each fault twice on one simulator, without and with --then-set-clock. A download that
// failed must leave no file and must not reach the write, which would erase records that were not
// saved.
void TestE2eCliLogger::faults()
{
    QFETCH(QStringList, simulator);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim(simulator);
    QVERIFY(sim.started());
    message.replace(QStringLiteral("{port}"), sim.devicePath());
    // The message is escaped to match literally, except for 10[12], which is turned back into a
    // pattern: it accepts block 101 or 102, as the surplus byte may come with either. Anchoring
    // makes the whole line count.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(message).replace(QStringLiteral("10\\[12\\]"), QStringLiteral("10[12]"))));
    CliOverPty t;
    // The exchanges the simulator saw end: the port closed under one half-way, or its own stop.
    const auto ended = [&sim] {
        // One copy is taken, so that begin and end belong to the same list.
        const QStringList events = sim.events();
        return std::count_if(events.begin(), events.end(), [](const QString &event) {
            return event.contains(QStringLiteral(" aborted ")) || event.contains(QStringLiteral(" stopped "));
        });
    };
    for (const bool setClock : {false, true}) {
        // Taken before the run, because the simulator's events add up: an exchange that ended in
        // the first round must not count for the second. A silent logger starts no exchange, so
        // status 3 is not waited for.
        const qsizetype endedBefore = ended();
        QStringList arguments{QStringLiteral("download"), QStringLiteral("--port"),
                              sim.devicePath(),           QStringLiteral("--quiet"),
                              QStringLiteral("--csv"),    dir.filePath(QStringLiteral("datos.CSV"))};
        if (setClock)
            arguments << QStringLiteral("--then-set-clock");
        QCOMPARE(t.run(arguments), status);
        QCOMPARE(t.errLines().size(), 1);
        QVERIFY2(expected.match(t.errLines().first()).hasMatch(), qPrintable(t.errLines().first()));
        QVERIFY(t.out.isEmpty());
        // Neither an image nor a CSV, nor a partial file under another name.
        QCOMPARE(filesIn(dir.path()), QStringList{});
        // Nothing reached the logger's configuration: its memory is as it was.
        QVERIFY(!wroteConfiguration(sim));
        // The next run starts once the simulator has seen the port closed, as a logger would have long before
        // the next night's download: otherwise it may still be half-way through this run's exchange.
        if (status == 4)
            QTRY_VERIFY_WITH_TIMEOUT(ended() > endedBefore, 5000);
    }
}

void TestE2eCliLogger::unwritableFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    QVERIFY(sim.started());
    // A folder that is a file cannot take a file, whoever asks.
    const QString notAFolder = dir.filePath(QStringLiteral("archivo"));
    // An ordinary file under the folder's name makes the write fail even for the superuser, whom
    // permissions would not stop.
    QFile blocker(notAFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CliOverPty t;
    // The download itself succeeds and only the saving fails. The image's path is derived from the
    // CSV's and it is written first, so the message names datos.rgt.
    QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--quiet"), QStringLiteral("--csv"),
                    notAFolder + QStringLiteral("/datos.CSV"), QStringLiteral("--then-set-clock")}),
             5);
    QCOMPARE(t.errLines().size(), 1);
    QVERIFY2(
        t.errLines().first().startsWith(
            QStringLiteral("telelog-cli: download: no se puede escribir %1/datos.rgt: ").arg(notAFolder)),
        qPrintable(t.errLines().first()));
    // The records were not saved, so the clock must not be set: that would erase the only copy.
    QVERIFY(!wroteConfiguration(sim));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("archivo")});
}

// Setting the clock writes the configuration and erases the logger's records, so the order
// matters: download, save both files, then write. The test looks at the logger before and after.
void TestE2eCliLogger::setClockAfterGoodDownload()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Kept in a variable because dumpMemory needs the same options further down to produce the
    // image to compare with.
    const QStringList simulator{QStringLiteral("--records"), QStringLiteral("2500"),
                                QStringLiteral("--clock"), QStringLiteral("2016-09-07T10:15:00")};
    SimProcess sim(simulator);
    QVERIFY(sim.started());
    CliOverPty t;
    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--json")}),
             0);
    const QJsonObject before = QJsonDocument::fromJson(t.out).object();
    // The logger starts in 2016, so it is far more than a million seconds, about 11.6 days, away
    // from the PC's time. This makes sure that there is something to correct.
    QVERIFY(qAbs(before.value(QStringLiteral("clock_offset_s")).toDouble()) > 1e6);

    const QString csv = dir.filePath(QStringLiteral("datos.CSV"));
    QCOMPARE(
        t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
               QStringLiteral("--quiet"), QStringLiteral("--csv"), csv, QStringLiteral("--then-set-clock")}),
        0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());
    // The files hold the memory as it was before the write erased it.
    const QByteArray image = readFile(dir.filePath(QStringLiteral("datos.rgt")));
    QCOMPARE(image, dumpMemory(simulator));
    // One line for each of the 2500 records and the heading lines besides, so the CSV was not
    // written from an erased memory.
    QVERIFY(readFile(csv).count("\r\n") > 2500);
    QVERIFY(wroteConfiguration(sim));

    QCOMPARE(t.run({QStringLiteral("config"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--json")}),
             0);
    const QJsonObject after = QJsonDocument::fromJson(t.out).object();
    // The clock holds whole seconds and the transfer takes a moment, so a small difference remains
    // even after a good write.
    QVERIFY2(qAbs(after.value(QStringLiteral("clock_offset_s")).toDouble()) < 2, t.out.constData());
    // The write sends the configuration as a whole, so the other fields must come back just as
    // they were read before it.
    for (const QString &key : {QStringLiteral("serial"), QStringLiteral("user"), QStringLiteral("location"),
                               QStringLiteral("latitude"), QStringLiteral("longitude"),
                               QStringLiteral("altitude"), QStringLiteral("interval_minutes")})
        QCOMPARE(after.value(key), before.value(key));

    // The logger's memory is erased: a new download holds no record.
    const QString second = dir.filePath(QStringLiteral("despues.CSV"));
    QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--quiet"), QStringLiteral("--csv"), second}),
             0);
    // Erased memory reads as 0xFF in all of its 262144 bytes.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("despues.rgt"))), QByteArray(262144, '\xFF'));
    // 02080057 is an evaporation model.
    QVERIFY(readFile(second).endsWith("Plu parcial[mm],Eva parcial[mm]\r\n\r\n"));
    // The second download has another name and must not touch the image saved by the first.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("datos.rgt"))), image);
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

// The simulator accepts the write but its clock stays as it was. The program can notice this only
// by reading the clock again afterwards.
void TestE2eCliLogger::setClockCheckFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim({QStringLiteral("--clock-ignores-write"), QStringLiteral("--clock"),
                    QStringLiteral("2016-09-07T10:15:00")});
    QVERIFY(sim.started());
    CliOverPty t;
    const QString csv = dir.filePath(QStringLiteral("datos.CSV"));
    // Status 4 although both files were saved: the command as a whole did not do what was asked.
    QCOMPARE(
        t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
               QStringLiteral("--quiet"), QStringLiteral("--csv"), csv, QStringLiteral("--then-set-clock")}),
        4);
    QCOMPARE(t.errLines().size(), 1);
    const QString line = t.errLines().first();
    // The minus sign belongs to the expected text: a clock left in 2016 is behind the PC's.
    QVERIFY2(line.startsWith(QStringLiteral("telelog-cli: download: la comprobación tras poner en hora el "
                                            "reloj en %1 encontró un reloj desviado -")
                                 .arg(sim.devicePath())),
             qPrintable(line));
    // The user must learn that the records are now only in the files, as the memory was erased
    // even though the clock was not set.
    QVERIFY2(line.endsWith(
                 QStringLiteral("; la memoria del registrador se borró después de escribir los archivos")),
             qPrintable(line));
    QVERIFY(wroteConfiguration(sim));
    // The files were written before: they stay.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("datos.rgt"))).size(), 262144);
    QVERIFY(readFile(csv).startsWith(" Equipo Registrador VINTOR \r\n"));
}

void TestE2eCliLogger::liveFrames()
{
    SimProcess sim({QStringLiteral("--live-raw"), QStringLiteral("500,625,80,150,300,0,14,3,5")});
    QVERIFY(sim.started());
    CliOverPty t;
    QCOMPARE(t.run({QStringLiteral("live"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--count"), QStringLiteral("3")}),
             0);
    QVERIFY(t.err.isEmpty());
    // Each frame after the PC's time of its arrival.
    const QString frame =
        QStringLiteral(u"[RH%]= 38%\nTemp[ºC]= 25ºC\nDir Viento [º]= 180\nvel Viento [Km/h]= 5\n"
                       u"Rad Solar kW/m2= .792\nPresion Atm [kPa]= 100.7\nPluv [mm]= .6\n"
                       u"Evaporacion= .05\n\n");
    // The stamp varies and is matched by a pattern, while the frame is escaped to match literally.
    // Anchored with {3}, it accepts three stamped frames and nothing before, between or after
    // them.
    const QRegularExpression stamped(QRegularExpression::anchoredPattern(
        QStringLiteral(
            "(Hora PC= (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d))\n") +
        QRegularExpression::escape(frame) + QStringLiteral("){3}")));
    QVERIFY2(stamped.match(QString::fromUtf8(t.out)).hasMatch(), t.out.constData());
    // "Hora PC= " is nine characters long; the rest of the first line is the time.
    const QString firstTime = QString::fromUtf8(t.out).section(u'\n', 0, 0).mid(9);
    QVERIFY(qAbs(QDateTime::fromString(firstTime, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTime())) <
            60);

    QCOMPARE(t.run({QStringLiteral("live"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--json")}),
             0);
    // Two objects, each ended by a line feed, give three parts, the last one empty.
    const QList<QByteArray> objects = t.out.split('\n');
    QCOMPARE(objects.size(), 3);
    QVERIFY(objects.last().isEmpty());
    for (int i = 0; i < 2; ++i) {
        QJsonObject object = QJsonDocument::fromJson(objects.at(i)).object();
        // take removes the time from the object, so that what is left can be compared as a whole.
        // Its keys come out sorted, as in the expected text.
        const QDateTime at =
            QDateTime::fromString(object.take(QStringLiteral("pc_time")).toString(), Qt::ISODateWithMs);
        QVERIFY2(at.isValid() && qAbs(at.secsTo(QDateTime::currentDateTime())) < 60,
                 objects.at(i).constData());
        QCOMPARE(QJsonDocument(object).toJson(QJsonDocument::Compact),
                 QByteArray("{\"evaporation\":0.05,\"humidity\":38,\"pressure\":100.7,\"radiation\":0.792,"
                            "\"rainfall\":0.6,\"temperature\":25,\"wind_direction\":180,\"wind_speed\":5}"));
    }
    // Exactly the frames asked for, each run's probe besides: the last frame sent no further request.
    int requests = 0;
    // The events of both runs are counted together, as the simulator has been running since before
    // the first.
    for (const QString &event : sim.events())
        requests += event == QStringLiteral("live") || event == QStringLiteral("probe") ? 1 : 0;
    // One probe and three frames in the first run, one probe and two frames in the second: seven
    // requests.
    QCOMPARE(requests, (1 + 3) + (1 + 2));
}

// everyFrame tells whether each frame received is also shown. The default depends on where the
// output goes, and --every overrides it either way.
void TestE2eCliLogger::liveEvery_data()
{
    QTest::addColumn<bool>("outTerminal");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("everyFrame");
    QTest::newRow("to a pipe: every frame") << false << QStringList{} << true;
    QTest::newRow("on a terminal: the newest once a second") << true << QStringList{} << false;
    QTest::newRow("on a terminal, --every 0: every frame")
        << true << QStringList{QStringLiteral("--every"), QStringLiteral("0")} << true;
    QTest::newRow("to a pipe, --every 0.5")
        << false << QStringList{QStringLiteral("--every"), QStringLiteral("0.5")} << false;
}

// The number of frames printed is the same in each row; the requests the simulator received show
// whether others were left out in between.
void TestE2eCliLogger::liveEvery()
{
    QFETCH(bool, outTerminal);
    QFETCH(QStringList, options);
    QFETCH(bool, everyFrame);
    SimProcess sim;
    QVERIFY(sim.started());
    CliOverPty t;
    t.outTerminal = outTerminal;
    QCOMPARE(t.run(QStringList{QStringLiteral("live"), QStringLiteral("--port"), sim.devicePath(),
                               QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--json")} +
                   options),
             0);
    // --count counts the frames shown.
    QCOMPARE(t.out.count('\n'), 3);
    // Each run's probe besides.
    int requests = -1;
    // Starting from -1 cancels the probe that comes before the frames, so the sum is the number of
    // frames requested.
    for (const QString &event : sim.events())
        requests += event == QStringLiteral("live") || event == QStringLiteral("probe") ? 1 : 0;
    // The logger answers at once, so that an interval holds many frames, of which only the last is shown.
    if (everyFrame)
        QCOMPARE(requests, 3);
    else
        QVERIFY2(requests > 6, qPrintable(QString::number(requests)));
}

void TestE2eCliLogger::imageKeptWhenTheCsvFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    QVERIFY(sim.started());
    CliOverPty t;
    const QString rgt = dir.filePath(QStringLiteral("datos.rgt"));
    // The folder falta is not there and is not created for the user, so the CSV cannot be written,
    // while the image goes to a folder that exists.
    const QString csv = dir.filePath(QStringLiteral("falta/datos.CSV"));
    QCOMPARE(t.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                    QStringLiteral("--quiet"), QStringLiteral("--no-archive"), QStringLiteral("--csv"), csv,
                    QStringLiteral("--rgt"), rgt}),
             5);
    // The whole line is compared: besides the reason it must tell where the image was kept, since
    // a CSV can still be exported from it without the logger.
    QCOMPARE(t.errLines(),
             QStringList{
                 QStringLiteral("telelog-cli: download: no se puede escribir %1: la carpeta no existe (%2); "
                                "la imagen de memoria se conserva en %3")
                     .arg(csv, QString::fromLocal8Bit(std::generic_category().message(ENOENT)), rgt)});
    // The image has its full size, so the later failure neither removed nor shortened it.
    QCOMPARE(readFile(rgt).size(), 262144);
    // The paths are printed only when the command succeeds, so a script reading them does not take
    // the image for a complete download.
    QVERIFY(t.out.isEmpty());
}

QTEST_MAIN(TestE2eCliLogger)
#include "tst_e2e_cli_logger.moc"
