// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's speed: merging a full memory (4,000 records) into an empty archive and into one of 10 million
// records (100 stations of about two years at a 10-minute interval, synthesized in the database itself), and
// exporting one station's month out of the large one; each on SQLite and on a throw-away PostgreSQL server.
// The synthesized rows all carry one sample record's raw bytes: rendering a line costs the same for any.

#include "archive/archive.h"
#include "pgserver.h"
#include "simmemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

enum class Backend
{
    Sqlite,
    Postgres
};

constexpr qint64 kFirstStation = 3000001;
constexpr int kStations = 100;
constexpr int kRecordsPerStation = 100000;
constexpr int kIntervalSeconds = 600;
const QDateTime kFirstMoment(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC);

class Setup
{
public:
    // Made by main and ended before it returns, so that the server stops while Qt is still whole.
    static std::unique_ptr<Setup> instance;
    static Setup &get() { return *instance; }

    Setup() : m_memory(simRecords({QStringLiteral("--records"), QStringLiteral("4000")}, 2080157)) {}

    const std::vector<DecodedRecord> &memory() const { return m_memory; }

    // An empty archive; empty when the backend is not there.
    QString freshUrl(Backend b, QString *why)
    {
        const QString name = QStringLiteral("vacio_%1").arg(++m_count);
        if (b == Backend::Sqlite)
            return m_dir.filePath(name + QStringLiteral(".sqlite"));
        if (!postgres(why) || !m_pg->createDatabase(name, why))
            return {};
        return m_pg->url(name);
    }

    // The archive of 10 million records, synthesized once per backend.
    Archive *large(Backend b, QString *why)
    {
        auto found = m_large.find(b);
        if (found != m_large.end())
            return found->second.get();
        QString url;
        if (b == Backend::Sqlite) {
            url = m_dir.filePath(QStringLiteral("grande.sqlite"));
        } else {
            if (!postgres(why) || !m_pg->createDatabase(QStringLiteral("grande"), why))
                return nullptr;
            url = m_pg->url(QStringLiteral("grande"));
        }
        std::unique_ptr<Archive> a = open(url, why);
        if (!a || !synthesize(*a, b, why))
            return nullptr;
        return m_large.emplace(b, std::move(a)).first->second.get();
    }

    static std::unique_ptr<Archive> open(const QString &url, QString *why)
    {
        const std::optional<ArchiveTarget> t = parseArchiveUrl(url, why);
        return t ? Archive::open(*t, why) : nullptr;
    }

    std::map<Backend, double> emptyMergeMs;

private:
    bool postgres(QString *why)
    {
        if (m_pg)
            return true;
        if (!PgServer::available(why))
            return false;
        m_pg = std::make_unique<PgServer>();
        if (!m_pg->start(why)) {
            m_pg.reset();
            return false;
        }
        return true;
    }

    // Bulk rows straight into the tables, in key order, through a connection of the benchmark's own.
    bool synthesize(const Archive &a, Backend b, QString *why)
    {
        QElapsedTimer timer;
        timer.start();
        const ArchiveTarget &t = a.target();
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(b == Backend::Sqlite ? QStringLiteral("QSQLITE")
                                                                             : QStringLiteral("QPSQL"),
                                                        QStringLiteral("bulk"));
            if (b == Backend::Sqlite) {
                db.setDatabaseName(t.sqlitePath);
            } else {
                db.setHostName(t.host);
                db.setPort(t.port);
                db.setUserName(t.user);
                db.setDatabaseName(t.database);
            }
            ok = db.open() && bulkInsert(db, b, why);
            if (!db.isOpen())
                *why = db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bulk"));
        std::fprintf(stderr, "synthesized %d records in %.1f s\n", kStations * kRecordsPerStation,
                     double(timer.elapsed()) / 1000);
        return ok;
    }

    bool bulkInsert(QSqlDatabase &db, Backend b, QString *why)
    {
        QSqlQuery q(db);
        const auto run = [&](const QString &sql, const QVariantList &values = {}) {
            bool ok = values.isEmpty() ? q.exec(sql) : q.prepare(sql);
            if (!values.isEmpty()) {
                for (const QVariant &v : values)
                    q.addBindValue(v);
                ok = ok && q.exec();
            }
            if (ok)
                return true;
            *why = q.lastError().text();
            return false;
        };
        const QByteArray raw(reinterpret_cast<const char *>(m_memory.front().raw.data()), 32);
        const qint64 start = kFirstMoment.toSecsSinceEpoch();
        const QString columns =
            QStringLiteral("serial, moment, evaporation, humedad, temperatura, direccion, direccion_nombre,"
                           " velocidad, radiacion, presion, lluvia, evaporacion, raw, download_id");
        if (!run(QStringLiteral("BEGIN")) ||
            !run(QStringLiteral(
                "INSERT INTO downloads (id, serial, downloaded_at, port, csv_file, rgt_file, usuario,"
                " ubicacion) VALUES (1, 0, '2017-01-01T00:00:00', 'bench', '', '', '', '')")))
            return false;
        const QString values = QStringLiteral("0, 84, 10.1, 173.3, '---', 2.8, 0, 100.7, 0, NULL, ?, 1");
        const QString insert =
            b == Backend::Sqlite
                ? QStringLiteral(
                      "WITH RECURSIVE s(serial) AS (SELECT %1 UNION ALL SELECT serial + 1 FROM s WHERE"
                      " serial < %2), n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %3)"
                      " INSERT INTO records (%4) SELECT s.serial, ? + n.i * %5, %6 FROM s CROSS JOIN n")
                : QStringLiteral(
                      "INSERT INTO records (%4) SELECT s, ? + i * %5, %6 FROM generate_series(%1, %2) s,"
                      " generate_series(0, %3) i ORDER BY s, i");
        const QString sql = insert.arg(
            QString::number(kFirstStation), QString::number(kFirstStation + kStations - 1),
            QString::number(kRecordsPerStation - 1), columns, QString::number(kIntervalSeconds), values);
        if (!run(sql, {start, raw}) || !run(QStringLiteral("COMMIT")))
            return false;
        if (b == Backend::Postgres) {
            return run(QStringLiteral("SELECT setval(pg_get_serial_sequence('downloads', 'id'), 1)")) &&
                   run(QStringLiteral("VACUUM ANALYZE records"));
        }
        return run(QStringLiteral("ANALYZE"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    std::vector<DecodedRecord> m_memory;
    std::map<Backend, std::unique_ptr<Archive>> m_large;
    int m_count = 0;
};

std::unique_ptr<Setup> Setup::instance;

DownloadInfo benchDownload()
{
    DownloadInfo d;
    d.at = QDateTime(QDate(2017, 1, 1), QTime(8, 0));
    d.port = QStringLiteral("/dev/ttyUSB0");
    d.csvFile = QStringLiteral("Estacion 1_1_2017.CSV");
    d.rgtFile = QStringLiteral("Estacion 1_1_2017.CSV.rgt");
    d.ubicacion = QStringLiteral("Estacion");
    return d;
}

void BM_MergeFullMemory(benchmark::State &state, Backend b)
{
    Setup &s = Setup::get();
    double totalMs = 0;
    for (auto _ : state) {
        QString why;
        const QString url = s.freshUrl(b, &why);
        std::unique_ptr<Archive> a = url.isEmpty() ? nullptr : Setup::open(url, &why);
        if (!a) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        QElapsedTimer timer;
        timer.start();
        const std::optional<MergeCounts> c = a->merge(2080157, benchDownload(), s.memory(), &why);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!c || c->added != int(s.memory().size())) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
    }
    s.emptyMergeMs[b] = totalMs / double(state.iterations());
    state.counters["records"] = double(s.memory().size());
}

void BM_MergeIntoLargeArchive(benchmark::State &state, Backend b)
{
    Setup &s = Setup::get();
    QString why;
    Archive *a = s.large(b, &why);
    if (!a) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    // Each round a station the archive has not seen, so that every record is new, as in an empty archive.
    qint64 serial = kFirstStation + kStations + 1000 * qint64(b == Backend::Postgres);
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<MergeCounts> c = a->merge(serial++, benchDownload(), s.memory(), &why);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!c || c->added != int(s.memory().size())) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
    }
    const auto empty = s.emptyMergeMs.find(b);
    if (empty != s.emptyMergeMs.end() && empty->second > 0)
        state.counters["vs_empty"] = totalMs / double(state.iterations()) / empty->second;
}

void BM_ExportStationMonth(benchmark::State &state, Backend b)
{
    Setup &s = Setup::get();
    QString why;
    Archive *a = s.large(b, &why);
    if (!a) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    // September of the second year of the station in the middle of the archive.
    const QDateTime from(QDate(2016, 9, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2016, 9, 30), QTime(23, 59, 59), Qt::UTC);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> out = a->exportPeriod(kFirstStation + kStations / 2, from, to, &why);
        if (!out) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        bytes = out->size();
        benchmark::DoNotOptimize(out->constData());
    }
    state.counters["lines"] = double(30 * 24 * 3600 / kIntervalSeconds);
    state.counters["bytes"] = double(bytes);
}

} // namespace

BENCHMARK_CAPTURE(BM_MergeFullMemory, sqlite, Backend::Sqlite)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_MergeFullMemory, postgresql, Backend::Postgres)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_MergeIntoLargeArchive, sqlite, Backend::Sqlite)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_MergeIntoLargeArchive, postgresql, Backend::Postgres)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_ExportStationMonth, sqlite, Backend::Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportStationMonth, postgresql, Backend::Postgres)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Setup::instance = std::make_unique<Setup>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Setup::instance.reset();
    return 0;
}
