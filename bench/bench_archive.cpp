// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's speed on SQLite and on a throw-away PostgreSQL server: merging a full memory (4,000 records)
// into an empty archive and into one of 10 million records (100 stations of about two years at a 10-minute
// interval, synthesized in the database itself), exporting one station's month out of the large one, and the
// climate summaries of one station: its daily summaries for a year and its monthly summaries over its whole
// history (each should take under 200 ms), and a year reduced for a chart.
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

constexpr int kFirstStation = 3000001;
constexpr int kStations = 100;
constexpr int kRecordsPerStation = 100000;
constexpr int kIntervalSeconds = 600;
const QDateTime kFirstMoment(QDate(2015, 1, 1), QTime(0, 10), Qt::UTC);
// The station in the middle of the archive, whose summaries are read.
const QString kMiddleStation = QString::number(kFirstStation + kStations / 2).rightJustified(8, u'0');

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

    // The url of the archive of 10 million records, synthesized once per backend.
    QString large(Backend b, QString *why)
    {
        auto found = m_large.find(b);
        if (found != m_large.end())
            return found->second;
        QString url;
        if (b == Backend::Sqlite) {
            url = m_dir.filePath(QStringLiteral("grande.sqlite"));
        } else {
            if (!postgres(why) || !m_pg->createDatabase(QStringLiteral("grande"), why))
                return {};
            url = m_pg->url(QStringLiteral("grande"));
        }
        std::unique_ptr<Archive> a = open(url, Archive::Access::Create, why);
        if (!a || !synthesize(*a, b, why))
            return {};
        return m_large.emplace(b, url).first->second;
    }

    static std::unique_ptr<Archive> open(const QString &url, Archive::Access access, QString *why)
    {
        const std::optional<ArchiveTarget> t = parseArchiveUrl(url, why);
        if (!t)
            return nullptr;
        ArchiveResult<std::unique_ptr<Archive>> a = Archive::open(*t, access);
        if (!a) {
            *why = a.error().text();
            return nullptr;
        }
        return std::move(*a);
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
            *why = sql.left(120) + QStringLiteral(": ") + q.lastError().text();
            return false;
        };
        const bool pg = b == Backend::Postgres;
        const QByteArray raw(reinterpret_cast<const char *>(m_memory.front().raw.data()), 32);
        const qint64 start = kFirstMoment.toSecsSinceEpoch();
        // Serial numbers as their eight characters; readings that change from record to record, a shower now
        // and then, so that every aggregate has work to do.
        const QString serial =
            pg ? QStringLiteral("lpad(CAST(s AS TEXT), 8, '0')")
               : QStringLiteral("printf('") + QLatin1Char('%') + QStringLiteral("08d', s)");
        const QString values = QStringLiteral("1000 + (i * 7) % 2500, 30 + i % 65, (i * 13) % 3600, i % 300, "
                                              "(i % 144) * (i % 144) / 20, 1000 + i % 50,"
                                              " CASE WHEN i % 97 = 0 THEN 2 ELSE 0 END, NULL, ?, 1");
        const QString columns = QStringLiteral(
            "serial, time_s, temp_c_x100, rh_pct, wind_dir_deg_x10, wind_kmh_x10, radiation_kw_m2_x100,"
            " pressure_kpa_x10, rain_mm_x10, evaporation_mm_x100, raw, download_id");
        const QString stationRange =
            pg ? QStringLiteral("generate_series(%1, %2) s")
               : QStringLiteral(
                     "(WITH RECURSIVE t(s) AS (SELECT %1 UNION ALL SELECT s + 1 FROM t WHERE s < %2)"
                     " SELECT s FROM t)");
        const QString stations = stationRange.arg(kFirstStation).arg(kFirstStation + kStations - 1);
        if (!run(QStringLiteral("BEGIN")) ||
            !run(QStringLiteral(
                     "INSERT INTO stations (serial, location, user_name, latitude, longitude, altitude,"
                     " interval_min, step_s) SELECT %1, 'Estacion ' || s, 'Red', '34 36 12 S',"
                     " '58 22 O', '25', 10, %2 FROM %3")
                     .arg(serial, QString::number(kIntervalSeconds), stations)) ||
            !run(QStringLiteral("INSERT INTO downloads (id, serial, port) VALUES (1, '%1', 'bench')")
                     .arg(kMiddleStation)))
            return false;
        const QString insert =
            pg ? QStringLiteral(
                     "INSERT INTO records (%1) SELECT %2, ? + i * %3, %4 FROM generate_series(%5, %6) s,"
                     " generate_series(0, %7) i ORDER BY s, i")
               : QStringLiteral(
                     "WITH RECURSIVE t(s) AS (SELECT %5 UNION ALL SELECT s + 1 FROM t WHERE s < %6),"
                     " n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %7)"
                     " INSERT INTO records (%1) SELECT %2, ? + i * %3, %4 FROM t CROSS JOIN n");
        const QString sql = insert.arg(
            columns, serial, QString::number(kIntervalSeconds), values, QString::number(kFirstStation),
            QString::number(kFirstStation + kStations - 1), QString::number(kRecordsPerStation - 1));
        if (!run(sql, {start, raw}))
            return false;
        const QString first =
            QStringLiteral("'%1'").arg(kFirstMoment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        const QString last =
            QStringLiteral("'%1'").arg(kFirstMoment.addSecs(qint64(kRecordsPerStation - 1) * kIntervalSeconds)
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (!run(QStringLiteral("UPDATE stations SET records = %1, first_record = %2, last_record = %3")
                     .arg(kRecordsPerStation)
                     .arg(first, last)) ||
            !run(QStringLiteral("COMMIT")))
            return false;
        if (pg) {
            return run(QStringLiteral("SELECT setval(pg_get_serial_sequence('downloads', 'id'), 1)")) &&
                   run(QStringLiteral("VACUUM ANALYZE"));
        }
        return run(QStringLiteral("ANALYZE"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    std::vector<DecodedRecord> m_memory;
    std::map<Backend, QString> m_large;
    int m_count = 0;
};

std::unique_ptr<Setup> Setup::instance;

ArchivedDownload benchDownload(const QString &serial)
{
    ArchivedDownload d;
    d.serial = serial;
    d.at = QDateTime(QDate(2017, 1, 1), QTime(8, 0));
    d.port = QStringLiteral("/dev/ttyUSB0");
    d.csvFile = QStringLiteral("Estacion 1_1_2017.CSV");
    d.rgtFile = QStringLiteral("Estacion 1_1_2017.rgt");
    d.location = "Estacion";
    d.intervalMinutes = 5;
    return d;
}

void BM_MergeFullMemory(benchmark::State &state, Backend b)
{
    Setup &s = Setup::get();
    double totalMs = 0;
    for (auto _ : state) {
        QString why;
        const QString url = s.freshUrl(b, &why);
        std::unique_ptr<Archive> a =
            url.isEmpty() ? nullptr : Setup::open(url, Archive::Access::Create, &why);
        if (!a) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        QElapsedTimer timer;
        timer.start();
        const ArchiveResult<MergeCounts> c = a->merge(benchDownload(QStringLiteral("02080157")), s.memory());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!c || c->added != int(s.memory().size())) {
            state.SkipWithError(qPrintable(c.error().text()));
            return;
        }
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
    }
    s.emptyMergeMs[b] = totalMs / double(state.iterations());
    state.counters["records"] = double(s.memory().size());
}

// As a download does it: the archive opened (on SQLite its pages checked), the memory merged, closed.
void BM_MergeIntoLargeArchive(benchmark::State &state, Backend b)
{
    Setup &s = Setup::get();
    QString why;
    const QString url = s.large(b, &why);
    if (url.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    // Each round a station the archive has not seen, so that every record is new, as in an empty archive.
    int serial = kFirstStation + kStations + 1000 * int(b == Backend::Postgres);
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<Archive> a = Setup::open(url, Archive::Access::Create, &why);
        const ArchiveResult<MergeCounts> c =
            a ? a->merge(benchDownload(QString::number(serial++).rightJustified(8, u'0')), s.memory())
              : ArchiveResult<MergeCounts>(ArchiveError::of(ArchiveError::Kind::Other, why));
        a.reset();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!c || c->added != int(s.memory().size())) {
            state.SkipWithError(qPrintable(c.error().text()));
            return;
        }
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
    }
    const auto empty = s.emptyMergeMs.find(b);
    if (empty != s.emptyMergeMs.end() && empty->second > 0)
        state.counters["vs_empty"] = totalMs / double(state.iterations()) / empty->second;
}

// A reader's archive of the large one, kept open across the rounds of one benchmark.
Archive *largeReader(benchmark::State &state, Backend b, std::unique_ptr<Archive> &holder)
{
    QString why;
    const QString url = Setup::get().large(b, &why);
    if (!url.isEmpty())
        holder = Setup::open(url, Archive::Access::Read, &why);
    if (!holder)
        state.SkipWithError(qPrintable(why));
    return holder.get();
}

void BM_ExportStationMonth(benchmark::State &state, Backend b)
{
    std::unique_ptr<Archive> holder;
    Archive *a = largeReader(state, b, holder);
    if (!a)
        return;
    const QDateTime from(QDate(2016, 9, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2016, 9, 30), QTime(23, 59, 59), Qt::UTC);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const ArchiveResult<QByteArray> out = a->exportPeriod(kMiddleStation, from, to);
        if (!out) {
            state.SkipWithError(qPrintable(out.error().text()));
            return;
        }
        bytes = out->size();
        benchmark::DoNotOptimize(out->constData());
    }
    state.counters["lines"] = double(30 * 24 * 3600 / kIntervalSeconds);
    state.counters["bytes"] = double(bytes);
}

void BM_DailySummariesOfAYear(benchmark::State &state, Backend b)
{
    std::unique_ptr<Archive> holder;
    Archive *a = largeReader(state, b, holder);
    if (!a)
        return;
    std::size_t days = 0;
    for (auto _ : state) {
        const ArchiveResult<std::vector<DailySummary>> out =
            a->dailySummaries(kMiddleStation, QDate(2015, 1, 1), QDate(2015, 12, 31));
        if (!out) {
            state.SkipWithError(qPrintable(out.error().text()));
            return;
        }
        days = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["days"] = double(days);
}

void BM_MonthlySummariesOfTheHistory(benchmark::State &state, Backend b)
{
    std::unique_ptr<Archive> holder;
    Archive *a = largeReader(state, b, holder);
    if (!a)
        return;
    std::size_t months = 0;
    for (auto _ : state) {
        const ArchiveResult<std::vector<MonthlySummary>> out = a->monthlySummaries(kMiddleStation, {}, {});
        if (!out) {
            state.SkipWithError(qPrintable(out.error().text()));
            return;
        }
        months = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["months"] = double(months);
    state.counters["records"] = double(kRecordsPerStation);
}

void BM_YearReducedForAChart(benchmark::State &state, Backend b)
{
    std::unique_ptr<Archive> holder;
    Archive *a = largeReader(state, b, holder);
    if (!a)
        return;
    std::size_t rows = 0;
    for (auto _ : state) {
        const ArchiveResult<std::vector<Readings>> out =
            a->reducedReadings(kMiddleStation, QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC),
                               QDateTime(QDate(2015, 12, 31), QTime(23, 59, 59), Qt::UTC), 1600);
        if (!out) {
            state.SkipWithError(qPrintable(out.error().text()));
            return;
        }
        rows = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["rows"] = double(rows);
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
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_MergeIntoLargeArchive, postgresql, Backend::Postgres)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_ExportStationMonth, sqlite, Backend::Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportStationMonth, postgresql, Backend::Postgres)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DailySummariesOfAYear, sqlite, Backend::Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DailySummariesOfAYear, postgresql, Backend::Postgres)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MonthlySummariesOfTheHistory, sqlite, Backend::Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MonthlySummariesOfTheHistory, postgresql, Backend::Postgres)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YearReducedForAChart, sqlite, Backend::Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YearReducedForAChart, postgresql, Backend::Postgres)->Unit(benchmark::kMillisecond);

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
