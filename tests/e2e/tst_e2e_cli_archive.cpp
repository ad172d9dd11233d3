// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli's downloads merged into the station archive and the archive read back, the executable run as a
// script runs it against simulated loggers: SQLite by default, and a real PostgreSQL server that eight
// downloads merge into at once, that holds a lock, that stops answering and that shuts down mid-merge.

#include "archive/archive.h"
#include "archive/archivefixture.h"
#include "cliprocess.h"
#include "data/archivetext.h"
#include "data/csvexport.h"
#include "simmemory.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QString kSerial = QStringLiteral("02080157");

QStringList simOptions(int records, const QString &seed = QStringLiteral("20160901"))
{
    return {QStringLiteral("--records"), QString::number(records),
            QStringLiteral("--serial"),  kSerial,
            QStringLiteral("--seed"),    seed};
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

QStringList archiveArguments(const QStringList &rest)
{
    return QStringList{QStringLiteral("archive")} + rest;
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
    void conflictsOnStandardErrorOnce();
    void archiveUsage_data();
    void archiveUsage();
    void readersRefuseAMissingArchive_data();
    void readersRefuseAMissingArchive();
    void unknownStationEndsWithStatus6_data();
    void unknownStationEndsWithStatus6();
    void dailyMonthlyAndTidy();
    void periodBoundsInTheSpringGap();
    void everySerialIsAStation();
    void damagedArchive();
    void stopWhileTheMergeWaitsForSqlite();
    void eightDownloadsIntoPostgresqlAtOnce();
    void stopWhileTheMergeWaitsForPostgresql_data();
    void stopWhileTheMergeWaitsForPostgresql();
    void postgresqlShutDownMidMerge();

private:
    QString freshPgUrl();
    // The records a download of `records` records brings, merged into the archive at url straight through
    // the archive's own API: the state a test starts from, without the time a download takes.
    bool prefill(const QString &url, int records);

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

bool TestE2eCliArchive::prefill(const QString &url, int records)
{
    std::unique_ptr<Archive> a = openArchive(url);
    if (!a)
        return false;
    const ArchiveResult<MergeCounts> c =
        a->merge(downloadOf(kSerial), simRecords(simOptions(records), 2080157));
    if (!c)
        qWarning("%s", qPrintable(c.error().text()));
    return c && c->added == records;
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

    QCOMPARE(cli.run(archiveArguments({QStringLiteral("stats")})), 0);
    QCOMPARE(cli.out(),
             QByteArray("serial\trecords\tfirst\tlast\tconflicts\tlocation\n"
                        "02080157\t1500\t2016-09-01T00:00:00\t2016-09-06T04:55:00\t0\tEstacion Norte\n"));
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("stats"), QStringLiteral("--json")})), 0);
    const QJsonArray stations = QJsonDocument::fromJson(cli.out()).array();
    QCOMPARE(stations.size(), 1);
    QCOMPARE(stations[0].toObject().value(QStringLiteral("serial")).toString(), kSerial);

    const QByteArray records = csvRecords(dir.filePath(QStringLiteral("b.CSV")));
    QCOMPARE(records.count('\n'), 1501);
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("export"), QStringLiteral("--serial"), kSerial,
                                       QStringLiteral("--csv"), QStringLiteral("todo.csv")})),
             0);
    QCOMPARE(cli.out(), QByteArray("todo.csv\n"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("todo.csv"))), records);

    // One day, the bounds inclusive: the records stamped from 01:00:00 on 2 September to the end of that day.
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("export"), QStringLiteral("--serial"), kSerial,
                                       QStringLiteral("--from"), QStringLiteral("2016-09-02T01:00:00"),
                                       QStringLiteral("--to"), QStringLiteral("2016-09-02"),
                                       QStringLiteral("--csv"), QStringLiteral("dia.csv")})),
             0);
    QByteArray expected = csvTitleLine(false);
    for (const QByteArray &line : records.split('\n')) {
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
    QCOMPARE(err.first(), QStringLiteral("telelog-cli: download: no se puede crear la carpeta del archivo "
                                         "histórico: %1; los archivos están escritos")
                              .arg(dir.filePath(QStringLiteral("archivo"))));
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

void TestE2eCliArchive::conflictsOnStandardErrorOnce()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QVERIFY(prefill(cli.archivePath(), 100));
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
    // The same download again: its conflicts are known, counted in the summary and not listed again.
    QCOMPARE(cli.run(downloadArguments(other, QStringLiteral("c.CSV"))), 0);
    QCOMPARE(cli.errLines().filter(QStringLiteral("conflicto en")), QStringList());
    QCOMPARE(cli.errLines().last(),
             QStringLiteral("telelog-cli: download: archivo histórico: 0 registros nuevos, "
                            "0 ya archivados, 0 en conflicto, 100 en conflicto ya conocidos"));
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("export"), QStringLiteral("--serial"), kSerial,
                                       QStringLiteral("--csv"), QStringLiteral("x.csv")})),
             0);
    // The archive kept the first download's records.
    QByteArray first = csvTitleLine(false);
    for (const DecodedRecord &r : simRecords(simOptions(100), 2080157))
        first += r.line;
    QCOMPARE(readFile(dir.filePath(QStringLiteral("x.csv"))), first);
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("stats")})), 0);
    QVERIFY2(cli.out().contains("\t100\t"), cli.out().constData());
}

void TestE2eCliArchive::archiveUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    const QString serial = QStringLiteral("--serial");
    const QString csv = QStringLiteral("--csv");
    const QString file = QStringLiteral("x.csv");
    QTest::newRow("unknown action") << QStringList{QStringLiteral("list")}
                                    << "stats, export, daily o monthly";
    QTest::newRow("export without serial") << QStringList{QStringLiteral("export"), csv, file} << "--serial";
    QTest::newRow("export without file") << QStringList{QStringLiteral("export"), serial, kSerial} << "--csv";
    QTest::newRow("serial of seven digits, as a number")
        << QStringList{QStringLiteral("export"), serial, QStringLiteral("2080157"), csv, file} << "«2080157»";
    QTest::newRow("serial not hexadecimal")
        << QStringList{QStringLiteral("export"), serial, QStringLiteral("0208015G"), csv, file} << "--serial";
    QTest::newRow("from with a time zone") << QStringList{QStringLiteral("export"),
                                                          serial,
                                                          kSerial,
                                                          QStringLiteral("--from"),
                                                          QStringLiteral("2016-09-01T00:00:00Z"),
                                                          csv,
                                                          file}
                                           << "--from";
    QTest::newRow("to not a date")
        << QStringList{QStringLiteral("export"), serial, kSerial, QStringLiteral("--to"),
                       QStringLiteral("ayer"),   csv,    file}
        << "--to";
    QTest::newRow("from after to") << QStringList{QStringLiteral("export"),
                                                  serial,
                                                  kSerial,
                                                  QStringLiteral("--from"),
                                                  QStringLiteral("2016-09-02"),
                                                  QStringLiteral("--to"),
                                                  QStringLiteral("2016-09-01T23:59:59"),
                                                  csv,
                                                  file}
                                   << "posterior";
    QTest::newRow("daily without an output")
        << QStringList{QStringLiteral("daily"), serial, kSerial} << "--csv ARCHIVO o --json";
    QTest::newRow("daily with both outputs")
        << QStringList{QStringLiteral("daily"), serial, kSerial, csv, file, QStringLiteral("--json")}
        << "--csv ARCHIVO o --json";
    QTest::newRow("daily with a time") << QStringList{QStringLiteral("daily"),
                                                      serial,
                                                      kSerial,
                                                      QStringLiteral("--from"),
                                                      QStringLiteral("2016-09-01T00:00:00"),
                                                      QStringLiteral("--json")}
                                       << "yyyy-MM-dd";
    QTest::newRow("monthly with a day") << QStringList{QStringLiteral("monthly"),
                                                       serial,
                                                       kSerial,
                                                       QStringLiteral("--to"),
                                                       QStringLiteral("2016-09-01"),
                                                       QStringLiteral("--json")}
                                        << "yyyy-MM";
    QTest::newRow("monthly the wrong way round") << QStringList{QStringLiteral("monthly"),
                                                                serial,
                                                                kSerial,
                                                                QStringLiteral("--from"),
                                                                QStringLiteral("2016-10"),
                                                                QStringLiteral("--to"),
                                                                QStringLiteral("2016-09"),
                                                                QStringLiteral("--json")}
                                                 << "posterior";
}

void TestE2eCliArchive::archiveUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QCOMPARE(cli.run(archiveArguments(arguments)), 2);
    QVERIFY2(cli.errLines().first().startsWith(QStringLiteral("telelog-cli: archive: ")),
             cli.err().constData());
    QVERIFY2(cli.errLines().first().contains(says), cli.err().constData());
    QVERIFY(cli.out().isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
    QVERIFY(!QFile::exists(cli.archivePath()));
}

void TestE2eCliArchive::readersRefuseAMissingArchive_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("stats") << QStringList{QStringLiteral("archive"), QStringLiteral("stats")};
    QTest::newRow("export") << QStringList{QStringLiteral("archive"),  QStringLiteral("export"),
                                           QStringLiteral("--serial"), kSerial,
                                           QStringLiteral("--csv"),    QStringLiteral("x.csv")};
    QTest::newRow("daily") << QStringList{QStringLiteral("archive"), QStringLiteral("daily"),
                                          QStringLiteral("--serial"), kSerial, QStringLiteral("--json")};
    QTest::newRow("monthly") << QStringList{QStringLiteral("archive"),  QStringLiteral("monthly"),
                                            QStringLiteral("--serial"), kSerial,
                                            QStringLiteral("--csv"),    QStringLiteral("x.csv")};
    QTest::newRow("plot") << QStringList{QStringLiteral("plot"),     QStringLiteral("--archive"),
                                         QStringLiteral("--serial"), kSerial,
                                         QStringLiteral("--png"),    QStringLiteral("x.png")};
}

void TestE2eCliArchive::readersRefuseAMissingArchive()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    const QString path = dir.filePath(QStringLiteral("no/hay/archive.sqlite"));
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), path);
    QCOMPARE(cli.run(arguments), 6);
    QCOMPARE(cli.errLines(), QStringList{QStringLiteral("telelog-cli: %1: no existe el archivo histórico: %2")
                                             .arg(arguments.first(), path)});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // A path ending in "/" names a folder, which is no archive.
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), dir.filePath(QStringLiteral("carpeta/")));
    QCOMPARE(cli.run(arguments), 6);
    QCOMPARE(cli.errLines().size(), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestE2eCliArchive::unknownStationEndsWithStatus6_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("output");
    QTest::newRow("export") << "export" << QStringList{QStringLiteral("--csv"), QStringLiteral("x.csv")};
    QTest::newRow("export --tidy") << "export"
                                   << QStringList{QStringLiteral("--csv"), QStringLiteral("x.csv"),
                                                  QStringLiteral("--tidy")};
    QTest::newRow("daily") << "daily" << QStringList{QStringLiteral("--csv"), QStringLiteral("x.csv")};
    QTest::newRow("monthly") << "monthly" << QStringList{QStringLiteral("--json")};
}

void TestE2eCliArchive::unknownStationEndsWithStatus6()
{
    QFETCH(QString, action);
    QFETCH(QStringList, output);
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QVERIFY(prefill(cli.archivePath(), 50));
    QCOMPARE(cli.run(archiveArguments(
                 QStringList{action, QStringLiteral("--serial"), QStringLiteral("02080158")} + output)),
             6);
    QCOMPARE(cli.errLines(), QStringList{QStringLiteral("telelog-cli: archive: el archivo histórico no tiene "
                                                        "registros de la estación 02080158")});
    QVERIFY(cli.out().isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
}

void TestE2eCliArchive::dailyMonthlyAndTidy()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    // A zone of the PC that is not UTC: the days are the logger's own.
    cli.setEnv(QStringLiteral("TZ"), QStringLiteral("America/Argentina/Buenos_Aires"));
    // Five minutes apart from 1 September 00:00: the 00:00 record closes 31 August, 288 records each day
    // after.
    QVERIFY(prefill(cli.archivePath(), 2000));
    const QStringList station{QStringLiteral("--serial"), kSerial};

    QCOMPARE(cli.run(archiveArguments(QStringList{QStringLiteral("daily")} + station +
                                      QStringList{QStringLiteral("--csv"), QStringLiteral("dias.csv")})),
             0);
    QCOMPARE(cli.out(), QByteArray("dias.csv\n"));
    const QList<QByteArray> days = readFile(dir.filePath(QStringLiteral("dias.csv"))).split('\n');
    QCOMPARE(days.first(),
             QByteArray("date,records,coverage_pct,temp_min_c,temp_max_c,temp_mean_c,rh_min_pct,"
                        "rh_max_pct,rh_mean_pct,dewpoint_mean_c,rain_mm,wind_mean_kmh,wind_max_kmh,"
                        "radiation_mj_m2,pressure_mean_kpa,evaporation_mm,et0_mm"));
    // 2000 records: 1 on 31 August, 6 whole days of 288, and 271 on 7 September.
    QCOMPARE(days.size(), 1 + 8 + 1);
    QVERIFY2(days.at(1).startsWith("2016-08-31,1,0.3,"), days.at(1).constData());
    QVERIFY2(days.at(2).startsWith("2016-09-01,288,100.0,"), days.at(2).constData());
    QVERIFY2(days.at(8).startsWith("2016-09-07,271,94.1,"), days.at(8).constData());
    // No evaporation for this model, no ET0 where the day is not covered.
    QVERIFY2(days.at(1).endsWith(",,"), days.at(1).constData());

    // The same rows as JSON, and a period of whole days.
    QCOMPARE(cli.run(archiveArguments(QStringList{QStringLiteral("daily")} + station +
                                      QStringList{QStringLiteral("--from"), QStringLiteral("2016-09-02"),
                                                  QStringLiteral("--to"), QStringLiteral("2016-09-03"),
                                                  QStringLiteral("--json")})),
             0);
    const QJsonArray json = QJsonDocument::fromJson(cli.out()).array();
    QCOMPARE(json.size(), 2);
    QCOMPARE(json[0].toObject().value(QStringLiteral("date")).toString(), QStringLiteral("2016-09-02"));
    QCOMPARE(json[1].toObject().value(QStringLiteral("records")).toInt(), 288);
    QVERIFY(json[0].toObject().value(QStringLiteral("evaporation_mm")).isNull());
    QCOMPARE(
        QString::number(json[0].toObject().value(QStringLiteral("rain_mm")).toDouble(), 'f', 2).toLatin1(),
        days.at(3).split(',').at(10));

    QCOMPARE(cli.run(archiveArguments(QStringList{QStringLiteral("monthly")} + station +
                                      QStringList{QStringLiteral("--json")})),
             0);
    const QJsonArray months = QJsonDocument::fromJson(cli.out()).array();
    QCOMPARE(months.size(), 2);
    QCOMPARE(months[0].toObject().value(QStringLiteral("month")).toString(), QStringLiteral("2016-08"));
    QCOMPARE(months[1].toObject().value(QStringLiteral("days")).toInt(), 7);

    QCOMPARE(
        cli.run(archiveArguments(QStringList{QStringLiteral("export"), QStringLiteral("--tidy")} + station +
                                 QStringList{QStringLiteral("--csv"), QStringLiteral("tidy.csv")})),
        0);
    const QList<QByteArray> tidy = readFile(dir.filePath(QStringLiteral("tidy.csv"))).split('\n');
    QCOMPARE(tidy.size(), 1 + 2000 + 1);
    QCOMPARE(tidy.first(), QByteArray("station,time,temp_c,rh_pct,wind_dir_deg,wind_kmh,radiation_kw_m2,"
                                      "pressure_kpa,rain_mm,evaporation_mm"));
    QVERIFY2(tidy.at(1).startsWith("02080157,2016-09-01T00:00:00,"), tidy.at(1).constData());
    QVERIFY(tidy.at(1).endsWith(','));
}

void TestE2eCliArchive::periodBoundsInTheSpringGap()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    // Madrid's clocks skipped 02:00-03:00 that night; the logger's readings carry no zone and went on.
    cli.setEnv(QStringLiteral("TZ"), QStringLiteral("Europe/Madrid"));
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("30"), QStringLiteral("--serial"), kSerial,
                    QStringLiteral("--interval"), QStringLiteral("10"), QStringLiteral("--records-start"),
                    QStringLiteral("2016-03-27T00:00:00")});
    QVERIFY(sim.started());
    QCOMPARE(
        cli.run(downloadArguments(sim, QStringLiteral("a.CSV")) + QStringList{QStringLiteral("--quiet")}), 0);
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("export"), QStringLiteral("--serial"), kSerial,
                                       QStringLiteral("--from"), QStringLiteral("2016-03-27T02:00:00"),
                                       QStringLiteral("--to"), QStringLiteral("2016-03-27T02:30:00"),
                                       QStringLiteral("--csv"), QStringLiteral("hueco.csv")})),
             0);
    const QList<QByteArray> lines = readFile(dir.filePath(QStringLiteral("hueco.csv"))).split('\n');
    QCOMPARE(lines.size(), 1 + 4 + 1);
    QVERIFY2(lines.at(1).startsWith("27/03/2016,02:00:00,"), lines.at(1).constData());
    QVERIFY2(lines.at(4).startsWith("27/03/2016,02:30:00,"), lines.at(4).constData());
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("stats")})), 0);
    QVERIFY2(cli.out().contains("\t2016-03-27T00:00:00\t2016-03-27T04:50:00\t"), cli.out().constData());
}

void TestE2eCliArchive::everySerialIsAStation()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    // A nibble above 9, and all zeros: stations like any other.
    for (const QString &serial : {QStringLiteral("0208005A"), QStringLiteral("00000000")}) {
        SimProcess sim(
            {QStringLiteral("--records"), QStringLiteral("40"), QStringLiteral("--serial"), serial});
        QVERIFY(sim.started());
        QCOMPARE(cli.run(downloadArguments(sim, serial + QStringLiteral(".CSV"))), 0);
        QCOMPARE(cli.errLines().last(),
                 QStringLiteral("telelog-cli: download: archivo histórico: 40 registros "
                                "nuevos, 0 ya archivados, 0 en conflicto"));
        const QString lower = serial.toLower();
        QCOMPARE(cli.run(archiveArguments({QStringLiteral("export"), QStringLiteral("--serial"), lower,
                                           QStringLiteral("--csv"), QStringLiteral("x.csv")})),
                 0);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("x.csv"))),
                 csvRecords(dir.filePath(serial + QStringLiteral(".CSV"))));
        const QString png = dir.filePath(serial + QStringLiteral(".png"));
        QCOMPARE(
            cli.run({QStringLiteral("plot"), QStringLiteral("--archive"), QStringLiteral("--serial"), lower,
                     QStringLiteral("--png"), png, QStringLiteral("--size"), QStringLiteral("640x400")}),
            0);
        QVERIFY2(cli.err().isEmpty(), cli.err().constData());
        // A PNG's header chunk: its signature, then the width and height of the image.
        QCOMPARE(readFile(png).left(24).toHex(),
                 QByteArray("89504e470d0a1a0a0000000d494844520000028000000190"));
    }
    QCOMPARE(cli.run(archiveArguments({QStringLiteral("stats")})), 0);
    const QList<QByteArray> lines = cli.out().split('\n');
    QVERIFY(lines.at(1).startsWith("00000000\t40\t"));
    QVERIFY(lines.at(2).startsWith("0208005A\t40\t"));
}

void TestE2eCliArchive::damagedArchive()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QVERIFY(prefill(cli.archivePath(), 3000));
    closeRawConnection(cli.archivePath());
    QVERIFY(zeroMiddleRecordsPage(cli.archivePath()));
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("export"), QStringLiteral("--serial"), kSerial, QStringLiteral("--csv"),
                      QStringLiteral("x.csv")},
          QStringList{QStringLiteral("daily"), QStringLiteral("--serial"), kSerial,
                      QStringLiteral("--json")}}) {
        QCOMPARE(cli.run(archiveArguments(arguments)), 6);
        QCOMPARE(cli.errLines().size(), 1);
        QVERIFY2(cli.errLines().first().startsWith(
                     QStringLiteral("telelog-cli: archive: el archivo histórico está "
                                    "dañado: ")),
                 cli.err().constData());
        QVERIFY(cli.out().isEmpty());
    }
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
    // A download into it is refused the same way, its files written.
    SimProcess sim(simOptions(3100));
    QVERIFY(sim.started());
    QCOMPARE(
        cli.run(downloadArguments(sim, QStringLiteral("b.CSV")) + QStringList{QStringLiteral("--quiet")}), 6);
    QCOMPARE(cli.errLines().size(), 1);
    QVERIFY2(
        cli.errLines().first().startsWith(QStringLiteral("telelog-cli: download: el archivo histórico está "
                                                         "dañado: ")),
        cli.err().constData());
    QVERIFY(cli.errLines().first().endsWith(QStringLiteral("; los archivos están escritos")));
    QCOMPARE(csvRecords(dir.filePath(QStringLiteral("b.CSV"))).count('\n'), 3101);
}

void TestE2eCliArchive::stopWhileTheMergeWaitsForSqlite()
{
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QVERIFY(prefill(cli.archivePath(), 1000));
    // Another writer holds the file: the download's merge waits for it.
    const QString url = cli.archivePath();
    QSqlQuery hold(rawConnection(url));
    QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
    SimProcess sim(simOptions(2000));
    QVERIFY(sim.started());
    QVERIFY(
        cli.start(downloadArguments(sim, QStringLiteral("b.CSV")) + QStringList{QStringLiteral("--quiet")}));
    QVERIFY(cli.waitForOut("b.CSV\n", 1, 60000));
    QTest::qWait(500);
    QElapsedTimer t;
    t.start();
    cli.signal(SIGTERM);
    QVERIFY(cli.finish(10000));
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(cli.exitStatus(), 143);
    QCOMPARE(cli.errLines(),
             QStringList{QStringLiteral("telelog-cli: download: detenido por SIGTERM durante la "
                                        "incorporación al archivo histórico, que quedó como estaba; "
                                        "los archivos están escritos")});
    QCOMPARE(csvRecords(dir.filePath(QStringLiteral("b.CSV"))).count('\n'), 2001);
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(1000));
    closeRawConnection(url);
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

    std::unique_ptr<Archive> a = openArchive(url, Archive::Access::Read);
    QVERIFY(a);
    const auto stations = a->stations();
    QVERIFY2(stations, qPrintable(stations.error().text()));
    QCOMPARE(stations->size(), std::size_t(1));
    QCOMPARE(stations->front().records, qint64(4000));
    QCOMPARE(*a->exportPeriod(kSerial, {}, {}), csvRecords(m_dir.filePath(QStringLiteral("estacion_7.CSV"))));
}

void TestE2eCliArchive::stopWhileTheMergeWaitsForPostgresql_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("frozen");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT: the statement is cancelled") << int(SIGINT) << false << 130;
    // The cancel cannot reach a server that answers nothing: the program ends without its merge.
    QTest::newRow("SIGTERM, the server frozen") << int(SIGTERM) << true << 143;
}

void TestE2eCliArchive::stopWhileTheMergeWaitsForPostgresql()
{
    if (!m_pg)
        QSKIP(qPrintable(m_pgSkip));
    QFETCH(int, signal);
    QFETCH(bool, frozen);
    QFETCH(int, status);
    const QString url = freshPgUrl();
    QVERIFY(!url.isEmpty());
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), url);
    QVERIFY(prefill(url, 1000));

    // Another session locks the records: the download's merge waits on its first insert.
    QSqlQuery hold(rawConnection(url));
    QVERIFY(hold.exec(QStringLiteral("BEGIN")) &&
            hold.exec(QStringLiteral("LOCK TABLE records IN SHARE MODE")));
    SimProcess sim(simOptions(3000));
    QVERIFY(sim.started());
    QVERIFY(
        cli.start(downloadArguments(sim, QStringLiteral("b.CSV")) + QStringList{QStringLiteral("--quiet")}));
    QSqlQuery waiting(rawConnection(url));
    QTRY_VERIFY_WITH_TIMEOUT(
        waiting.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()")) &&
            waiting.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                        "application_name = 'telelog' AND wait_event_type = "
                                        "'Lock'")) &&
            waiting.next() && waiting.value(0).toInt() > 0,
        60000);
    auto thaw = qScopeGuard([this] { m_pg->thaw(); });
    if (frozen)
        QVERIFY(m_pg->freeze());
    QElapsedTimer t;
    t.start();
    cli.signal(signal);
    QVERIFY(cli.finish(10000));
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(cli.exitStatus(), status);
    const QStringList err = cli.errLines();
    QCOMPARE(err.size(), 1);
    QVERIFY2(err.first().startsWith(
                 QStringLiteral("telelog-cli: download: detenido por %1 durante la incorporación")
                     .arg(signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"))),
             qPrintable(err.first()));
    QCOMPARE(csvRecords(dir.filePath(QStringLiteral("b.CSV"))).count('\n'), 3001);

    m_pg->thaw();
    thaw.dismiss();
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    // The archive as before: the program's session, cancelled or gone, committed nothing.
    QTRY_COMPARE_WITH_TIMEOUT(count(url, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                                        "application_name = 'telelog'")),
                              qint64(0), 20000);
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
    closeRawConnection(url);
}

void TestE2eCliArchive::postgresqlShutDownMidMerge()
{
    if (!m_pg)
        QSKIP(qPrintable(m_pgSkip));
    const QString url = freshPgUrl();
    QVERIFY(!url.isEmpty());
    QTemporaryDir dir;
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), url);
    QVERIFY(prefill(url, 1000));
    {
        QSqlQuery hold(rawConnection(url));
        QVERIFY(hold.exec(QStringLiteral("BEGIN")) &&
                hold.exec(QStringLiteral("LOCK TABLE records IN SHARE MODE")));
        SimProcess sim(simOptions(3000));
        QVERIFY(sim.started());
        QVERIFY(cli.start(downloadArguments(sim, QStringLiteral("b.CSV")) +
                          QStringList{QStringLiteral("--quiet")}));
        QSqlQuery waiting(rawConnection(url));
        QTRY_VERIFY_WITH_TIMEOUT(
            waiting.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()")) &&
                waiting.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                            "application_name = 'telelog' AND "
                                            "wait_event_type = 'Lock'")) &&
                waiting.next() && waiting.value(0).toInt() > 0,
            60000);
    }
    closeRawConnection(url);
    // The immediate shutdown: libpq would add the server's WARNING as a line of its own.
    QString error;
    QVERIFY2(m_pg->stopImmediately(&error), qPrintable(error));
    const auto restart = qScopeGuard([this] { m_pg->restart(nullptr); });
    QVERIFY(cli.finish(60000));
    QCOMPARE(cli.exitStatus(), 6);
    const QStringList err = cli.errLines();
    QCOMPARE(err.size(), 1);
    QVERIFY2(
        err.first().startsWith(QStringLiteral("telelog-cli: download: no se puede conectar con el archivo "
                                              "histórico: ")),
        qPrintable(err.first()));
    QVERIFY(err.first().endsWith(QStringLiteral("; los archivos están escritos")));
    QVERIFY(!cli.err().contains(qgetenv("PGPASSWORD")));
    QCOMPARE(cli.out(), QByteArray("b.rgt\nb.CSV\n"));

    // Nothing of the cut-off download is in the archive.
    QVERIFY2(m_pg->restart(&error), qPrintable(error));
    std::unique_ptr<Archive> a = openArchive(url, Archive::Access::Read);
    QVERIFY(a);
    QCOMPARE(a->stations()->front().records, qint64(1000));
}

QTEST_GUILESS_MAIN(TestE2eCliArchive)
#include "tst_e2e_cli_archive.moc"
