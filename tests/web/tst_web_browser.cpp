// SPDX-License-Identifier: GPL-3.0-or-later
// The stations' pages in a real browser: telelog-cli serve over an archive of three stations, headless
// Chromium driven over WebDriver, at a desk's width and at a phone's. Every check reads the page itself:
// the rows it lists, the points its charts hold and draw, the period they span, the console it leaves.

#include "archive/archivefixture.h"
#include "cliprocess.h"
#include "simmemory.h"
#include "webdriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTest>

#include <signal.h>

namespace {

struct TestStation
{
    QString serial;
    QByteArray location;
    QByteArray latitude;
    QByteArray longitude;
    QStringList simOptions;
    bool missingDays = false; // a day and a half of its records missing in the middle
    bool recent = false;
};

// Hourly records over five months, an evaporation model over a week with a gap, and a station collected
// today without coordinates. The first is the one whose charts are opened.
const QString kCharted = QStringLiteral("02080157");

// Records every half hour up to the last half hour of the PC's clock, as a station collected this morning
// holds them (the simulated logger's memory holds no year from 2020 on).
std::vector<DecodedRecord> lastHours(int hours)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime last(now.date(), QTime(now.time().hour(), now.time().minute() < 30 ? 0 : 30), Qt::UTC);
    std::vector<DecodedRecord> out;
    for (int i = 2 * hours; i >= 0; --i) {
        Reading r;
        r.temp = 14 + (i % 12) * 0.5;
        r.rh = 60 + i % 30;
        out.push_back(recordAt(last.addSecs(-1800LL * i), r));
    }
    return out;
}

// Seconds of the logger's reading taken as UTC, as the page keeps them.
qint64 pageSeconds(const QDateTime &reading)
{
    return QDateTime(reading.date(), reading.time(), Qt::UTC).toSecsSinceEpoch();
}

// The midnight that ends the day of a reading: a record at 00:00 closes the day before it.
QDateTime endOfDay(const QDateTime &reading)
{
    if (reading.time() == QTime(0, 0))
        return QDateTime(reading.date(), QTime(0, 0), Qt::UTC);
    return QDateTime(reading.date().addDays(1), QTime(0, 0), Qt::UTC);
}

// What a chart panel holds and shows: its values, the period of its time axis, and how many pixels of the
// plotting area carry its series' colour (points drawn, not only a canvas laid out).
const char *kChartsScript = R"JS(
const charts = {};
for (const [key, u] of globalThis.telelogCharts || []) {
  const xs = u.data[0], ys = u.data[1];
  let values = 0, positive = 0, first = null, last = null, breaks = 0;
  for (let i = 0; i < xs.length; ++i) {
    if (ys[i] === null || ys[i] === undefined) {
      ++breaks;
      continue;
    }
    ++values;
    if (ys[i] > 0) ++positive;
    if (first === null) first = xs[i];
    last = xs[i];
  }
  const colour = u.series[1].stroke(u, 1);
  const rgb = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
  const canvas = u.root.querySelector('canvas');
  const b = u.bbox;
  const pixels = canvas.getContext('2d').getImageData(b.left, b.top, b.width, b.height).data;
  let inked = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    const d = Math.abs(pixels[i] - rgb[0]) + Math.abs(pixels[i + 1] - rgb[1]) + Math.abs(pixels[i + 2] - rgb[2]);
    if (pixels[i + 3] > 200 && d < 60) ++inked;
  }
  const legend = u.root.querySelectorAll('.u-legend .u-value');
  charts[key] = { values, positive, breaks, first, last, min: u.scales.x.min, max: u.scales.x.max, inked,
                  canvasWidth: canvas.getBoundingClientRect().width,
                  legendTime: legend[0].textContent, legendValue: legend[1].textContent };
}
return { state: document.documentElement.dataset.estado || '', path: location.pathname, charts,
         days: document.querySelectorAll('#diario tbody tr').length,
         firstDay: document.querySelector('#diario tbody th')?.textContent || '',
         daily: document.getElementById('descarga-diario').href,
         records: document.getElementById('descarga-registros').href };
)JS";

const char *kRowsScript = R"JS(
return { rows: [...document.querySelectorAll('#estaciones tbody tr')].map((r) => ({
           serial: r.dataset.serial, old: r.classList.contains('antiguo'), text: r.innerText,
           links: [...r.querySelectorAll('a')].map((a) => a.getAttribute('href')) })),
         positions: document.querySelectorAll('#posiciones-dibujo circle').length,
         positionsShown: !document.getElementById('posiciones').hidden,
         status: document.getElementById('estado').textContent };
)JS";

const char *kOverflowScript = R"JS(
return { scroll: document.documentElement.scrollWidth, inner: window.innerWidth };
)JS";

} // namespace

class TestWebBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void browse_data();
    void browse();

private:
    QJsonObject run(WebDriver &driver, const char *script);
    QJsonObject chartsWhen(WebDriver &driver, const std::function<bool(const QJsonObject &)> &done);
    void checkConsole(WebDriver &driver);
    void checkNoOverflow(WebDriver &driver);
    void checkStationsPage(WebDriver &driver);
    void checkWeek(WebDriver &driver, const QJsonObject &page);
    void checkCursorAndZoom(WebDriver &driver, const QJsonObject &page);
    void checkYear(WebDriver &driver, const QJsonObject &week);
    void checkDownloads(const QJsonObject &page, qint64 expectedRecords, int expectedDays);
    void checkEvaporation(WebDriver &driver);
    void checkResize(WebDriver &driver);

    std::vector<TestStation> m_stations;
    std::vector<DecodedRecord> m_chartedRecords;
    StationInfo m_charted;
    CliProcess m_cli;
    QUrl m_base;
    QNetworkAccessManager m_network;
};

void TestWebBrowser::initTestCase()
{
    if (WebDriver::chromiumPath().isEmpty() || WebDriver::chromedriverPath().isEmpty())
        QSKIP("chromium and chromedriver (Debian's chromium, chromium-driver) are not installed");

    const QStringList hourly{QStringLiteral("--interval"), QStringLiteral("60"), QStringLiteral("--records"),
                             QStringLiteral("4000")};
    const QStringList evaporation{QStringLiteral("--records"), QStringLiteral("2000"),
                                  QStringLiteral("--evaporation")};
    m_stations = {
        {kCharted, "Estacion Norte", "34 36 12 S", "58 22 O", hourly},
        {QStringLiteral("02080050"), "Bruselas", "-31,42", "64.18 W", evaporation, true},
        {QStringLiteral("02090011"), "Campo Sur", "", "", {}, false, true},
    };
    {
        std::unique_ptr<Archive> archive = openArchive(m_cli.archivePath());
        QVERIFY(archive);
        for (const TestStation &s : m_stations) {
            std::vector<DecodedRecord> records =
                s.recent ? lastHours(24)
                         : simRecords(s.simOptions + QStringList{QStringLiteral("--serial"), s.serial},
                                      s.serial.toFloat());
            QVERIFY2(!records.empty(), qPrintable(s.serial));
            if (s.missingDays) {
                QVERIFY(records.size() > 1200);
                records.erase(records.begin() + 800, records.begin() + 1200);
            }
            ArchivedDownload download = downloadOf(s.serial, s.location);
            download.latitude = s.latitude;
            download.longitude = s.longitude;
            QVERIFY(archive->merge(download, records));
            if (s.serial == kCharted)
                m_chartedRecords = records;
        }
        const ArchiveResult<std::vector<StationInfo>> stations = archive->stations();
        QVERIFY(stations);
        for (const StationInfo &info : *stations) {
            if (info.serial == kCharted)
                m_charted = info;
        }
        QCOMPARE(m_charted.serial, kCharted);
    }

    const quint16 port = freeLoopbackPort();
    QVERIFY(port);
    m_base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QVERIFY(m_cli.start(
        {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return httpGet(m_network, m_base.resolved(QUrl("/api/stations")), 1000).status == 200; },
            15000),
        m_cli.err().constData());
}

void TestWebBrowser::cleanupTestCase()
{
    if (m_base.isEmpty())
        return;
    // The service stops cleanly after the browsers' traffic (under a sanitizer: without a report).
    m_cli.signal(SIGTERM);
    QVERIFY(m_cli.finish(10000));
    QVERIFY2(m_cli.exitStatus() == 0, m_cli.err().right(4000).constData());
}

void TestWebBrowser::browse_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("phone");
    QTest::newRow("escritorio") << QSize(1280, 900) << false;
    QTest::newRow("telefono") << QSize(390, 844) << true;
}

void TestWebBrowser::browse()
{
    QFETCH(QSize, window);
    QFETCH(bool, phone);
    WebDriver driver;
    QString error;
    QVERIFY2(driver.start(window, phone, &error), qPrintable(error));
    QVERIFY2(driver.navigate(m_base.resolved(QUrl("/"))), qPrintable(driver.lastError()));
    QCOMPARE(run(driver, kOverflowScript).value(QStringLiteral("inner")).toInt(), window.width());
    checkStationsPage(driver);
    if (QTest::currentTestFailed())
        return;
    checkNoOverflow(driver);

    const std::optional<QString> link =
        driver.findElement(QStringLiteral("#estaciones tr[data-serial=\"%1\"] .serie a").arg(kCharted));
    QVERIFY2(link, qPrintable(driver.lastError()));
    QVERIFY2(driver.click(*link), qPrintable(driver.lastError()));
    const QJsonObject week = chartsWhen(driver, [](const QJsonObject &p) {
        return p.value(QStringLiteral("state")).toString() == QLatin1String("listo");
    });
    QCOMPARE(week.value(QStringLiteral("path")).toString(), QStringLiteral("/estacion/") + kCharted);
    checkWeek(driver, week);
    if (QTest::currentTestFailed())
        return;
    checkNoOverflow(driver);
    checkCursorAndZoom(driver, week);
    if (QTest::currentTestFailed())
        return;
    checkYear(driver, week);
    if (QTest::currentTestFailed())
        return;
    checkEvaporation(driver);
    if (QTest::currentTestFailed())
        return;
    checkNoOverflow(driver);
    if (!phone)
        checkResize(driver);
    checkConsole(driver);
}

QJsonObject TestWebBrowser::run(WebDriver &driver, const char *script)
{
    const std::optional<QJsonValue> v = driver.execute(QString::fromUtf8(script));
    if (!v) {
        qWarning("%s", qPrintable(driver.lastError()));
        return {};
    }
    return v->isObject() ? v->toObject() : QJsonObject{{QStringLiteral("value"), *v}};
}

// The charts once `done` holds of them, or as they were when 15 s had passed.
QJsonObject TestWebBrowser::chartsWhen(WebDriver &driver,
                                       const std::function<bool(const QJsonObject &)> &done)
{
    QJsonObject page;
    if (!QTest::qWaitFor(
            [&] {
                page = run(driver, kChartsScript);
                return done(page);
            },
            15000))
        qWarning("the page did not come to the awaited state within 15 s");
    return page;
}

void TestWebBrowser::checkConsole(WebDriver &driver)
{
    const std::optional<QJsonArray> log = driver.browserLog();
    QVERIFY2(log, qPrintable(driver.lastError()));
    QStringList errors;
    for (const QJsonValue &entry : *log) {
        if (entry[QStringLiteral("level")].toString() == QLatin1String("SEVERE"))
            errors << entry[QStringLiteral("message")].toString();
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

void TestWebBrowser::checkNoOverflow(WebDriver &driver)
{
    const QJsonObject o = run(driver, kOverflowScript);
    QVERIFY(o.value(QStringLiteral("inner")).toInt() > 0);
    QVERIFY2(o.value(QStringLiteral("scroll")).toInt() <= o.value(QStringLiteral("inner")).toInt(),
             QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
}

void TestWebBrowser::checkStationsPage(WebDriver &driver)
{
    QJsonObject page;
    QVERIFY(QTest::qWaitFor(
        [&] {
            page = run(driver, kRowsScript);
            return page.value(QStringLiteral("rows")).toArray().size() >= int(m_stations.size());
        },
        15000));
    const QJsonArray rows = page.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), qsizetype(m_stations.size()));
    QSet<QString> listed;
    for (const QJsonValue &row : rows) {
        const QString serial = row[QStringLiteral("serial")].toString();
        listed.insert(serial);
        const auto s = std::find_if(m_stations.begin(), m_stations.end(),
                                    [&](const TestStation &t) { return t.serial == serial; });
        QVERIFY2(s != m_stations.end(), qPrintable(serial));
        const QString text = row[QStringLiteral("text")].toString();
        QVERIFY2(text.contains(serial) && text.contains(QString::fromLatin1(s->location)), qPrintable(text));
        // Old data is told in words, not by its colour only.
        QCOMPARE(row[QStringLiteral("old")].toBool(), !s->recent);
        QCOMPARE(text.contains(QStringLiteral("datos antiguos")), !s->recent);
        for (const QJsonValue &href : row[QStringLiteral("links")].toArray())
            QCOMPARE(href.toString(), QStringLiteral("/estacion/") + serial);
    }
    QCOMPARE(listed.size(), qsizetype(m_stations.size()));
    QVERIFY(page.value(QStringLiteral("positionsShown")).toBool());
    QCOMPARE(page.value(QStringLiteral("positions")).toInt(), 2);
}

void TestWebBrowser::checkWeek(WebDriver &driver, const QJsonObject &page)
{
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("listo"));
    const qint64 to = pageSeconds(endOfDay(m_charted.last));
    const qint64 from = to - 7 * 86400;
    const QJsonObject charts = page.value(QStringLiteral("charts")).toObject();
    const QStringList expected{QStringLiteral("temp_c"),          QStringLiteral("rh_pct"),
                               QStringLiteral("wind_kmh"),        QStringLiteral("wind_dir_deg"),
                               QStringLiteral("radiation_kw_m2"), QStringLiteral("pressure_kpa"),
                               QStringLiteral("rain_mm")};
    QStringList keys = charts.keys();
    keys.sort();
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(keys, sorted);
    const int width = run(driver, kOverflowScript).value(QStringLiteral("inner")).toInt();
    for (const QString &key : expected) {
        const QJsonObject c = charts.value(key).toObject();
        QVERIFY2(c.value(QStringLiteral("values")).toInt() > 0, qPrintable(key));
        QCOMPARE(c.value(QStringLiteral("breaks")).toInt(), 0);
        QCOMPARE(qint64(c.value(QStringLiteral("min")).toDouble()), from);
        QCOMPARE(qint64(c.value(QStringLiteral("max")).toDouble()), to);
        QVERIFY2(c.value(QStringLiteral("first")).toDouble() >= from, qPrintable(key));
        QVERIFY2(c.value(QStringLiteral("last")).toDouble() <= to, qPrintable(key));
        QCOMPARE(qint64(c.value(QStringLiteral("last")).toDouble()), pageSeconds(m_charted.last));
        if (c.value(QStringLiteral("positive")).toInt() > 0)
            QVERIFY2(c.value(QStringLiteral("inked")).toInt() > 20, qPrintable(key));
        QVERIFY2(c.value(QStringLiteral("canvasWidth")).toDouble() <= width, qPrintable(key));
    }
    // A reading of every quantity but rain is above zero, so that every line is drawn.
    for (const QString &key : expected.mid(0, 6))
        QVERIFY2(charts.value(key).toObject().value(QStringLiteral("inked")).toInt() > 20, qPrintable(key));
    QCOMPARE(page.value(QStringLiteral("days")).toInt(), 7);
    QCOMPARE(page.value(QStringLiteral("firstDay")).toString(),
             QDateTime::fromSecsSinceEpoch(from, Qt::UTC).toString(QStringLiteral("dd/MM/yyyy")));
    qint64 inWeek = 0;
    for (const DecodedRecord &r : m_chartedRecords) {
        const qint64 t = pageSeconds(r.moment());
        inWeek += t > from && t <= to;
    }
    checkDownloads(page, inWeek, 7);
}

void TestWebBrowser::checkDownloads(const QJsonObject &page, qint64 expectedRecords, int expectedDays)
{
    const HttpAnswer daily = httpGet(m_network, QUrl(page.value(QStringLiteral("daily")).toString()));
    QCOMPARE(daily.status, 200);
    QVERIFY2(daily.contentType.contains("csv"), daily.contentType.constData());
    QCOMPARE(daily.body.trimmed().count('\n') + 1, 1 + expectedDays);
    const HttpAnswer records = httpGet(m_network, QUrl(page.value(QStringLiteral("records")).toString()));
    QCOMPARE(records.status, 200);
    QVERIFY2(records.contentType.contains("csv"), records.contentType.constData());
    QCOMPARE(records.body.trimmed().count('\n') + 1, 1 + expectedRecords);
}

// The cursor over one panel reads out every panel at the same time; a drag over one zooms them all, and a
// double click brings the whole period back.
void TestWebBrowser::checkCursorAndZoom(WebDriver &driver, const QJsonObject &page)
{
    const std::optional<QString> over =
        driver.findElement(QStringLiteral("[data-magnitud=\"temp_c\"] .u-over"));
    QVERIFY2(over, qPrintable(driver.lastError()));
    const QJsonObject size = run(driver, R"JS(
        const r = document.querySelector('[data-magnitud="temp_c"] .u-over').getBoundingClientRect();
        return { width: r.width, height: r.height };)JS");
    const int w = size.value(QStringLiteral("width")).toInt();
    QVERIFY(w > 100);
    const QJsonObject origin = WebDriver::elementRef(*over);
    const auto move = [&](int x) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerMove")},
                           {QStringLiteral("origin"), origin},
                           {QStringLiteral("x"), x},
                           {QStringLiteral("y"), 0},
                           {QStringLiteral("duration"), 50}};
    };
    const QJsonObject down{{QStringLiteral("type"), QStringLiteral("pointerDown")},
                           {QStringLiteral("button"), 0}};
    const QJsonObject up{{QStringLiteral("type"), QStringLiteral("pointerUp")},
                         {QStringLiteral("button"), 0}};
    const auto mouse = [](const QJsonArray &steps) {
        return QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("pointer")},
                                      {QStringLiteral("id"), QStringLiteral("raton")},
                                      {QStringLiteral("parameters"),
                                       QJsonObject{{QStringLiteral("pointerType"), QStringLiteral("mouse")}}},
                                      {QStringLiteral("actions"), steps}}};
    };

    // The last record's day is the right seventh of the week: the cursor there reads records on every panel.
    QVERIFY2(driver.perform(mouse({move(w * 2 / 5)})), qPrintable(driver.lastError()));
    QJsonObject hovered = chartsWhen(driver, [](const QJsonObject &p) {
        return p.value(QStringLiteral("charts"))[QStringLiteral("rh_pct")][QStringLiteral("legendTime")]
                   .toString() != QLatin1String("—");
    });
    const QJsonObject charts = hovered.value(QStringLiteral("charts")).toObject();
    const QString time = charts.value(QStringLiteral("temp_c"))[QStringLiteral("legendTime")].toString();
    QVERIFY2(time.contains(QLatin1Char('/')), qPrintable(time));
    for (const QString &key : charts.keys()) {
        QCOMPARE(charts.value(key)[QStringLiteral("legendTime")].toString(), time);
        QVERIFY2(charts.value(key)[QStringLiteral("legendValue")].toString() != QLatin1String("—"),
                 qPrintable(key));
    }

    QVERIFY2(driver.perform(mouse({move(-w / 4), down, move(w / 4), up})), qPrintable(driver.lastError()));
    const double from =
        page.value(QStringLiteral("charts"))[QStringLiteral("temp_c")][QStringLiteral("min")].toDouble();
    const double to =
        page.value(QStringLiteral("charts"))[QStringLiteral("temp_c")][QStringLiteral("max")].toDouble();
    const QJsonObject zoomed = chartsWhen(driver, [&](const QJsonObject &p) {
        return p.value(QStringLiteral("charts"))[QStringLiteral("rain_mm")][QStringLiteral("max")]
                   .toDouble() < to;
    });
    const QJsonObject zoomedCharts = zoomed.value(QStringLiteral("charts")).toObject();
    const double zoomMin = zoomedCharts.value(QStringLiteral("temp_c"))[QStringLiteral("min")].toDouble();
    const double zoomMax = zoomedCharts.value(QStringLiteral("temp_c"))[QStringLiteral("max")].toDouble();
    QVERIFY2(zoomMin > from && zoomMax < to && zoomMax - zoomMin < (to - from) * 0.7,
             QJsonDocument(zoomedCharts.value(QStringLiteral("temp_c")).toObject()).toJson().constData());
    for (const QString &key : zoomedCharts.keys()) {
        QCOMPARE(zoomedCharts.value(key)[QStringLiteral("min")].toDouble(), zoomMin);
        QCOMPARE(zoomedCharts.value(key)[QStringLiteral("max")].toDouble(), zoomMax);
    }

    QVERIFY2(driver.perform(mouse({move(0), down, up, down, up})), qPrintable(driver.lastError()));
    const QJsonObject whole = chartsWhen(driver, [&](const QJsonObject &p) {
        const QJsonObject c = p.value(QStringLiteral("charts")).toObject();
        return std::all_of(c.begin(), c.end(), [&](const QJsonValue &v) {
            return v[QStringLiteral("min")].toDouble() == from && v[QStringLiteral("max")].toDouble() == to;
        });
    });
    for (const QJsonValue &c : whole.value(QStringLiteral("charts")).toObject()) {
        QCOMPARE(c[QStringLiteral("min")].toDouble(), from);
        QCOMPARE(c[QStringLiteral("max")].toDouble(), to);
    }
}

void TestWebBrowser::checkYear(WebDriver &driver, const QJsonObject &week)
{
    const std::optional<QString> button = driver.findElement(QStringLiteral("[data-periodo=\"anio\"]"));
    QVERIFY2(button, qPrintable(driver.lastError()));
    QCOMPARE(run(driver, "return document.querySelector('[data-periodo=\"anio\"]').textContent;")
                 .value(QStringLiteral("value"))
                 .toString(),
             QStringLiteral("año"));
    QVERIFY2(driver.click(*button), qPrintable(driver.lastError()));
    const QDateTime end = endOfDay(m_charted.last);
    const qint64 to = pageSeconds(end);
    const qint64 from = pageSeconds(end.addYears(-1));
    const QJsonObject year = chartsWhen(driver, [&](const QJsonObject &p) {
        return p.value(QStringLiteral("state")).toString() == QLatin1String("listo") &&
               qint64(p.value(QStringLiteral("charts"))[QStringLiteral("temp_c")][QStringLiteral("min")]
                          .toDouble()) == from;
    });
    QCOMPARE(year.value(QStringLiteral("state")).toString(), QStringLiteral("listo"));
    const QJsonObject charts = year.value(QStringLiteral("charts")).toObject();
    QCOMPARE(charts.size(), week.value(QStringLiteral("charts")).toObject().size());
    const double weekFrom =
        week.value(QStringLiteral("charts"))[QStringLiteral("temp_c")][QStringLiteral("min")].toDouble();
    for (const QString &key : charts.keys()) {
        const QJsonObject c = charts.value(key).toObject();
        QCOMPARE(qint64(c.value(QStringLiteral("min")).toDouble()), from);
        QCOMPARE(qint64(c.value(QStringLiteral("max")).toDouble()), to);
        QVERIFY2(c.value(QStringLiteral("values")).toInt() > 0, qPrintable(key));
        // Five months without a gap, reduced to two rows per bucket, are one unbroken line.
        QCOMPARE(c.value(QStringLiteral("breaks")).toInt(), 0);
        // The year holds the archive's first record, months before the week began.
        QCOMPARE(qint64(c.value(QStringLiteral("first")).toDouble()), pageSeconds(m_charted.first));
        QVERIFY(c.value(QStringLiteral("first")).toDouble() < weekFrom - 30 * 86400);
        if (key != QLatin1String("rain_mm"))
            QVERIFY2(c.value(QStringLiteral("inked")).toInt() > 20, qPrintable(key));
    }
    QSet<QDate> days;
    for (const DecodedRecord &r : m_chartedRecords)
        days.insert(r.moment().addSecs(-1).date());
    QCOMPARE(year.value(QStringLiteral("days")).toInt(), days.size());
    checkDownloads(year, qint64(m_chartedRecords.size()), int(days.size()));
}

// An evaporation model has its panel and its daily column; the others have neither.
void TestWebBrowser::checkEvaporation(WebDriver &driver)
{
    const QString serial = QStringLiteral("02080050");
    QVERIFY2(driver.navigate(m_base.resolved(QUrl(QStringLiteral("/estacion/") + serial))),
             qPrintable(driver.lastError()));
    const QJsonObject page = chartsWhen(driver, [&](const QJsonObject &p) {
        return p.value(QStringLiteral("path")).toString().endsWith(serial) &&
               p.value(QStringLiteral("state")).toString() == QLatin1String("listo");
    });
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("listo"));
    const QJsonObject evaporation =
        page.value(QStringLiteral("charts")).toObject().value(QStringLiteral("evaporation_mm")).toObject();
    QVERIFY(evaporation.value(QStringLiteral("values")).toInt() > 0);
    QVERIFY(evaporation.value(QStringLiteral("positive")).toInt() > 0);
    QVERIFY(evaporation.value(QStringLiteral("inked")).toInt() > 20);
    QCOMPARE(page.value(QStringLiteral("charts")).toObject().size(), 8);
    // The missing day and a half breaks every line once, and nowhere else.
    for (const QJsonValue &c : page.value(QStringLiteral("charts")).toObject())
        QCOMPARE(c[QStringLiteral("breaks")].toInt(), 1);
    const QString headings = run(driver, "return document.querySelector('#diario thead').textContent;")
                                 .value(QStringLiteral("value"))
                                 .toString();
    QVERIFY2(headings.contains(QStringLiteral("Evaporación [mm]")), qPrintable(headings));
}

// A narrower window narrows every panel to it.
void TestWebBrowser::checkResize(WebDriver &driver)
{
    const double before =
        run(driver, kChartsScript)
            .value(QStringLiteral("charts"))[QStringLiteral("temp_c")][QStringLiteral("canvasWidth")]
            .toDouble();
    QVERIFY2(driver.setWindowSize(QSize(720, 900)), qPrintable(driver.lastError()));
    const QJsonObject page = chartsWhen(driver, [&](const QJsonObject &p) {
        const QJsonObject c = p.value(QStringLiteral("charts")).toObject();
        return std::all_of(c.begin(), c.end(), [&](const QJsonValue &v) {
            return v[QStringLiteral("canvasWidth")].toDouble() < 720;
        });
    });
    for (const QJsonValue &c : page.value(QStringLiteral("charts")).toObject()) {
        QVERIFY(c[QStringLiteral("canvasWidth")].toDouble() < 720);
        QVERIFY(c[QStringLiteral("canvasWidth")].toDouble() < before);
    }
    checkNoOverflow(driver);
}

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "tst_web_browser.moc"
