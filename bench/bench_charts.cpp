// SPDX-License-Identifier: GPL-3.0-or-later
// The charts: the series and the 1600x1000 PNG of a full memory image (budget 300 ms together), a year of
// 10-minute records (52,704) into the same PNG from the series in memory (budget 1 s), the same year read
// from a SQLite archive and from a PostgreSQL server it starts itself, as the chart window and
// `telelog-cli plot --archive` read it (the read alone with its daily summaries, the read and the PNG with
// the ET0 panel as the window saves it, and the whole command), and a redraw of the chart window while
// zooming within the year with its ET0 panel (budget 50 ms).

#include "app/chartarchive.h"
#include "archive/archive.h"
#include "chartfixture.h"
#include "charts/chartimage.h"
#include "fakeplatform.h"
#include "pgserver.h"
#include "windows/graficos.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

constexpr double kMemoryBudgetMs = 300;
constexpr double kYearBudgetMs = 1000;
constexpr double kRedrawBudgetMs = 50;
// Rows 6 to 4098, two records each, every 5 minutes: about four weeks.
constexpr int kFullMemoryRecords = 2 * (kMemo + 1 - 6);
// A leap year every 10 minutes.
constexpr int kYearRecords = 366 * 144;
constexpr qint64 kStation = 2080057;
const QString kStationSerial = QStringLiteral("02080057");
const QSize kImage(1600, 1000);

const QByteArray &yearRecords()
{
    static const QByteArray stored = chartfixture::storedRecords(kYearRecords, 10, QDate(2016, 1, 1));
    return stored;
}

const RecordSeries &yearSeries()
{
    static const RecordSeries series = storedRecordsSeries(yearRecords(), float(kStation));
    return series;
}

// The time of every iteration: the 95th percentile must keep to the budget (on a shared machine the single
// slowest may be another program's doing); it and the slowest are reported.
struct Slowest
{
    std::vector<double> ms;
    void add(const QElapsedTimer &timer) { ms.push_back(double(timer.nsecsElapsed()) / 1e6); }
    void report(benchmark::State &state, double budget)
    {
        if (ms.empty())
            return;
        std::sort(ms.begin(), ms.end());
        const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
        state.counters["p95_ms"] = p95;
        state.counters["slowest_ms"] = ms.back();
        if (p95 > budget)
            state.SkipWithError(qPrintable(QStringLiteral("over the %1 ms budget: p95 %2 ms, slowest %3 ms")
                                               .arg(budget)
                                               .arg(p95, 0, 'f', 1)
                                               .arg(ms.back(), 0, 'f', 1)));
    }
};

void BM_Series(benchmark::State &state)
{
    const auto m = chartfixture::dayImage(kFullMemoryRecords, 5);
    int records = 0;
    for (auto _ : state) {
        const RecordSeries s = buildSeries(decodeRecords(*m, kMemo, 2080050));
        records = s.size();
        benchmark::DoNotOptimize(s.times.constData());
    }
    state.counters["records"] = records;
}

void BM_SeriesAndPng(benchmark::State &state)
{
    const auto m = chartfixture::dayImage(kFullMemoryRecords, 5);
    const float nserie = float(state.range(0));
    qsizetype bytes = 0;
    Slowest slowest;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const RecordSeries s = buildSeries(decodeRecords(*m, kMemo, nserie));
        const QByteArray png = renderPanelsPng(s, availableQuantities(s), kImage);
        slowest.add(timer);
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["png_bytes"] = double(bytes);
    slowest.report(state, kMemoryBudgetMs);
}

// The decoding of a year's stored records into the series, as both the window and the module do it.
void BM_YearSeries(benchmark::State &state)
{
    for (auto _ : state) {
        const RecordSeries s = storedRecordsSeries(yearRecords(), float(kStation));
        benchmark::DoNotOptimize(s.times.constData());
    }
    state.counters["records"] = kYearRecords;
}

// A year's 1600x1000 PNG from its series in memory.
void BM_YearPng(benchmark::State &state)
{
    const RecordSeries &s = yearSeries();
    Slowest slowest;
    qsizetype bytes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray png = renderPanelsPng(s, availableQuantities(s), kImage, std::nullopt,
                                               stationHeading("02080057", "Norte"));
        slowest.add(timer);
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["records"] = s.size();
    state.counters["png_bytes"] = double(bytes);
    slowest.report(state, kYearBudgetMs);
}

enum class Backend
{
    Sqlite,
    Postgresql,
};

// One archive per database holding the station's year, merged as downloads are; PostgreSQL's server is
// started on first use and stopped by main.
class Archives
{
public:
    static Archives &get()
    {
        static Archives archives;
        return archives;
    }

    // The url of the archive, nullopt with *why when the database cannot be had.
    std::optional<QString> url(Backend b, QString *why)
    {
        const auto found = m_urls.find(b);
        if (found != m_urls.end())
            return found->second;
        QString url = m_dir.filePath(QStringLiteral("anual.sqlite"));
        if (b == Backend::Postgresql) {
            if (!PgServer::available(why))
                return std::nullopt;
            m_pg = std::make_unique<PgServer>();
            if (!m_pg->start(why) || !m_pg->createDatabase(QStringLiteral("anual"), why))
                return std::nullopt;
            url = m_pg->url(QStringLiteral("anual"));
        }
        const std::optional<ArchiveTarget> target = parseArchiveUrl(url, why);
        if (!target)
            return std::nullopt;
        ArchiveResult<std::unique_ptr<Archive>> archive = Archive::open(*target, Archive::Access::Create);
        ArchivedDownload download;
        download.serial = kStationSerial;
        download.at = QDateTime(QDate(2017, 1, 2), QTime(8, 0));
        download.location = "Norte";
        // Whence the days' ET0.
        download.latitude = "34 36 12 S";
        download.altitude = "25";
        download.intervalMinutes = 10;
        const ArchiveResult<MergeCounts> merged =
            archive ? (*archive)->merge(download, chartfixture::decodeStored(yearRecords(), float(kStation)))
                    : ArchiveResult<MergeCounts>(archive.error());
        if (!merged) {
            *why = merged.error().text();
            return std::nullopt;
        }
        return m_urls.emplace(b, url).first->second;
    }

    void stop() { m_pg.reset(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    std::map<Backend, QString> m_urls;
};

// The year through the chart window's way to the archive, as its reading thread does it: the period's
// records as a series, then the days' summaries, whose ET0 the series takes.
std::optional<RecordSeries> readYear(const ChartArchive &archive, QString *error)
{
    std::optional<RecordSeries> s = archive.period(kStationSerial, {}, {}, error);
    if (!s)
        return std::nullopt;
    const std::optional<std::vector<DailySummary>> days =
        archive.summaries(kStationSerial, QDate(2016, 1, 1), QDate(2016, 12, 31), error);
    if (!days)
        return std::nullopt;
    s->et0 = dailyEt0(*days);
    return s;
}

void BM_YearFromArchive(benchmark::State &state)
{
    QString why;
    const std::optional<QString> url = Archives::get().url(Backend(state.range(0)), &why);
    if (!url) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const ChartArchive archive = chartArchiveOf({true, *url});
    int records = 0;
    qsizetype days = 0;
    for (auto _ : state) {
        QString error;
        const std::optional<RecordSeries> s = readYear(archive, &error);
        if (!s) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        records = s->size();
        days = s->et0.size();
    }
    state.counters["records"] = records;
    state.counters["et0_days"] = double(days);
}

// The year's image with its ET0 panel as the chart window saves it: the archive's reads, then the PNG.
void BM_YearChartFromArchive(benchmark::State &state)
{
    QString why;
    const std::optional<QString> url = Archives::get().url(Backend(state.range(0)), &why);
    if (!url) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const ChartArchive archive = chartArchiveOf({true, *url});
    Slowest slowest;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        const std::optional<RecordSeries> s = readYear(archive, &error);
        if (!s) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const QList<Quantity> panels = availableQuantities(*s);
        if (!panels.contains(Quantity::Et0)) {
            state.SkipWithError("the year has no ET0 panel");
            return;
        }
        const QByteArray png =
            renderPanelsPng(*s, panels, kImage, std::nullopt, stationHeading(kStationSerial, "Norte"));
        slowest.add(timer);
        benchmark::DoNotOptimize(png.constData());
    }
    slowest.report(state, kYearBudgetMs);
}

// The whole `telelog-cli plot --archive` of the year: the archive read, the module run, the PNG written.
void BM_YearPlotCommand(benchmark::State &state)
{
    QString why;
    const std::optional<QString> url = Archives::get().url(Backend(state.range(0)), &why);
    if (!url) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("anual.png"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TELELOG_ARCHIVE"), *url);
    Slowest slowest;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(TELELOG_CLI_PATH),
                  {QStringLiteral("plot"), QStringLiteral("--archive"), QStringLiteral("--serial"),
                   kStationSerial, QStringLiteral("--png"), png});
        if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
            state.SkipWithError(cli.readAllStandardError().constData());
            return;
        }
        slowest.add(timer);
    }
    slowest.report(state, kYearBudgetMs);
}

// The chart window on the year, with its ET0 panel or (0) without, zoomed in and out around one time and
// drawn again, as the wheel does it.
void BM_ZoomRedraw(benchmark::State &state)
{
    QString why;
    std::optional<RecordSeries> year = yearSeries();
    if (state.range(0)) {
        const std::optional<QString> url = Archives::get().url(Backend::Sqlite, &why);
        year = url ? readYear(chartArchiveOf({true, *url}), &why) : std::nullopt;
    }
    if (!year) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    FakePlatform fake;
    graficos window(*year, fake.dialogs, fake.files, fake.messages);
    state.counters["panels"] = double(window.panels().size());
    window.resize(1200, 900);
    window.show();
    QApplication::processEvents();
    const qint64 anchor = year->times[kYearRecords / 2];
    // From the whole year down to about two days and back, one notch of the wheel at a time.
    int notch = 0;
    int direction = 1;
    Slowest slowest;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.zoom(anchor, direction > 0 ? 0.8 : 1.25);
        const QPixmap drawn = window.grab();
        slowest.add(timer);
        benchmark::DoNotOptimize(drawn.cacheKey());
        notch += direction;
        if (notch == 24 || notch == 0)
            direction = -direction;
    }
    slowest.report(state, kRedrawBudgetMs);
}

} // namespace

BENCHMARK(BM_Series)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesAndPng)->Arg(2079999)->Arg(2080050)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearFromArchive)
    ->ArgName("postgresql")
    ->Arg(int(Backend::Sqlite))
    ->Arg(int(Backend::Postgresql))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearChartFromArchive)
    ->ArgName("postgresql")
    ->Arg(int(Backend::Sqlite))
    ->Arg(int(Backend::Postgresql))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_YearPlotCommand)
    ->ArgName("postgresql")
    ->Arg(int(Backend::Sqlite))
    ->Arg(int(Backend::Postgresql))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ZoomRedraw)->ArgName("et0")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(96);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The PostgreSQL server stops while Qt is still whole.
    Archives::get().stop();
    return 0;
}
