// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli serve as a service manager runs it: the address it is given, the archive it refuses, a port it
// cannot have, a stop, and an archive that goes away under it and comes back.

#include "archive/archivefixture.h"
#include "servetest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <csignal>

// Runs telelog-cli serve as its own process and judges it from outside, by exit status, stderr
// text and answers over loopback. Where startup must fail, the tests wait for the exit and compare
// its status: 2 for a bad address, 6 for a refused archive, 8 for a taken port. Where it must
// serve, they wait until it reports that it is serving, learn the port it got and send requests to
// it. Each archive lies at a path of its own below one temporary directory, so no test depends on
// what another left there.
class TestServeProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badListenAddress_data();
    void badListenAddress();
    void listensOnIpv6Loopback();
    void refusedArchives_data();
    void refusedArchives();
    void takenPort();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void archiveThatGoesAwayIs503();

private:
    QString archiveWithRecords();

    QTemporaryDir m_dir;
    // Raised before use, so the first archive is a1/archive.sqlite and the next a2/archive.sqlite.
    // The rows of a data-driven test share this object, and the count keeps them apart as well.
    int m_archives = 0;
};

void TestServeProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Makes an archive with one record of one station and returns its path, or an empty string when
// opening or merging fails. The folder is not made here, so openArchive has to make it. The
// archive object is destroyed on return, before the service gets the path.
QString TestServeProgram::archiveWithRecords()
{
    const QString path = m_dir.filePath(QStringLiteral("a%1/archive.sqlite").arg(++m_archives));
    std::unique_ptr<Archive> a = openArchive(path);
    if (!a || !a->merge(downloadOf(QStringLiteral("02080057")), {recordAt(plain(2016, 9, 1, 12, 0))}))
        return {};
    return path;
}

void TestServeProgram::badListenAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("a host name") << QStringLiteral("localhost:8080");
    QTest::newRow("no port") << QStringLiteral("127.0.0.1");
    // One past 65535, the largest number that fits a 16-bit port.
    QTest::newRow("port too large") << QStringLiteral("127.0.0.1:65536");
    QTest::newRow("port not a number") << QStringLiteral("127.0.0.1:http");
    // Taken whole, ::1:8080 is itself a valid IPv6 address, so without brackets nothing tells
    // where the address ends and the port begins.
    QTest::newRow("IPv6 without brackets") << QStringLiteral("::1:8080");
    QTest::newRow("IPv4 in brackets") << QStringLiteral("[127.0.0.1]:8080");
    QTest::newRow("not an address") << QStringLiteral("300.1.1.1:8080");
    QTest::newRow("empty") << QString();
}

void TestServeProgram::badListenAddress()
{
    QFETCH(QString, address);
    CliProcess cli;
    // The archive is a good one, so that the exit status can only be due to the address.
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), archiveWithRecords());
    QCOMPARE(cli.run({QStringLiteral("serve"), QStringLiteral("--listen"), address}, 10000), 2);
    QVERIFY2(cli.errLines().first().startsWith(QStringLiteral("telelog-cli: serve: --listen ")),
             cli.err().constData());
}

void TestServeProgram::listensOnIpv6Loopback()
{
    // Binding ::1 here first finds out whether the host has it at all; without it the test is
    // skipped, as the service could not listen either.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        QSKIP("this host has no IPv6 loopback");
    probe.close();
    CliProcess cli;
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), archiveWithRecords());
    // Port 0 lets the system pick a free one, so parallel runs do not collide. The number it
    // picked is read back from the URL on stderr.
    QVERIFY(cli.start({QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("[::1]:0")}));
    QVERIFY2(cli.waitForErr(" sirve ", 10000), cli.err().constData());
    static const QRegularExpression form(QStringLiteral("http://\\[::1\\]:(\\d+)/"));
    const QRegularExpressionMatch m = form.match(QString::fromUtf8(cli.err()));
    QVERIFY2(m.hasMatch(), cli.err().constData());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHostIPv6, quint16(m.captured(1).toUInt()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(requestText("/api/stations"));
    QCOMPARE(readAnswer(socket).status, 200);
    cli.signal(SIGTERM);
    QVERIFY(cli.finish(10000));
    QCOMPARE(cli.exitStatus(), 0);
}

void TestServeProgram::refusedArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("no existe el archivo histórico");
    QTest::newRow("of an older schema")
        << QStringLiteral("older") << QStringLiteral("póngalo al día una vez con telelog-cli archive stats");
    QTest::newRow("another program's file")
        << QStringLiteral("foreign") << QStringLiteral("no es un archivo histórico de TeleLog");
}

void TestServeProgram::refusedArchives()
{
    QFETCH(QString, kind);
    QFETCH(QString, words);
    const QString path = m_dir.filePath(QStringLiteral("refused-%1.sqlite").arg(kind));
    QByteArray before;
    if (kind != QLatin1String("missing")) {
        // The connection is named after the row, which leaves Qt's default connection alone and
        // lets removeDatabase drop exactly this one.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kind);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        if (kind == QLatin1String("older")) {
            QFile dump(QStringLiteral(TELELOG_SOURCE_DIR "/tests/archive/data/archive-v2.sqlite.sql"));
            QVERIFY(dump.open(QIODevice::ReadOnly));
            QStringList lines = QString::fromUtf8(dump.readAll()).split(u'\n');
            // The SQLite driver runs one statement per exec, so the dump is cut at each semicolon
            // that ends a line. Comment lines go first, so that none is taken for part of a
            // statement; the blank piece after the last semicolon is skipped below.
            lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("--")); });
            for (const QString &statement : lines.join(u'\n').split(QStringLiteral(";\n"))) {
                if (!statement.trimmed().isEmpty())
                    QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
            }
        } else {
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE contacts (name TEXT)")));
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kind);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Read once the connection is closed, so these are the bytes the service will find.
        before = f.readAll();
    }
    CliProcess cli;
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), path);
    QCOMPARE(
        cli.run({QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}, 10000),
        6);
    QCOMPARE(cli.errLines().size(), 1);
    QVERIFY2(cli.errLines().first().contains(words), cli.err().constData());
    // Refused and left exactly as it was: no conversion, no journal beside it, no file made.
    QFile after(path);
    QCOMPARE(after.exists(), kind != QLatin1String("missing"));
    if (after.exists()) {
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }
}

void TestServeProgram::takenPort()
{
    QTcpServer taken;
    // The listener stays open until the test returns, so the port is still held while the service
    // tries to bind it.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    CliProcess cli;
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), archiveWithRecords());
    QCOMPARE(cli.run({QStringLiteral("serve"), QStringLiteral("--listen"),
                      QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())},
                     10000),
             8);
    // Only the start of the message is compared; the reason after the last colon is left open.
    QVERIFY2(cli.errLines().first().startsWith(
                 QStringLiteral("telelog-cli: serve: no se puede escuchar en 127.0.0.1:%1: ")
                     .arg(taken.serverPort())),
             cli.err().constData());
}

void TestServeProgram::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestServeProgram::stopsOnSignal()
{
    QFETCH(int, signal);
    CliProcess cli;
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), archiveWithRecords());
    QVERIFY(cli.start({QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}));
    // The signal must not be sent before this line has come: the service would still be starting,
    // and its port would not be known.
    QVERIFY2(cli.waitForErr(" sirve ", 10000), cli.err().constData());
    // An idle client's connection does not hold the stop up.
    static const QRegularExpression form(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost,
                       quint16(form.match(QString::fromUtf8(cli.err())).captured(1).toUInt()));
    QVERIFY(idle.waitForConnected(5000));
    cli.signal(signal);
    QVERIFY(cli.finish(10000));
    QCOMPARE(cli.exitStatus(), 0);
}

void TestServeProgram::archiveThatGoesAwayIs503()
{
    const QString path = archiveWithRecords();
    QVERIFY(!path.isEmpty());
    ServeProcess serve;
    // Started while the file is in place, because a missing archive is refused at startup, as
    // refusedArchives checks.
    QVERIFY2(serve.start(path), serve.log().constData());
    // The workers open the archive at their first request: it has gone by then.
    const QString away = path + QStringLiteral(".away");
    QVERIFY(QFile::rename(path, away));
    const HttpAnswer failed = httpGet(serve.port(), "/api/stations");
    QCOMPARE(failed.status, 503);
    // The client gets the status without the server's path; the reason is looked for in the log
    // instead.
    QVERIFY(!failed.body.contains(path.toUtf8()));
    // The answer may reach the client before its log line reaches this process, so the log is
    // polled. Once this passes, the search below is sure to find a line.
    QTRY_VERIFY_WITH_TIMEOUT(serve.log().contains("GET /api/stations 503 "), 5000);
    const QList<QByteArray> lines = serve.log().split('\n');
    const auto line =
        std::find_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.contains(" 503 "); });
    QVERIFY2(line->contains("no existe el archivo histórico"), line->constData());
    // Put back, it is read again by the next request, without a restart.
    QVERIFY(QFile::rename(away, path));
    const HttpAnswer again = httpGet(serve.port(), "/api/stations");
    QCOMPARE(again.status, 200);
    // One station, since archiveWithRecords merged a single serial.
    QCOMPARE(QJsonDocument::fromJson(again.body).array().size(), 1);
}

QTEST_GUILESS_MAIN(TestServeProgram)
#include "tst_serve_program.moc"
