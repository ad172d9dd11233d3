// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli's downloads merged into the station archive, the executable run as a script runs it against
// simulated loggers: SQLite by default, and a real PostgreSQL server that eight downloads merge into at once
// and that stops in the middle of a merge.

#include "archive/archive.h"
#include "cliprocess.h"
#include "data/csvexport.h"
#include "pgserver.h"
#include "simmemory.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr qint64 kSerial = 2080157;

QStringList simOptions(int records, const QString &seed = QStringLiteral("20160901"))
{
    return {QStringLiteral("--records"), QString::number(records), QStringLiteral("--serial"),
            QStringLiteral("02080157"),  QStringLiteral("--seed"), seed};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The record lines of a CSV the download wrote, its title line first.
QByteArray csvRecords(const QString &path)
{
    const QByteArray csv = readFile(path);
    const qsizetype at = csv.indexOf(csvTitleLine(false));
    if (at < 0 || !csv.endsWith("\r\n\r\n"))
        return {};
    return csv.mid(at, csv.size() - at - 2);
}

QStringList downloadArguments(const SimProcess &sim, const QString &csv)
{
    return {QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(), QStringLiteral("--csv"),
            csv};
}

} // namespace

class TestE2eCliArchive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void overlappingDownloadsAndTheExport();
    void noArchive();
    void failingArchiveEndsWithStatus6();
    void conflictsOnStandardError();
    void archiveUsage_data();
    void archiveUsage();
    void eightDownloadsIntoPostgresqlAtOnce();
    void postgresqlStoppedMidMerge();

private:
    QString freshPgUrl();

    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    QString m_pgSkip;
    int m_databases = 0;
};

void TestE2eCliArchive::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (!PgServer::available(&m_pgSkip))
        return;
    m_pg = std::make_unique<PgServer>();
    QString error;
    QVERIFY2(m_pg->start(&error), qPrintable(error));
}

void TestE2eCliArchive::cleanupTestCase()
{
    m_pg.reset();
}

QString TestE2eCliArchive::freshPgUrl()
{
    const QString name = QStringLiteral("red_%1").arg(++m_databases);
    QString error;
    if (!m_pg->createDatabase(name, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return m_pg->url(name);
}

void TestE2eCliArchive::overlappingDownloadsAndTheExport()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    {
        SimProcess sim(simOptions(1000));
        QVERIFY(sim.started());
        QCOMPARE(cli.run(downloadArguments(sim, QStringLiteral("a.CSV"))), 0);
        QCOMPARE(cli.errLines().last(), QStringLiteral("telelog-cli: download: archivo histórico: 1000 "
                                                       "registros nuevos, 0 ya archivados, 0 en conflicto"));
    }
    SimProcess sim(simOptions(1500));
    QVERIFY(sim.started());
    QCOMPARE(cli.run(downloadArguments(sim, QStringLiteral("b.CSV"))), 0);
    QCOMPARE(cli.out(), QByteArray("b.rgt\nb.CSV\n"));
    QCOMPARE(cli.errLines().last(), QStringLiteral("telelog-cli: download: archivo histórico: 500 registros "
                                                   "nuevos, 1000 ya archivados, 0 en conflicto"));

    QCOMPARE(cli.run({QStringLiteral("archive"), QStringLiteral("stats")}), 0);
    QCOMPARE(cli.out(),
             QByteArray("serial\trecords\tfirst\tlast\tconflicts\tlocation\n"
                        "2080157\t1500\t2016-09-01T00:00:00\t2016-09-06T04:55:00\t0\tEstacion Norte\n"));

    const QByteArray records = csvRecords(dir.filePath(QStringLiteral("b.CSV")));
    QCOMPARE(records.count('\n'), 1501);
    QCOMPARE(cli.run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--serial"),
                      QStringLiteral("2080157"), QStringLiteral("--csv"), QStringLiteral("todo.csv")}),
             0);
    QCOMPARE(cli.out(), QByteArray("todo.csv\n"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("todo.csv"))), records);

    // One day, the bounds inclusive: the records stamped from 01:00:00 on 2 September to the end of that day.
    QCOMPARE(cli.run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--serial"),
                      QStringLiteral("02080157"), QStringLiteral("--from"),
                      QStringLiteral("2016-09-02T01:00:00"), QStringLiteral("--to"),
                      QStringLiteral("2016-09-02"), QStringLiteral("--csv"), QStringLiteral("dia.csv")}),
             0);
    const QList<QByteArray> lines = records.split('\n');
    QByteArray expected = csvTitleLine(false);
    for (const QByteArray &line : lines) {
        if (line.startsWith("02/09/2016,") && !line.startsWith("02/09/2016,00:"))
            expected += line + '\n';
    }
    QCOMPARE(expected.count('\n'), 1 + 23 * 12);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("dia.csv"))), expected);
}

void TestE2eCliArchive::noArchive()
{
    QTemporaryDir dir;
    SimProcess sim(simOptions(200));
    QVERIFY(sim.started());
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QCOMPARE(cli.run(downloadArguments(sim, QStringLiteral("a.CSV")) +
                     QStringList{QStringLiteral("--no-archive"), QStringLiteral("--quiet")}),
             0);
    QVERIFY(cli.err().isEmpty());
    QCOMPARE(cli.out(), QByteArray("a.rgt\na.CSV\n"));
    QVERIFY(!QFile::exists(cli.archivePath()));
}

void TestE2eCliArchive::failingArchiveEndsWithStatus6()
{
    QTemporaryDir dir;
    // The archive's folder cannot be made: a file stands in its place.
    QFile blocker(dir.filePath(QStringLiteral("archivo")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SimProcess sim(simOptions(200));
    QVERIFY(sim.started());
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), dir.filePath(QStringLiteral("archivo/archive.sqlite")));
    QCOMPARE(
        cli.run(downloadArguments(sim, QStringLiteral("a.CSV")) + QStringList{QStringLiteral("--quiet")}), 6);
    const QStringList err = cli.errLines();
    QCOMPARE(err.size(), 1);
    QVERIFY2(err.first().startsWith(
                 QStringLiteral("telelog-cli: download: historico: no se puede crear la carpeta")),
             qPrintable(err.first()));
    QVERIFY(err.first().endsWith(QStringLiteral("; los archivos están escritos")));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("a.rgt"))).size(), 262144);
    QCOMPARE(csvRecords(dir.filePath(QStringLiteral("a.CSV"))).count('\n'), 201);

    // A password in the setting is refused before anything connects, and never shown.
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), QStringLiteral("postgresql://red:s3cr3t@localhost/red"));
    QCOMPARE(
        cli.run(downloadArguments(sim, QStringLiteral("b.CSV")) + QStringList{QStringLiteral("--quiet")}), 6);
    QCOMPARE(cli.errLines().size(), 1);
    QVERIFY(!cli.err().contains("s3cr3t"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("b.CSV"))));
}

void TestE2eCliArchive::conflictsOnStandardError()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    {
        SimProcess sim(simOptions(100));
        QVERIFY(sim.started());
        QCOMPARE(
            cli.run(downloadArguments(sim, QStringLiteral("a.CSV")) + QStringList{QStringLiteral("--quiet")}),
            0);
    }
    // Another logger's readings under the same serial number and times.
    SimProcess other(simOptions(100, QStringLiteral("7")));
    QVERIFY(other.started());
    QCOMPARE(
        cli.run(downloadArguments(other, QStringLiteral("b.CSV")) + QStringList{QStringLiteral("--quiet")}),
        0);
    const QStringList err = cli.errLines();
    QCOMPARE(err.size(), 11);
    QVERIFY2(err.first().startsWith(QStringLiteral("telelog-cli: download: archivo histórico: conflicto en "
                                                   "2016-09-01T00:00:00: se conserva 01/09/2016,")),
             qPrintable(err.first()));
    QCOMPARE(err.last(), QStringLiteral("telelog-cli: download: archivo histórico: 90 conflictos más"));
    QCOMPARE(cli.run({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--serial"),
                      QStringLiteral("2080157"), QStringLiteral("--csv"), QStringLiteral("x.csv")}),
             0);
    // The archive kept the first download's records.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("x.csv"))),
             csvRecords(dir.filePath(QStringLiteral("a.CSV"))));
}

void TestE2eCliArchive::archiveUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown action") << QStringList{QStringLiteral("list")};
    QTest::newRow("export without serial")
        << QStringList{QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("x.csv")};
    QTest::newRow("export without file")
        << QStringList{QStringLiteral("export"), QStringLiteral("--serial"), QStringLiteral("2080157")};
    QTest::newRow("serial not a number")
        << QStringList{QStringLiteral("export"), QStringLiteral("--serial"), QStringLiteral("20801x7"),
                       QStringLiteral("--csv"), QStringLiteral("x.csv")};
    QTest::newRow("from with a time zone") << QStringList{QStringLiteral("export"),
                                                          QStringLiteral("--serial"),
                                                          QStringLiteral("2080157"),
                                                          QStringLiteral("--from"),
                                                          QStringLiteral("2016-09-01T00:00:00Z"),
                                                          QStringLiteral("--csv"),
                                                          QStringLiteral("x.csv")};
    QTest::newRow("to not a date") << QStringList{QStringLiteral("export"),  QStringLiteral("--serial"),
                                                  QStringLiteral("2080157"), QStringLiteral("--to"),
                                                  QStringLiteral("ayer"),    QStringLiteral("--csv"),
                                                  QStringLiteral("x.csv")};
}

void TestE2eCliArchive::archiveUsage()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QCOMPARE(cli.run(QStringList{QStringLiteral("archive")} + arguments), 2);
    QVERIFY(cli.errLines().first().startsWith(QStringLiteral("telelog-cli: archive: ")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
    QVERIFY(!QFile::exists(cli.archivePath()));
}

void TestE2eCliArchive::eightDownloadsIntoPostgresqlAtOnce()
{
    if (!m_pg)
        QSKIP(qPrintable(m_pgSkip));
    const QString url = freshPgUrl();
    QVERIFY(!url.isEmpty());
    // Eight station PCs, each downloading a logger of the same serial number at another moment of its life.
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::unique_ptr<CliProcess>> clis;
    int total = 0;
    for (int k = 1; k <= 8; ++k) {
        sims.push_back(std::make_unique<SimProcess>(simOptions(500 * k)));
        QVERIFY(sims.back()->started());
        total += 500 * k;
    }
    for (int k = 0; k < 8; ++k) {
        clis.push_back(std::make_unique<CliProcess>());
        clis.back()->setWorkingDirectory(m_dir.path());
        clis.back()->setEnv(QStringLiteral("TELELOG_ARCHIVE"), url);
        QVERIFY(clis.back()->start(
            downloadArguments(*sims[std::size_t(k)], QStringLiteral("estacion_%1.CSV").arg(k))));
    }
    int added = 0;
    int already = 0;
    for (auto &cli : clis) {
        QVERIFY(cli->finish(120000));
        QVERIFY2(cli->exitStatus() == 0, cli->err().constData());
        const QStringList words = cli->errLines().last().split(u' ');
        QCOMPARE(words.size(), 13);
        added += words.at(4).toInt();
        already += words.at(7).toInt();
        QCOMPARE(words.at(10), QStringLiteral("0"));
    }
    QCOMPARE(added, 4000);
    QCOMPARE(already, total - 4000);

    QString error;
    std::unique_ptr<Archive> a = Archive::open(*parseArchiveUrl(url, &error), &error);
    QVERIFY2(a, qPrintable(error));
    const auto stats = a->stats(&error);
    QVERIFY2(stats, qPrintable(error));
    QCOMPARE(stats->size(), std::size_t(1));
    QCOMPARE(stats->front().records, qint64(4000));
    QCOMPARE(*a->exportPeriod(kSerial, {}, {}, &error),
             csvRecords(m_dir.filePath(QStringLiteral("estacion_7.CSV"))));
}

void TestE2eCliArchive::postgresqlStoppedMidMerge()
{
    if (!m_pg)
        QSKIP(qPrintable(m_pgSkip));
    const QString url = freshPgUrl();
    QVERIFY(!url.isEmpty());
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), url);
    {
        SimProcess sim(simOptions(1000));
        QVERIFY(sim.started());
        QCOMPARE(cli.run(downloadArguments(sim, QStringLiteral("a.CSV"))), 0);
    }

    // Another session writes the key of record 2500 and holds it uncommitted: the download's merge waits on
    // it, its first batches written in its open transaction.
    const std::vector<DecodedRecord> records = simRecords(simOptions(3000), float(kSerial));
    QCOMPARE(records.size(), std::size_t(3000));
    const QString name = QStringLiteral("holder");
    {
        QString error;
        const ArchiveTarget t = *parseArchiveUrl(url, &error);
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        holder.setHostName(t.host);
        holder.setPort(t.port);
        holder.setUserName(t.user);
        holder.setDatabaseName(t.database);
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        QSqlQuery q(holder);
        QVERIFY(q.exec(QStringLiteral("BEGIN")));
        QVERIFY(q.prepare(
            QStringLiteral("INSERT INTO records (serial, moment, evaporation, humedad, temperatura,"
                           " direccion, direccion_nombre, velocidad, radiacion, presion, lluvia, raw,"
                           " download_id) VALUES (?, ?, 0, 0, 0, 0, '---', 0, 0, 0, 0, ?, 1)")));
        q.addBindValue(kSerial);
        q.addBindValue(QDateTime(records[2500].moment().date(), records[2500].moment().time(), Qt::UTC)
                           .toSecsSinceEpoch());
        q.addBindValue(QByteArray(32, '\0'));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

        SimProcess sim(simOptions(3000));
        QVERIFY(sim.started());
        QVERIFY(cli.start(downloadArguments(sim, QStringLiteral("b.CSV")) +
                          QStringList{QStringLiteral("--quiet")}));
        // The download reaches the held key.
        QSqlQuery waiting(holder);
        QElapsedTimer clock;
        clock.start();
        bool blocked = false;
        while (!blocked && clock.elapsed() < 60000) {
            QVERIFY(waiting.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()")));
            QVERIFY(
                waiting.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name ="
                                            " 'telelog' AND wait_event_type = 'Lock'")) &&
                waiting.next());
            blocked = waiting.value(0).toInt() > 0;
            if (!blocked)
                QTest::qWait(50);
        }
        QVERIFY(blocked);
        QVERIFY2(m_pg->stop(&error), qPrintable(error));
    }
    QSqlDatabase::removeDatabase(name);
    QVERIFY(cli.finish(60000));
    const auto restart = qScopeGuard([this] { m_pg->restart(nullptr); });
    QCOMPARE(cli.exitStatus(), 6);
    const QStringList err = cli.errLines();
    QCOMPARE(err.size(), 1);
    QVERIFY2(
        err.first().startsWith(QStringLiteral("telelog-cli: download: historico: error de la base de datos")),
        qPrintable(err.first()));
    QVERIFY(!cli.err().contains(qgetenv("PGPASSWORD")));
    QCOMPARE(cli.out(), QByteArray("b.rgt\nb.CSV\n"));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("b.rgt"))).size(), 262144);
    QCOMPARE(csvRecords(dir.filePath(QStringLiteral("b.CSV"))).count('\n'), 3001);

    // Nothing of the cut-off download is in the archive.
    QString error;
    QVERIFY2(m_pg->restart(&error), qPrintable(error));
    std::unique_ptr<Archive> a = Archive::open(*parseArchiveUrl(url, &error), &error);
    QVERIFY2(a, qPrintable(error));
    QCOMPARE(a->stats(&error)->front().records, qint64(1000));
}

QTEST_GUILESS_MAIN(TestE2eCliArchive)
#include "tst_e2e_cli_archive.moc"
