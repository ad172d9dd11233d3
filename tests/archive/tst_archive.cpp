// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive.h"
#include "archive/schema.h"
#include "data/csvexport.h"
#include "data/memorywalk.h"
#include "pgserver.h"
#include "simmemory.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef ARCHIVE_MERGE_CHILD
#error "ARCHIVE_MERGE_CHILD must name the merge helper"
#endif

namespace {

constexpr qint64 kSerial = 2080157;     // a logger without evaporation
constexpr qint64 kEvapSerial = 2080050; // an evaporation model

// Memory images of one logger that kept sampling: each shares its first records with the shorter ones.
QStringList simOptions(int records, bool evaporation = false)
{
    QStringList o{QStringLiteral("--records"), QString::number(records)};
    if (evaporation)
        o << QStringLiteral("--evaporation") << QStringLiteral("--serial") << QStringLiteral("02080050");
    return o;
}

DownloadInfo downloadInfo(const QString &ubicacion = QStringLiteral("Estacion Norte"))
{
    DownloadInfo d;
    d.at = QDateTime(QDate(2016, 9, 7), QTime(10, 15, 30));
    d.port = QStringLiteral("/dev/ttyUSB0");
    d.csvFile = QStringLiteral("/home/operador/Estacion Norte 7_9_2016.CSV");
    d.rgtFile = QStringLiteral("/home/operador/Estacion Norte 7_9_2016.CSV.rgt");
    d.usuario = QStringLiteral("Servicio Meteorologico");
    d.ubicacion = ubicacion;
    d.latitud = QStringLiteral("34 35 S");
    d.longitud = QStringLiteral("58 22 O");
    d.altitud = QStringLiteral("25");
    return d;
}

QByteArray joinedLines(const std::vector<DecodedRecord> &records, std::size_t first, std::size_t last)
{
    QByteArray out;
    for (std::size_t i = first; i <= last && i < records.size(); ++i)
        out += records[i].line;
    return out;
}

} // namespace

// The archive's promises, on SQLite and on a real PostgreSQL server: every record once, conflicts apart, a
// cut-off merge leaves no trace, and the exported lines are the CSV's own.
class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void overlappingDownloadsGiveTheUnion_data() { backendRows(); }
    void overlappingDownloadsGiveTheUnion();
    void sameDownloadTwiceAddsNothing_data() { backendRows(); }
    void sameDownloadTwiceAddsNothing();
    void conflictingRecordIsKeptApart_data() { backendRows(); }
    void conflictingRecordIsKeptApart();
    void repeatedKeyWithinOneDownload_data() { backendRows(); }
    void repeatedKeyWithinOneDownload();
    void stationsAreKeptApart_data() { backendRows(); }
    void stationsAreKeptApart();
    void exportIsTheCsvBody_data();
    void exportIsTheCsvBody();
    void exportOfAPeriodIsInclusive_data() { backendRows(); }
    void exportOfAPeriodIsInclusive();
    void loggerTextsAreBoundNotSpliced_data() { backendRows(); }
    void loggerTextsAreBoundNotSpliced();
    void interruptedMergeLeavesTheArchiveAsBefore_data() { backendRows(); }
    void interruptedMergeLeavesTheArchiveAsBefore();
    void concurrentMergesKeepEveryRecordOnce_data() { backendRows(); }
    void concurrentMergesKeepEveryRecordOnce();
    void serverStoppedMidMergeArchivesNothing();
    void olderSchemaIsMigrated_data() { backendRows(); }
    void olderSchemaIsMigrated();
    void newerSchemaIsRefused_data() { backendRows(); }
    void newerSchemaIsRefused();
    void sqliteArchiveIsCreatedInWalMode();

private:
    void backendRows();
    // A new, empty archive of the current row's backend; empty (and the test skipped) without a server.
    QString freshUrl();
    std::unique_ptr<Archive> openUrl(const QString &url);
    // A connection of the test's own, beside the archive's, to look at the tables.
    QSqlDatabase rawConnection(const QString &url);
    qint64 count(const QString &url, const QString &sql);
    QString imagePath(int records);

    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    QString m_pgSkip;
    int m_databases = 0;
    std::vector<DecodedRecord> m_first;  // 1000 records
    std::vector<DecodedRecord> m_second; // 3000 records, the first 1000 the same
};

void TestArchive::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_first = simRecords(simOptions(1000), kSerial);
    m_second = simRecords(simOptions(3000), kSerial);
    QCOMPARE(m_first.size(), std::size_t(1000));
    QCOMPARE(m_second.size(), std::size_t(3000));
    for (std::size_t i = 0; i < m_first.size(); ++i)
        QCOMPARE(m_second[i].line, m_first[i].line);

    if (!PgServer::available(&m_pgSkip))
        return;
    m_pg = std::make_unique<PgServer>();
    QString error;
    QVERIFY2(m_pg->start(&error), qPrintable(error));
}

void TestArchive::cleanupTestCase()
{
    m_pg.reset();
}

void TestArchive::backendRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

QString TestArchive::freshUrl()
{
    QFETCH(QString, backend);
    const QString name = QStringLiteral("archivo_%1").arg(++m_databases);
    if (backend == QLatin1String("sqlite"))
        return m_dir.filePath(name + QStringLiteral("/archive.sqlite"));
    if (!m_pg)
        return {};
    QString error;
    if (!m_pg->createDatabase(name, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return m_pg->url(name);
}

#define FRESH_URL(url)                                                                                       \
    const QString url = freshUrl();                                                                          \
    if (url.isEmpty()) {                                                                                     \
        QVERIFY2(!m_pg, "the test server could not create a database");                                      \
        QSKIP(qPrintable(m_pgSkip));                                                                         \
    }

std::unique_ptr<Archive> TestArchive::openUrl(const QString &url)
{
    QString error;
    const std::optional<ArchiveTarget> t = parseArchiveUrl(url, &error);
    if (!t) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<Archive> a = Archive::open(*t, &error);
    if (!a)
        qWarning("%s", qPrintable(error));
    return a;
}

QSqlDatabase TestArchive::rawConnection(const QString &url)
{
    QString error;
    const ArchiveTarget t = *parseArchiveUrl(url, &error);
    const QString name = QStringLiteral("raw-") + url;
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db;
    if (t.kind == ArchiveTarget::Kind::Sqlite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(t.sqlitePath);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(t.host);
        db.setPort(t.port);
        db.setUserName(t.user);
        db.setDatabaseName(t.database);
    }
    db.open();
    return db;
}

qint64 TestArchive::count(const QString &url, const QString &sql)
{
    QSqlQuery q(rawConnection(url));
    if (!q.exec(sql) || !q.next()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return -1;
    }
    return q.value(0).toLongLong();
}

QString TestArchive::imagePath(int records)
{
    const QString path = m_dir.filePath(QStringLiteral("memoria_%1.rgt").arg(records));
    if (!QFile::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(simMemoryImage(simOptions(records)));
    }
    return path;
}

void TestArchive::overlappingDownloadsGiveTheUnion()
{
    FRESH_URL(url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QString error;
    const std::optional<MergeCounts> first = a->merge(kSerial, downloadInfo(), m_first, &error);
    QVERIFY2(first, qPrintable(error));
    QCOMPARE(first->added, 1000);
    QCOMPARE(first->alreadyArchived, 0);
    const std::optional<MergeCounts> second = a->merge(kSerial, downloadInfo(), m_second, &error);
    QVERIFY2(second, qPrintable(error));
    QCOMPARE(second->added, 2000);
    QCOMPARE(second->alreadyArchived, 1000);
    QVERIFY(second->conflicts.empty());

    const auto stats = a->stats(&error);
    QVERIFY2(stats, qPrintable(error));
    QCOMPARE(stats->size(), std::size_t(1));
    QCOMPARE(stats->front().serial, kSerial);
    QCOMPARE(stats->front().records, qint64(3000));
    QCOMPARE(stats->front().first, m_second.front().moment());
    QCOMPARE(stats->front().last, m_second.back().moment());
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(3000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(DISTINCT moment) FROM records")), qint64(3000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(2));
}

void TestArchive::sameDownloadTwiceAddsNothing()
{
    FRESH_URL(url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QString error;
    QVERIFY(a->merge(kSerial, downloadInfo(), m_second, &error));
    const std::optional<MergeCounts> again = a->merge(kSerial, downloadInfo(), m_second, &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->added, 0);
    QCOMPARE(again->alreadyArchived, 3000);
    QVERIFY(again->conflicts.empty());
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(3000));
    // Each download is remembered with what it brought.
    QCOMPARE(count(url, QStringLiteral("SELECT added FROM downloads ORDER BY id DESC")), qint64(0));
    QCOMPARE(count(url, QStringLiteral("SELECT already_archived FROM downloads ORDER BY id DESC")),
             qint64(3000));
}

void TestArchive::conflictingRecordIsKeptApart()
{
    FRESH_URL(url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QString error;
    QVERIFY(a->merge(kSerial, downloadInfo(), m_first, &error));

    // The same moment with another temperature, as a logger set back in time would record it.
    QByteArray image = simMemoryImage(simOptions(1000));
    const int at = 6 * 64 + 10 * 32; // record 10
    image[at + 11] = char(quint8(image[at + 11]) ^ 0x01);
    const std::vector<DecodedRecord> changed = decodeRecords(*memoriaOf(image), kMemo, kSerial);
    QCOMPARE(changed.size(), std::size_t(1000));
    QVERIFY(changed[10].line != m_first[10].line);

    for (int round = 0; round < 2; ++round) {
        const std::optional<MergeCounts> c = a->merge(kSerial, downloadInfo(), changed, &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(c->added, 0);
        QCOMPARE(c->alreadyArchived, 999);
        QCOMPARE(c->conflicts.size(), std::size_t(1));
        QCOMPARE(c->conflicts.front().moment, m_first[10].moment());
        QCOMPARE(c->conflicts.front().archivedLine, m_first[10].line);
        QCOMPARE(c->conflicts.front().line, changed[10].line);
    }
    // The first record stays; the other one is kept once, apart.
    const auto exported = a->exportPeriod(kSerial, {}, {}, &error);
    QVERIFY2(exported, qPrintable(error));
    QVERIFY(exported->contains(m_first[10].line));
    QVERIFY(!exported->contains(changed[10].line));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM conflicts")), qint64(1));
    QCOMPARE(a->stats(&error)->front().conflicts, qint64(1));
}

void TestArchive::repeatedKeyWithinOneDownload()
{
    FRESH_URL(url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    std::vector<DecodedRecord> records(m_first.begin(), m_first.begin() + 10);
    records.push_back(m_first[3]);
    DecodedRecord other = m_first[5];
    other.temperatura += 1;
    records.push_back(other);
    QString error;
    const std::optional<MergeCounts> c = a->merge(kSerial, downloadInfo(), records, &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->added, 10);
    QCOMPARE(c->alreadyArchived, 1);
    QCOMPARE(c->conflicts.size(), std::size_t(1));
    QCOMPARE(c->conflicts.front().moment, m_first[5].moment());
}

void TestArchive::stationsAreKeptApart()
{
    FRESH_URL(url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QString error;
    QVERIFY(a->merge(kSerial, downloadInfo(QStringLiteral("Norte")), m_first, &error));
    const std::optional<MergeCounts> c =
        a->merge(2080258, downloadInfo(QStringLiteral("Sur")), m_first, &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->added, 1000);
    QVERIFY(a->merge(kSerial, downloadInfo(QStringLiteral("Norte nueva")), m_second, &error));

    const auto stats = a->stats(&error);
    QVERIFY2(stats, qPrintable(error));
    QCOMPARE(stats->size(), std::size_t(2));
    QCOMPARE(stats->at(0).serial, kSerial);
    QCOMPARE(stats->at(0).records, qint64(3000));
    QCOMPARE(stats->at(0).ubicacion, QStringLiteral("Norte nueva"));
    QCOMPARE(stats->at(1).serial, qint64(2080258));
    QCOMPARE(stats->at(1).records, qint64(1000));
    QCOMPARE(stats->at(1).ubicacion, QStringLiteral("Sur"));
    QCOMPARE(stats->at(1).last, m_first.back().moment());
}

void TestArchive::exportIsTheCsvBody_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("evaporation");
    QTest::newRow("sqlite: plain model") << QStringLiteral("sqlite") << false;
    QTest::newRow("sqlite: evaporation model") << QStringLiteral("sqlite") << true;
    QTest::newRow("postgresql: plain model") << QStringLiteral("postgresql") << false;
    QTest::newRow("postgresql: evaporation model") << QStringLiteral("postgresql") << true;
}

void TestArchive::exportIsTheCsvBody()
{
    FRESH_URL(url);
    QFETCH(bool, evaporation);
    const qint64 serial = evaporation ? kEvapSerial : kSerial;
    const std::unique_ptr<Memoria> m = memoriaOf(simMemoryImage(simOptions(4000, evaporation)));
    // The body the window's CSV holds for this memory, decoded the way the download does.
    ProcesoState st;
    QByteArray body;
    walkMemoria(*m, kMemo, float(serial), st, body, {}, {});
    const std::vector<DecodedRecord> records = decodeRecords(*m, kMemo, float(serial));
    QCOMPARE(records.size(), std::size_t(4000));

    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QString error;
    QVERIFY2(a->merge(serial, downloadInfo(), records, &error), qPrintable(error));
    const auto exported = a->exportPeriod(serial, {}, {}, &error);
    QVERIFY2(exported, qPrintable(error));
    QCOMPARE(*exported, csvTitleLine(evaporation) + body);
    if (evaporation)
        QVERIFY(exported->startsWith(csvTitleLine(true)));
}

void TestArchive::exportOfAPeriodIsInclusive()
{
    FRESH_URL(url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QString error;
    // Merged out of order: the export orders by time.
    QVERIFY(a->merge(kSerial, downloadInfo(),
                     std::vector<DecodedRecord>(m_second.begin() + 1500, m_second.end()), &error));
    QVERIFY(a->merge(kSerial, downloadInfo(), m_first, &error));
    QVERIFY(a->merge(kSerial, downloadInfo(), m_second, &error));

    const QByteArray title = csvTitleLine(false);
    auto period = a->exportPeriod(kSerial, m_second[100].moment(), m_second[2199].moment(), &error);
    QVERIFY2(period, qPrintable(error));
    QCOMPARE(*period, title + joinedLines(m_second, 100, 2199));
    // A bound given in another time spec names the same local reading.
    QDateTime localFrom = m_second[2900].moment();
    localFrom.setTimeSpec(Qt::LocalTime);
    period = a->exportPeriod(kSerial, localFrom, {}, &error);
    QCOMPARE(*period, title + joinedLines(m_second, 2900, 2999));
    period = a->exportPeriod(kSerial, {}, m_second[0].moment(), &error);
    QCOMPARE(*period, title + m_second[0].line);
    period =
        a->exportPeriod(kSerial, m_second[5].moment().addSecs(1), m_second[6].moment().addSecs(-1), &error);
    QCOMPARE(*period, title);
    period = a->exportPeriod(4242, {}, {}, &error);
    QCOMPARE(*period, title);
}

void TestArchive::loggerTextsAreBoundNotSpliced()
{
    FRESH_URL(url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    const QString hostile = QStringLiteral("O'Higgins \"Sur\"'); DROP TABLE records; -- \\ %_ ?");
    DownloadInfo d = downloadInfo(hostile);
    d.usuario = QStringLiteral("'; DELETE FROM downloads; --");
    d.latitud = QStringLiteral("34' 35\" S");
    d.csvFile = QStringLiteral("/home/o'brien/?.CSV");
    QString error;
    QVERIFY2(a->merge(kSerial, d, m_first, &error), qPrintable(error));
    QVERIFY2(a->merge(kSerial, d, m_first, &error), qPrintable(error));
    const auto stats = a->stats(&error);
    QVERIFY2(stats, qPrintable(error));
    QCOMPARE(stats->front().ubicacion, hostile);
    QCOMPARE(stats->front().records, qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(2));
    QSqlQuery q(rawConnection(url));
    QVERIFY(q.exec(QStringLiteral("SELECT usuario, latitud, csv_file FROM downloads")) && q.next());
    QCOMPARE(q.value(0).toString(), d.usuario);
    QCOMPARE(q.value(1).toString(), d.latitud);
    QCOMPARE(q.value(2).toString(), d.csvFile);
}

void TestArchive::interruptedMergeLeavesTheArchiveAsBefore()
{
    FRESH_URL(url);
    {
        std::unique_ptr<Archive> a = openUrl(url);
        QVERIFY(a);
        QString error;
        QVERIFY(a->merge(kSerial, downloadInfo(), m_first, &error));
    }
    // A second program merges the longer download and is killed in the middle of it, its transaction open.
    QProcess child;
    child.start(QStringLiteral(ARCHIVE_MERGE_CHILD),
                {url, imagePath(3000), QString::number(kSerial), QStringLiteral("--wait-after-batch"),
                 QStringLiteral("8")});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 30000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("batch 8"));
    child.kill();
    QVERIFY(child.waitForFinished());

    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QString error;
    QCOMPARE(a->stats(&error)->front().records, qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
    QCOMPARE(count(url, QStringLiteral("SELECT MAX(id) FROM downloads")), qint64(1));
    QFETCH(QString, backend);
    if (backend == QLatin1String("sqlite")) {
        QSqlQuery q(rawConnection(url));
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    }
    // The download merged again, whole.
    const std::optional<MergeCounts> c = a->merge(kSerial, downloadInfo(), m_second, &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->added, 2000);
    QCOMPARE(c->alreadyArchived, 1000);
}

void TestArchive::concurrentMergesKeepEveryRecordOnce()
{
    FRESH_URL(url);
    {
        std::unique_ptr<Archive> a = openUrl(url);
        QVERIFY(a);
    }
    // Eight station PCs downloading the same logger at different moments merge at once.
    std::vector<std::unique_ptr<QProcess>> children;
    int total = 0;
    for (int k = 1; k <= 8; ++k) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(ARCHIVE_MERGE_CHILD), {url, imagePath(500 * k), QString::number(kSerial)});
        QVERIFY(p->waitForStarted());
        children.push_back(std::move(p));
        total += 500 * k;
    }
    int added = 0;
    int already = 0;
    for (auto &p : children) {
        QVERIFY(p->waitForFinished(120000));
        const QByteArray out = p->readAllStandardOutput();
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        const QList<QByteArray> words = out.trimmed().split(' ');
        QCOMPARE(words.size(), 6);
        added += words.at(1).toInt();
        already += words.at(3).toInt();
        QCOMPARE(words.at(5), QByteArray("0"));
    }
    QCOMPARE(added, 4000);
    QCOMPARE(already, total - 4000);
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(4000));
    QCOMPARE(count(url, QStringLiteral("SELECT SUM(added) FROM downloads")), qint64(4000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM conflicts")), qint64(0));
}

void TestArchive::serverStoppedMidMergeArchivesNothing()
{
    if (!m_pg)
        QSKIP(qPrintable(m_pgSkip));
    QString error;
    const QString name = QStringLiteral("archivo_%1").arg(++m_databases);
    QVERIFY2(m_pg->createDatabase(name, &error), qPrintable(error));
    const QString url = m_pg->url(name);
    {
        std::unique_ptr<Archive> a = openUrl(url);
        QVERIFY(a);
        QVERIFY(a->merge(kSerial, downloadInfo(), m_first, &error));
    }
    QProcess child;
    child.start(QStringLiteral(ARCHIVE_MERGE_CHILD),
                {url, imagePath(3000), QString::number(kSerial), QStringLiteral("--wait-after-batch"),
                 QStringLiteral("3")});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 30000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("batch 3"));
    QVERIFY2(m_pg->stop(&error), qPrintable(error));
    const auto restart = qScopeGuard([this] {
        if (!m_pg->running())
            m_pg->restart(nullptr);
    });
    child.write("\n");
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 6);
    const QByteArray stderrText = child.readAllStandardError();
    QCOMPARE(stderrText.count('\n'), 1);
    QVERIFY2(stderrText.startsWith("historico: "), stderrText.constData());
    QVERIFY(!stderrText.contains(qgetenv("PGPASSWORD")));

    QVERIFY2(m_pg->restart(&error), qPrintable(error));
    QSqlDatabase::removeDatabase(QStringLiteral("raw-") + url);
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QCOMPARE(a->stats(&error)->front().records, qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
}

void TestArchive::olderSchemaIsMigrated()
{
    FRESH_URL(url);
    QFETCH(QString, backend);
    const Dialect dialect = backend == QLatin1String("sqlite") ? Dialect::Sqlite : Dialect::Postgres;
    if (dialect == Dialect::Sqlite)
        QDir().mkpath(QFileInfo(url).absolutePath());
    {
        // An archive as the first version of the program left it, with one download of one record.
        QSqlDatabase db = rawConnection(url);
        QVERIFY(db.isOpen());
        QSqlQuery q(db);
        for (const QString &statement : migrationStatements(dialect, 0))
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 1")));
        QVERIFY(q.exec(
            QStringLiteral("INSERT INTO downloads (id, serial, downloaded_at, port, csv_file, rgt_file,"
                           " usuario, ubicacion) VALUES (1, 2080157, '2016-09-01T08:00:00', 'COM1',"
                           " 'a.CSV', 'a.CSV.rgt', 'Servicio', 'Antigua')")));
        const DecodedRecord &r = m_first.front();
        QVERIFY(q.prepare(
            QStringLiteral("INSERT INTO records (serial, moment, evaporation, humedad, temperatura,"
                           " direccion, direccion_nombre, velocidad, radiacion, presion, lluvia,"
                           " evaporacion, raw, download_id) VALUES (?,?,0,?,?,?,?,?,?,?,?,NULL,?,1)")));
        for (const QVariant &v : {QVariant(kSerial), QVariant(r.moment().toSecsSinceEpoch()),
                                  QVariant(r.humedad), QVariant(r.temperatura), QVariant(r.direccion),
                                  QVariant(QString::fromLatin1(r.nombreDireccion)), QVariant(r.velocidad),
                                  QVariant(r.radiacion), QVariant(r.presion), QVariant(r.lluvia),
                                  QVariant(QByteArray(reinterpret_cast<const char *>(r.raw.data()), 32))})
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        if (dialect == Dialect::Postgres)
            QVERIFY(q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('downloads', 'id'), 1)")));
    }
    std::unique_ptr<Archive> a = openUrl(url);
    QVERIFY(a);
    QCOMPARE(a->schemaVersion(), kSchemaVersion);
    QString error;
    const auto stats = a->stats(&error);
    QVERIFY2(stats, qPrintable(error));
    QCOMPARE(stats->front().records, qint64(1));
    QCOMPARE(stats->front().ubicacion, QStringLiteral("Antigua"));
    QCOMPARE(*a->exportPeriod(kSerial, {}, {}, &error), csvTitleLine(false) + m_first.front().line);
    const std::optional<MergeCounts> c = a->merge(kSerial, downloadInfo(), m_first, &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->added, 999);
    QCOMPARE(c->alreadyArchived, 1);
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads WHERE latitud = '34 35 S'")),
             qint64(1));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads WHERE latitud = ''")), qint64(1));
    // Opening again migrates nothing more.
    a.reset();
    a = openUrl(url);
    QVERIFY(a);
    QCOMPARE(a->schemaVersion(), kSchemaVersion);
}

void TestArchive::newerSchemaIsRefused()
{
    FRESH_URL(url);
    openUrl(url);
    QSqlQuery q(rawConnection(url));
    QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
    QString error;
    const std::optional<ArchiveTarget> t = parseArchiveUrl(url, &error);
    QVERIFY(!Archive::open(*t, &error));
    QVERIFY2(error.contains(QLatin1String("version mas nueva")), qPrintable(error));
}

void TestArchive::sqliteArchiveIsCreatedInWalMode()
{
    const QString url = m_dir.filePath(QStringLiteral("nueva/carpeta/archive.sqlite"));
    QVERIFY(openUrl(url));
    QVERIFY(QFile::exists(url));
    QSqlQuery q(rawConnection(url));
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
}

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
