// SPDX-License-Identifier: GPL-3.0-or-later
// The logger session as the command line drives it, against logger-sim over a pseudo-terminal: the results
// it hands over, the silence limit, the steps that keep a download and their rule after each failure, a stop.

#include "archive/archive.h"
#include "e2etest.h"
#include "fakefiles.h"
#include "link/serialchannel.h"
#include "session/loggersession.h"
#include "session/sessionthread.h"
#include "session/waits.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

// One session on the simulator's pseudo-terminal, on the test's thread, with files in memory.
struct Session
{
    SimProcess sim;
    QtSerialDeviceFactory serial;
    ListPortTable ports;
    // The first number is the rate: ten seconds pass for the session in one real second, so a
    // silence limit of 5000 ms runs out after about half a second of test time.
    ScaledClock clock{10.0, 50};
    MemoryFiles files;
    // Declared after the serial factory, port table, clock and files it holds pointers to. Members
    // are destroyed in reverse order, so the session goes while these still exist.
    std::unique_ptr<LoggerSession> session;
    std::vector<SessionFailure> failures;

    explicit Session(const QStringList &simulator = {}) : sim(simulator)
    {
        // The simulator's device is the only entry, which makes it port 1, the number connect()
        // expects back.
        ports.paths = {sim.devicePath()};
        session = std::make_unique<LoggerSession>(LoggerSession::Seams{&serial, &ports, &clock, &files});
        QObject::connect(session.get(), &LoggerSession::failed,
                         [this](const SessionFailure &f) { failures.push_back(f); });
    }

    // The result is taken from a signal that has to arrive while discover() runs, on this same
    // thread. The connection is cut before returning because its lambda refers to a local
    // variable; read() and download() work the same way.
    bool connect()
    {
        bool found = false;
        const auto c = QObject::connect(session.get(), &LoggerSession::discoveryFinished,
                                        [&found](const DiscoveryResult &r) { found = r.port == 1; });
        session->discover({});
        QObject::disconnect(c);
        return found;
    }

    // An empty result means either that the read failed or that it is still waiting when the call
    // returns; the failures list tells the two apart. A limit of 0 means no limit.
    std::optional<Configuration> read(int silenceLimitMs = 5000)
    {
        std::optional<Configuration> result;
        const auto c = QObject::connect(session.get(), &LoggerSession::configurationRead,
                                        [&result](const Configuration &r) { result = r; });
        ReadRequest request;
        request.silenceLimitMs = silenceLimitMs;
        session->readConfiguration(request);
        QObject::disconnect(c);
        return result;
    }

    std::optional<DownloadResult> download()
    {
        std::optional<DownloadResult> result;
        const auto c = QObject::connect(session.get(), &LoggerSession::downloaded,
                                        [&result](const DownloadResult &r) { result = r; });
        DownloadRequest request;
        request.silenceLimitMs = 5000;
        session->download(request);
        QObject::disconnect(c);
        return result;
    }

    // Tells whether an exchange has let go of its port: after one that ended, well or not,
    // channels 1 to 6 must all be closed.
    bool anyChannelOpen() const
    {
        for (int n = 1; n <= 6; ++n)
            if (session->channel(n).isOpen())
                return true;
        return false;
    }
};

// Matches the start of an event line only, so whatever details follow the event's name do not
// matter.
bool simWrote(const SimProcess &sim, const QString &event)
{
    for (const QString &line : sim.events())
        if (line.startsWith(event))
            return true;
    return false;
}

} // namespace

class TestLoggerSession : public QObject
{
    Q_OBJECT
private slots:
    void configurationAsAValue_data();
    void configurationAsAValue();
    void silenceLimitEndsAHalfDoneRead();
    void withoutALimitAHalfDoneReadWaits();
    void saveSteps_data();
    void saveSteps();
    void stopEndsTheDownloadAtItsNextStep();
    void aStopEndsAReplyWaitAtOnce_data();
    void aStopEndsAReplyWaitAtOnce();
    void clockCheckBoundaries_data();
    void clockCheckBoundaries();
};

void TestLoggerSession::configurationAsAValue_data()
{
    QTest::addColumn<QString>("serial");
    // Each character is '0' plus the nibble's value. For A that is 0x30 + 10 = 0x3A, a colon, so
    // 0208005A becomes 0208005: and, not being a decimal number, has no Nserie.
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<bool>("hasNserie");
    QTest::addColumn<bool>("evaporation");

    QTest::newRow("02080057") << QStringLiteral("02080057") << QByteArray("02080057") << true << true;
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it becomes 16777216.
    QTest::newRow("16777217") << QStringLiteral("16777217") << QByteArray("16777217") << true << false;
    QTest::newRow("99999999") << QStringLiteral("99999999") << QByteArray("99999999") << true << false;
    QTest::newRow("00000000") << QStringLiteral("00000000") << QByteArray("00000000") << true << false;
    // The window shows "0" plus the nibble; the key is its hexadecimal digit.
    QTest::newRow("0208005A") << QStringLiteral("0208005A") << QByteArray("0208005:") << false << false;
}

void TestLoggerSession::configurationAsAValue()
{
    QFETCH(QString, serial);
    QFETCH(QByteArray, digits);
    QFETCH(bool, hasNserie);
    QFETCH(bool, evaporation);

    Session s({QStringLiteral("--serial"), serial, QStringLiteral("--location"),
               QStringLiteral("Estación Sur"), QStringLiteral("--interval"), QStringLiteral("10")});
    QVERIFY(s.sim.started());
    QVERIFY(s.connect());
    const std::optional<Configuration> c = s.read();
    QVERIFY(c);
    QCOMPARE(c->serial.text(), serial);
    QCOMPARE(c->digits, digits);
    QCOMPARE(c->Nserie.has_value(), hasNserie);
    // The expected value goes through float first, so 99999999 is expected as 100000000. Both
    // sides are then widened to double because QCOMPARE on floats tolerates about one part in
    // 100000, which would hide a difference of one in numbers of this size.
    if (hasNserie)
        QCOMPARE(double(*c->Nserie), double(float(c->serial.decimalValue().value())));
    QCOMPARE(c->serial.isEvaporationModel(), evaporation);
    QCOMPARE(c->texts[1], QStringLiteral("Estación Sur").leftJustified(35));
    // In the raw bytes ó is the single byte F3, so 12 characters are 12 bytes and 23 spaces fill
    // the field to 35. In UTF-8 the letter would take two bytes and the padding would come out one
    // short.
    QCOMPARE(c->rawTexts[1], QByteArray("Estaci\xF3n Sur").leftJustified(35));
    QCOMPARE(c->intervalMinutes, std::optional<int>(10));
    QVERIFY(c->clock);
    QVERIFY(c->textoconf.contains(QStringLiteral("Nro  : ") + QString::fromLatin1(digits)));
    QVERIFY(s.failures.empty());
    QVERIFY(!s.anyChannelOpen());
}

void TestLoggerSession::silenceLimitEndsAHalfDoneRead()
{
    Session s({QStringLiteral("--stop-read-after"), QStringLiteral("50")});
    QVERIFY(s.sim.started());
    QVERIFY(s.connect());
    QVERIFY(!s.read(5000));
    QCOMPARE(s.failures.size(), size_t(1));
    const SessionFailure &f = s.failures.front();
    QCOMPARE(f.kind, SessionFailure::Kind::Silence);
    QCOMPARE(f.operation, Operation::Read);
    // The number of bytes that did arrive, the same 50 at which the simulator was told to stop.
    QCOMPARE(f.byte, 50);
    QCOMPARE(f.port, s.sim.devicePath());
    QCOMPARE(f.text(),
             QStringLiteral("el registrador quedó en silencio tras el byte 50 de 113 de la lectura de la "
                            "configuración en %1 (5 s sin un byte)")
                 .arg(s.sim.devicePath()));
    QVERIFY(!s.anyChannelOpen());
}

void TestLoggerSession::withoutALimitAHalfDoneReadWaits()
{
    // The window's read: a reply that stops half-way is not timed out, the channel waits for the next byte.
    Session s({QStringLiteral("--stop-read-after"), QStringLiteral("50")});
    QVERIFY(s.sim.started());
    QVERIFY(s.connect());
    QVERIFY(!s.read(0));
    // read() came back empty because the reply is unfinished, not because it failed. Waiting for
    // the 50th byte first makes sure that the pause below is all silence.
    QTRY_VERIFY_WITH_TIMEOUT(s.session->readUnit()->context().count.contador == 50, 10000);
    QTest::qWait(700); // 7 s on the session's clock: beyond the command line's limit
    QVERIFY(s.failures.empty());
    // The open channel shows that the read is still alive; when the limit ends a read, as in the
    // test above, no channel stays open.
    QVERIFY(s.session->channel(2).isOpen());
}

void TestLoggerSession::saveSteps_data()
{
    QTest::addColumn<QString>("failing");
    // The columns follow the order in which save() works: image, CSV, archive, clock. A row is
    // true up to the step that fails and false from there on, since a failed step ends the save.
    QTest::addColumn<bool>("rgtWritten");
    QTest::addColumn<bool>("csvWritten");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<bool>("clockSet");
    QTest::addColumn<int>("failure"); // SessionFailure::Kind, -1: none

    QTest::newRow("all well") << QString() << true << true << true << true << -1;
    QTest::newRow("the image cannot be written")
        << QStringLiteral("rgt") << false << false << false << false << int(SessionFailure::Kind::File);
    QTest::newRow("the CSV cannot be written: the image stays")
        << QStringLiteral("csv") << true << false << false << false << int(SessionFailure::Kind::File);
    // The clock write erases the logger's memory: never when the records are not safe in the archive.
    QTest::newRow("the archive fails: no clock write")
        << QStringLiteral("archive") << true << true << false << false << int(SessionFailure::Kind::Archive);
}

void TestLoggerSession::saveSteps()
{
    QFETCH(QString, failing);
    QFETCH(bool, rgtWritten);
    QFETCH(bool, csvWritten);
    QFETCH(bool, archived);
    QFETCH(bool, clockSet);
    QFETCH(int, failure);

    Session s({QStringLiteral("--records"), QStringLiteral("300")});
    QVERIFY(s.sim.started());
    QVERIFY(s.connect());
    const std::optional<Configuration> c = s.read();
    QVERIFY(c);
    const std::optional<DownloadResult> d = s.download();
    QVERIFY(d);
    // The download has its full number of blocks even though the logger holds only 300 records.
    QCOMPARE(d->blocks, kDownloadBlocks);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SaveRequest request;
    request.rgtPath = QStringLiteral("/datos/descarga.rgt");
    request.image = d->image;
    request.csvPath = QStringLiteral("/datos/descarga.CSV");
    request.csv = QByteArray("texto del CSV\r\n");
    ArchiveJob job;
    // An archive that cannot be made: its folder would lie below a file.
    QFile blocker(dir.filePath(QStringLiteral("archivo")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    job.url = failing == QLatin1String("archive") ? dir.filePath(QStringLiteral("archivo/archive.sqlite"))
                                                  : dir.filePath(QStringLiteral("archive.sqlite"));
    job.download.serial = c->serial.text();
    job.image = d->image;
    job.memo = kMemo;
    job.decoderSerial = c->serial.decoderValue();
    request.archive = job;
    request.setClock = *c;
    request.silenceLimitMs = 5000;
    // The files live in memory, so a write error can be given to one path while the other is still
    // written as usual.
    if (failing == QLatin1String("rgt"))
        s.files.failWritesTo = {request.rgtPath};
    if (failing == QLatin1String("csv"))
        s.files.failWritesTo = {request.csvPath};

    // The signals are noted in the order they come. The good row compares the whole list; the
    // others only look for single steps, and check that the save was never reported as done.
    QStringList steps;
    QObject::connect(s.session.get(), &LoggerSession::filesWritten,
                     [&steps](const QString &, const QString &) { steps << QStringLiteral("files"); });
    QObject::connect(s.session.get(), &LoggerSession::archived, [&steps](const MergeCounts &counts) {
        steps << QStringLiteral("archived %1").arg(counts.added);
    });
    QObject::connect(s.session.get(), &LoggerSession::clockSet,
                     [&steps](const Configuration &) { steps << QStringLiteral("clock"); });
    QObject::connect(s.session.get(), &LoggerSession::saved, [&steps] { steps << QStringLiteral("saved"); });
    s.session->save(request);

    QCOMPARE(s.files.files.contains(request.rgtPath), rgtWritten);
    QCOMPARE(s.files.files.contains(request.csvPath), csvWritten);
    QCOMPARE(steps.contains(QStringLiteral("archived 300")), archived);
    QCOMPARE(steps.contains(QStringLiteral("clock")), clockSet);
    // The simulator's own event log has to agree with the session's signal: a clock write reached
    // the logger exactly when clockSet was reported.
    QCOMPARE(simWrote(s.sim, QStringLiteral("write ok")), clockSet);
    if (failure < 0) {
        QVERIFY(s.failures.empty());
        QCOMPARE(steps, (QStringList{QStringLiteral("files"), QStringLiteral("archived 300"),
                                     QStringLiteral("clock"), QStringLiteral("saved")}));
        return;
    }
    QCOMPARE(s.failures.size(), size_t(1));
    QCOMPARE(int(s.failures.front().kind), failure);
    QVERIFY(!steps.contains(QStringLiteral("saved")));
    // When the CSV fails, the detail carries the path of the image already written, so the caller
    // can tell the user what was kept.
    if (failing == QLatin1String("csv"))
        QCOMPARE(s.failures.front().detail, request.rgtPath);
}

void TestLoggerSession::stopEndsTheDownloadAtItsNextStep()
{
    Session s({QStringLiteral("--records"), QStringLiteral("8000")});
    QVERIFY(s.sim.started());
    QVERIFY(s.connect());
    // A stop asked for from another thread while the blocks come.
    QThread other;
    QObject onOther;
    // Functions invoked on this object run in the other thread, which makes the stop a true
    // cross-thread call.
    onOther.moveToThread(&other);
    other.start();
    // This runs on the test's thread, inside download(). The blocking call returns only after
    // requestStop has run in the other thread, so the stop is in place before the block after row
    // 1000 is handled. The other thread must be running by then, or this would wait for good.
    QObject::connect(s.session.get(), &LoggerSession::downloadEvent, [&](const DownloadExchange::Event &e) {
        if (const auto *block = std::get_if<DownloadExchange::BlockStored>(&e); block && block->row == 1000)
            QMetaObject::invokeMethod(
                &onOther, [&s] { s.session->requestStop(15); }, Qt::BlockingQueuedConnection);
    });
    QVERIFY(!s.download());
    // A QThread must not be destroyed while it runs, so it is ended and waited for before the
    // checks that could leave the function early.
    other.quit();
    other.wait();
    QCOMPARE(s.failures.size(), size_t(1));
    QCOMPARE(s.failures.front().kind, SessionFailure::Kind::Stopped);
    QCOMPARE(s.failures.front().signal, 15);
    QVERIFY(!s.anyChannelOpen());
    // No new exchange starts once a stop was asked for.
    QVERIFY(!s.read());
    // The stop stays in force after the download it ended, so the read fails at once and adds a
    // second entry, the one at the back.
    QCOMPARE(s.failures.back().kind, SessionFailure::Kind::Stopped);
    QCOMPARE(s.failures.back().operation, Operation::Read);
}

void TestLoggerSession::aStopEndsAReplyWaitAtOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << 15;
    QTest::newRow("the owner ends") << int(LoggerSession::kOwnerEnds);
}

// A silent logger holds the probe in its reply wait; on a clock that runs ten times slower than real time
// that wait would last 20 s. A stop asked for from the test's thread ends it at once.
void TestLoggerSession::aStopEndsAReplyWaitAtOnce()
{
    QFETCH(int, signal);
    SimProcess sim({QStringLiteral("--silent")});
    QVERIFY(sim.started());
    QtSerialDeviceFactory serial;
    ListPortTable ports;
    ports.paths = {sim.devicePath()};
    ScaledClock clock(0.1, 0);
    MemoryFiles files;
    // Held by pointer so that one row can destroy it early. It is declared after the objects it
    // points to, so on the other path too it goes first.
    auto thread = std::make_unique<SessionThread>(LoggerSession::Seams{&serial, &ports, &clock, &files});
    LoggerSession &session = thread->session();
    QSignalSpy failed(&session, &LoggerSession::failed);
    QSignalSpy finished(&session, &LoggerSession::discoveryFinished);

    DiscoveryRequest request;
    request.ports = {1};
    // Discovery runs on the session's own thread; called directly, it would hold this one until
    // the probe ended. The request is captured by value, as the lambda may run later.
    session.post([request](LoggerSession &s) { s.discover(request); });
    // The stop must come during the reply wait. Asked for earlier, it could end the discovery
    // before the probe began and prove nothing about the wait.
    QTRY_VERIFY_WITH_TIMEOUT(replyWaitRunning(), 5000);
    QElapsedTimer took;
    took.start();
    // Here no stop is asked for: destroying the thread object has to end the wait by itself, and
    // the time measured is that of its destructor. The session reference is dead after the reset,
    // so the row returns without touching it.
    if (signal == LoggerSession::kOwnerEnds) {
        thread.reset();
        QVERIFY2(took.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms").arg(took.elapsed())));
        return;
    }
    session.requestStop(signal);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 3000);
    // A stopped discovery reports a failure in place of a result, never both.
    QCOMPARE(finished.count(), 0);
    const auto f = failed.front().front().value<SessionFailure>();
    QCOMPARE(f.kind, SessionFailure::Kind::Stopped);
    QCOMPARE(f.signal, signal);
}

void TestLoggerSession::clockCheckBoundaries_data()
{
    // Seconds by which the logger's clock is ahead of the PC's, negative when behind. One second
    // either way is still accepted; two are not.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("on time") << 0 << true;
    QTest::newRow("1 s ahead") << 1 << true;
    QTest::newRow("1 s behind") << -1 << true;
    QTest::newRow("2 s ahead") << 2 << false;
    QTest::newRow("2 s behind") << -2 << false;
}

void TestLoggerSession::clockCheckBoundaries()
{
    QFETCH(int, offset);
    QFETCH(bool, accepted);
    Configuration written;
    written.digits = "02080057";
    written.texts = {QStringLiteral("u"), QStringLiteral("l"), QStringLiteral("a"), QStringLiteral("b"),
                     QStringLiteral("c")};
    written.intervalCode = 0x10;
    // Copied, so that the clock is the only thing in which the two can differ until a text is
    // changed below.
    Configuration readBack = written;
    readBack.readAt = QDateTime(QDate(2026, 12, 19), QTime(4, 30), Qt::UTC);
    readBack.clock = readBack.readAt.addSecs(offset);
    const std::optional<QString> difference = setClockDifference(written, readBack);
    QCOMPARE(!difference.has_value(), accepted);
    // The message keeps the sign: an offset of -2 reads "-2 s", so it also tells which way the
    // clock is off.
    if (difference)
        QCOMPARE(*difference, QStringLiteral("un reloj desviado %1 s respecto al del PC").arg(offset));

    // In the rows 2 s off, text and clock now both differ, yet the answer names the text alone:
    // the texts are compared before the clock, and the first difference found is the one returned.
    readBack.texts[1] = QStringLiteral("otra");
    QCOMPARE(setClockDifference(written, readBack),
             std::optional<QString>(QStringLiteral("ubicacion «otra» en "
                                                   "lugar de «l»")));
}

QTEST_MAIN(TestLoggerSession)
#include "tst_loggersession.moc"
