// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli serve under load, measured by wrk on loopback: the station list and a week of one station's
// records reduced to 500 points, 64 connections, on SQLite and on PostgreSQL (a server of the benchmark's
// own). Reported per run: requests per second, the 50th and 99th percentile latency and the errors (socket
// errors and answers other than 2xx or 3xx). TELELOG_BENCH_SERVE_SECONDS sets each run's length (20 s).

#include "archive/archive.h"
#include "cli/webservice.h"
#include "pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>

#ifndef TELELOG_CLI_PATH
#error "TELELOG_CLI_PATH must name the telelog-cli executable"
#endif

namespace {

constexpr int kStations = 5;
constexpr int kDays = 60;
const char *const kSerials[kStations] = {"02080057", "02080157", "0208005A", "02081001", "02081002"};

enum class Backend
{
    Sqlite,
    Postgres,
};

struct WrkFigures
{
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    qint64 requests = 0;
    qint64 errors = 0;
};

double milliseconds(const QString &value, const QString &unit)
{
    const double v = value.toDouble();
    if (unit == QLatin1String("us"))
        return v / 1000;
    if (unit == QLatin1String("s"))
        return v * 1000;
    return v;
}

std::optional<WrkFigures> parseWrk(const QString &text)
{
    WrkFigures f;
    const auto capture = [&text](const char *pattern) {
        return QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption).match(text);
    };
    const QRegularExpressionMatch rps = capture("^Requests/sec:\\s+([0-9.]+)");
    const QRegularExpressionMatch p50 = capture("^\\s+50%\\s+([0-9.]+)(us|ms|s)$");
    const QRegularExpressionMatch p99 = capture("^\\s+99%\\s+([0-9.]+)(us|ms|s)$");
    const QRegularExpressionMatch total = capture("^\\s+(\\d+) requests in");
    if (!rps.hasMatch() || !p50.hasMatch() || !p99.hasMatch() || !total.hasMatch())
        return std::nullopt;
    f.requestsPerSecond = rps.captured(1).toDouble();
    f.p50Ms = milliseconds(p50.captured(1), p50.captured(2));
    f.p99Ms = milliseconds(p99.captured(1), p99.captured(2));
    f.requests = total.captured(1).toLongLong();
    const QRegularExpressionMatch socket =
        capture("^\\s+Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)");
    if (socket.hasMatch()) {
        for (int i = 1; i <= 4; ++i)
            f.errors += socket.captured(i).toLongLong();
    }
    const QRegularExpressionMatch non2xx = capture("^\\s+Non-2xx or 3xx responses: (\\d+)");
    if (non2xx.hasMatch())
        f.errors += non2xx.captured(1).toLongLong();
    return f;
}

// The archives and a running service over each, made once for every run.
class ServeBench
{
public:
    static ServeBench &instance()
    {
        static ServeBench bench;
        return bench;
    }

    // The backend's archive, filled once; empty with the reason in *why.
    QString url(Backend b, QString *why)
    {
        if (const auto it = m_urls.find(b); it != m_urls.end())
            return it->second;
        QString url;
        if (b == Backend::Sqlite) {
            url = m_dir.filePath(QStringLiteral("archive.sqlite"));
        } else {
            if (!PgServer::available(why))
                return {};
            m_pg = std::make_unique<PgServer>();
            if (!m_pg->start(why) || !m_pg->createDatabase(QStringLiteral("serve"), why))
                return {};
            url = m_pg->url(QStringLiteral("serve"));
        }
        if (!fill(url, why))
            return {};
        m_urls[b] = url;
        return url;
    }

    // The service's port over the backend's archive; 0 with the reason in *why.
    quint16 port(Backend b, QString *why)
    {
        if (const auto it = m_serve.find(b); it != m_serve.end())
            return it->second.port;
        const QString archive = url(b, why);
        if (archive.isEmpty())
            return 0;
        Serve &s = m_serve[b];
        s.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TELELOG_ARCHIVE"), archive);
        s.process->setProcessEnvironment(env);
        // Its log lines go to a file, as to the journal.
        s.process->setStandardErrorFile(m_dir.filePath(QStringLiteral("serve-%1.log").arg(int(b))));
        s.process->start(
            QStringLiteral(TELELOG_CLI_PATH),
            {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        static const QRegularExpression started(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/ sirve"));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && s.process->state() != QProcess::NotRunning) {
            QFile log(m_dir.filePath(QStringLiteral("serve-%1.log").arg(int(b))));
            if (log.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch m = started.match(QString::fromUtf8(log.readAll()));
                if (m.hasMatch()) {
                    s.port = quint16(m.captured(1).toUInt());
                    return s.port;
                }
            }
            s.process->waitForFinished(20);
        }
        *why = QStringLiteral("telelog-cli serve did not start");
        return 0;
    }

    ~ServeBench()
    {
        for (auto &[backend, s] : m_serve) {
            s.process->terminate();
            s.process->waitForFinished(10000);
        }
    }

private:
    struct Serve
    {
        std::unique_ptr<QProcess> process;
        quint16 port = 0;
    };

    // kStations stations of kDays days of ten-minute records each, merged as downloads are.
    static bool fill(const QString &url, QString *why)
    {
        const std::optional<ArchiveTarget> target = parseArchiveUrl(url, why);
        if (!target)
            return false;
        ArchiveResult<std::unique_ptr<Archive>> a = Archive::open(*target, Archive::Access::Create);
        if (!a) {
            *why = a.error().text();
            return false;
        }
        for (const char *serial : kSerials) {
            std::vector<DecodedRecord> records;
            const QDateTime first(QDate(2024, 1, 1), QTime(0, 10), Qt::UTC);
            for (int i = 0; i < kDays * 144; ++i) {
                const QDateTime t = first.addSecs(600LL * i);
                DecodedRecord r;
                r.date = t.date();
                r.secondsOfDay = t.time().msecsSinceStartOfDay() / 1000;
                r.temperatura = float(15 + (i % 144) / 10.0);
                r.humedad = float(40 + i % 50);
                r.direccion = float(i % 360);
                r.velocidad = float(i % 30);
                r.radiacion = float((i % 144) / 144.0);
                r.presion = 100.5f;
                r.lluvia = i % 97 == 0 ? 0.2f : 0;
                const auto bcd = [](int v) { return quint8((v / 10) * 16 + v % 10); };
                r.raw = {bcd(t.time().hour()),  bcd(t.time().minute()),     0,         bcd(t.date().day()),
                         bcd(t.date().month()), bcd(t.date().year() % 100), quint8(i), quint8(i >> 8)};
                records.push_back(r);
            }
            ArchivedDownload d;
            d.serial = QString::fromLatin1(serial);
            d.at = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::OffsetFromUTC, -3 * 3600);
            d.port = QStringLiteral("/dev/ttyUSB0");
            d.location = "Estacion";
            d.latitude = "34 36 12 S";
            d.longitude = "58 22 O";
            d.altitude = "25";
            d.intervalMinutes = 10;
            const ArchiveResult<MergeCounts> merged = (*a)->merge(d, records);
            if (!merged) {
                *why = merged.error().text();
                return false;
            }
        }
        return true;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    std::map<Backend, QString> m_urls;
    std::map<Backend, Serve> m_serve;
};

void runWrk(benchmark::State &state, Backend backend, const QString &path)
{
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        state.SkipWithError("wrk is not installed");
        return;
    }
    QString why;
    const quint16 port = ServeBench::instance().port(backend, &why);
    if (port == 0) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const int seconds = qEnvironmentVariableIsSet("TELELOG_BENCH_SERVE_SECONDS")
                            ? qEnvironmentVariableIntValue("TELELOG_BENCH_SERVE_SECONDS")
                            : 20;
    std::optional<WrkFigures> figures;
    for (auto _ : state) {
        QProcess run;
        run.start(wrk,
                  {QStringLiteral("-t4"), QStringLiteral("-c64"), QStringLiteral("-d%1s").arg(seconds),
                   QStringLiteral("--latency"), QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
        run.waitForFinished((seconds + 30) * 1000);
        figures = parseWrk(QString::fromUtf8(run.readAllStandardOutput()));
    }
    if (!figures) {
        state.SkipWithError("wrk's report could not be read");
        return;
    }
    state.counters["requests_per_s"] = figures->requestsPerSecond;
    state.counters["p50_ms"] = figures->p50Ms;
    state.counters["p99_ms"] = figures->p99Ms;
    state.counters["requests"] = double(figures->requests);
    state.counters["errors"] = double(figures->errors);
}

// One request answered by the service's handler on this thread, without HTTP: what a worker spends on it.
void runHandler(benchmark::State &state, Backend backend, const QString &path)
{
    QString why;
    const QString url = ServeBench::instance().url(backend, &why);
    if (url.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    WebService service(*parseArchiveUrl(url, &why), {});
    const qsizetype q = path.indexOf(u'?');
    WebRequest request{"GET", path.left(q).toLatin1(), q < 0 ? QByteArray() : path.mid(q + 1).toLatin1(), {}};
    for (auto _ : state) {
        const WebResponse r = service.handle(request);
        if (r.status != 200) {
            state.SkipWithError("the handler did not answer 200");
            return;
        }
        benchmark::DoNotOptimize(r.body.data());
    }
}

const QString kStationsPath = QStringLiteral("/api/stations");
// The last week of the first station, reduced as the page's charts ask.
const QString kWeekPath =
    QStringLiteral("/api/stations/02080057/records?from=2024-02-23&to=2024-02-29&points=500");

void BM_ServeStations_Sqlite(benchmark::State &state)
{
    runWrk(state, Backend::Sqlite, kStationsPath);
}
void BM_ServeWeek500_Sqlite(benchmark::State &state)
{
    runWrk(state, Backend::Sqlite, kWeekPath);
}
void BM_ServeStations_Postgres(benchmark::State &state)
{
    runWrk(state, Backend::Postgres, kStationsPath);
}
void BM_ServeWeek500_Postgres(benchmark::State &state)
{
    runWrk(state, Backend::Postgres, kWeekPath);
}

void BM_HandlerStations_Sqlite(benchmark::State &state)
{
    runHandler(state, Backend::Sqlite, kStationsPath);
}
void BM_HandlerWeek500_Sqlite(benchmark::State &state)
{
    runHandler(state, Backend::Sqlite, kWeekPath);
}
void BM_HandlerStations_Postgres(benchmark::State &state)
{
    runHandler(state, Backend::Postgres, kStationsPath);
}
void BM_HandlerWeek500_Postgres(benchmark::State &state)
{
    runHandler(state, Backend::Postgres, kWeekPath);
}

} // namespace

BENCHMARK(BM_HandlerStations_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandlerWeek500_Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandlerStations_Postgres)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandlerWeek500_Postgres)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeStations_Sqlite)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeWeek500_Sqlite)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeStations_Postgres)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeWeek500_Postgres)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
