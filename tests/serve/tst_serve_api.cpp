// SPDX-License-Identifier: GPL-3.0-or-later
// telelog-cli serve as a browser and a script use it, over a test archive on SQLite and on a real PostgreSQL
// server: every endpoint answered with what the archive's own reads give, every bad parameter named, unknown
// stations and paths 404, the reduction that keeps a lone peak, the cache validators and the headers.

#include "archive/archivefixture.h"
#include "data/archivetext.h"
#include "servetest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <map>

#ifndef TELELOG_SOURCE_DIR
#error "TELELOG_SOURCE_DIR must name the source folder"
#endif

namespace {

// Several data tables below write 02080057 out in their paths and file names instead of using this
// constant, so a new serial here has to be carried into them by hand.
const QString kSerial = QStringLiteral("02080057"); // a model with evaporation
// pages() asks for this station as 0208005a and expects its page, so the letter in it also checks
// that the case of a serial does not matter.
const QString kOther = QStringLiteral("0208005A");  // a serial with a hexadecimal digit
// From here to kLast are nine days less ten minutes, 1295 steps of ten minutes and so 1296
// records. The sizes, dates and file names the tests expect follow from these two bounds.
const QDateTime kFirst = plain(2016, 9, 1, 0, 10);
const QDateTime kLast = plain(2016, 9, 10, 0, 0);
// The peak and the dry moment must fall on the ten-minute grid that starts at kFirst, for
// stationRecords() finds them with an equality test and a time such as 13:25 would never be met.
const QDateTime kPeak = plain(2016, 9, 5, 13, 20);
const QDateTime kDry = plain(2016, 9, 7, 8, 0);

// The order matters as much as the names: recordsOfTheLastWeek() joins them into one text and
// compares it with the first object of the answer.
const QList<QByteArray> kTidyKeys = {"time",         "temp_c",   "rh_pct",
                                     "wind_dir_deg", "wind_kmh", "radiation_kw_m2",
                                     "pressure_kpa", "rain_mm",  "evaporation_mm"};

// Makes the 1296 records that initTestCase() merges for kSerial in every backend it has. The
// temperature goes from 18 at 00:00 and 12:00 up to 23.5 at 11:00 and 23:00, so the altered
// records stand out and every expected figure can be worked out by hand.
std::vector<DecodedRecord> stationRecords()
{
    std::vector<DecodedRecord> records;
    // Both ends are included: the record at kLast is the one that stations() expects under
    // last_values.
    for (QDateTime t = kFirst; t <= kLast; t = t.addSecs(600)) {
        Reading r;
        r.temp = 18 + (t.time().hour() % 12) * 0.5;
        r.evaporation = 0.05;
        if (t == kPeak)
            r.temp = 45; // a lone peak among records of 18 to 23.5
        if (t == kDry)
            r.rh = 5;
        // This rain and the 0.2 ten minutes later fall on the same day, so a reduction by days has
        // to add them up. The total of 2.6 is what reductionKeepsALonePeak() looks for.
        if (t == plain(2016, 9, 6, 12, 0))
            r.rain = 2.4;
        if (t == plain(2016, 9, 6, 12, 10))
            r.rain = 0.2;
        records.push_back(recordAt(t, r));
    }
    return records;
}

// A body that does not parse, or is not an array, gives an empty array, so a wrong answer shows up
// in the caller's check of the size or of a value.
QJsonArray jsonArray(const HttpAnswer &a)
{
    return QJsonDocument::fromJson(a.body).array();
}

// A body that is not a JSON object gives an empty object, whose members read as empty strings; the
// callers' checks of "error" and "parameter" then fail as they should.
QJsonObject jsonObject(const HttpAnswer &a)
{
    return QJsonDocument::fromJson(a.body).object();
}

// Reads a page from the source tree, to be compared with what the service sends. An unreadable
// file gives "(missing)" and not an empty array, so that it cannot pass as equal to an empty
// answer.
QByteArray sourceFile(const QString &name)
{
    QFile f(QStringLiteral(TELELOG_SOURCE_DIR "/src/cli/web/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

// initTestCase() fills one archive for each backend at hand and starts a service over it, and the
// tests then share those services. Most tests ask over HTTP and compare the answer with fixed
// figures, or with what the archive gives when the test opens it directly. Qt Test runs the slots
// in the order of their declaration, and each _data slot gives the rows of the test it is named
// after.
class TestServeApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void stations_data() { ArchiveBackends::rows(); }
    void stations();
    void recordsOfTheLastWeek_data() { ArchiveBackends::rows(); }
    void recordsOfTheLastWeek();
    void recordsOfAPeriod_data();
    void recordsOfAPeriod();
    void reductionKeepsALonePeak_data() { ArchiveBackends::rows(); }
    void reductionKeepsALonePeak();
    void summaries_data();
    void summaries();
    void downloads_data();
    void downloads();
    void badRequests_data();
    void badRequests();
    void notFound_data();
    void notFound();
    void pages_data();
    void pages();
    // Keep this after the tests that rely on the archive as initTestCase() left it: validators()
    // merges newer records. Run earlier, it would change the count and last time in stations(),
    // the week in recordsOfTheLastWeek() and the open-ended periods.
    void validators_data() { ArchiveBackends::rows(); }
    void validators();
    void headOnlyAndOtherMethods_data() { ArchiveBackends::rows(); }
    void headOnlyAndOtherMethods();
    void logLines();

private:
    // The service over the archive of the row's backend; null (after QSKIP) when the backend is missing.
    ServeProcess *serve(const QString &backend);

    // Declared before m_serve and so destroyed after it: members go in reverse order, which ends
    // the services before the backends they read from.
    ArchiveBackends m_backends;
    // The archive's URL for each backend that started, so that a test can open the same archive
    // beside the service. A missing backend has no entry here or in m_serve.
    std::map<QString, QString> m_urls;
    // Held by pointer because a ServeProcess contains a QProcess, which can be neither copied nor
    // moved. The map owns them; serve() lends a plain pointer that holds until cleanupTestCase().
    std::map<QString, std::unique_ptr<ServeProcess>> m_serve;
    // What was merged for kSerial at the start. validators() adds a record to the archives but not
    // to this list, and so expects its size plus one.
    std::vector<DecodedRecord> m_records;
};

// Fills each archive first and starts its service after that. A failure in here stops the whole
// run, while a backend that is merely missing is passed over.
void TestServeApi::initTestCase()
{
    QVERIFY(m_backends.start());
    m_records = stationRecords();
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        // An empty URL means that this backend cannot be used here. It gets no entry in the maps,
        // and SERVE later turns that into a skip with the reason from pgSkip().
        const QString url = m_backends.freshUrl(backend);
        if (url.isEmpty())
            continue;
        {
            // The block closes the test's own handle on the archive before the service opens it.
            std::unique_ptr<Archive> a = openArchive(url);
            QVERIFY(a);
            QVERIFY(a->merge(downloadOf(kSerial), m_records));
            ArchivedDownload other = downloadOf(kOther, "Estacion Sur");
            // A blank latitude must come out as null in the list of stations, not as 0, which
            // would be a place on the equator.
            other.latitude = "";
            QVERIFY(
                a->merge(other, {recordAt(plain(2016, 9, 1, 12, 0)), recordAt(plain(2016, 9, 1, 12, 10))}));
            // Only kSerial gets a collection run, so the other station shows what the list says of
            // one that was never collected: null.
            CollectionRun run;
            run.station = QStringLiteral("Norte");
            run.serial = kSerial;
            run.port = QStringLiteral("/dev/ttyUSB0");
            run.started = QDateTime(QDate(2016, 9, 10), QTime(6, 0), Qt::OffsetFromUTC, -3 * 3600);
            run.ended = run.started.addSecs(40);
            // A figure of the run's own, unrelated to the 1296 records merged above. stations()
            // expects it back as it was written.
            run.recordsNew = 144;
            QVERIFY(a->recordCollection(run));
        }
        auto serve = std::make_unique<ServeProcess>();
        // On failure the service's log becomes the message of the test, since its standard error
        // goes to a file and would not be seen otherwise.
        QVERIFY2(serve->start(url), serve->log().constData());
        m_urls[backend] = url;
        m_serve[backend] = std::move(serve);
    }
}

// Clearing the map destroys each ServeProcess, whose destructor stops the program and waits for
// it. That comes first, so that no service loses its database while it still runs.
void TestServeApi::cleanupTestCase()
{
    m_serve.clear();
    m_backends.stop();
}

// Only looks the service up; the skip is left to SERVE. It uses find() because operator[] would
// add an empty entry for a backend that is missing.
ServeProcess *TestServeApi::serve(const QString &backend)
{
    const auto it = m_serve.find(backend);
    return it == m_serve.end() ? nullptr : it->second.get();
}

// Fetches the row's backend and its service, or skips the row. It has to be a macro: QSKIP returns
// from the function it stands in, so inside a helper it would leave only the helper and the test
// would go on with a null pointer. It also declares backend, which the tests use later to look up
// m_urls.
#define SERVE(backend, s)                                                                                    \
    QFETCH(QString, backend);                                                                                \
    ServeProcess *s = serve(backend);                                                                        \
    if (!s)                                                                                                  \
        QSKIP(qPrintable(m_backends.pgSkip()));

void TestServeApi::stations()
{
    SERVE(backend, s);
    const HttpAnswer a = httpGet(s->port(), "/api/stations");
    QCOMPARE(a.status, 200);
    QCOMPARE(a.header("content-type"), QByteArray("application/json"));
    const QJsonArray list = jsonArray(a);
    // The checks below go by position: 02080057 must come first and 0208005A second, which is also
    // the order of the serials as text.
    QCOMPARE(list.size(), 2);
    const QJsonObject norte = list[0].toObject();
    QCOMPARE(norte[QStringLiteral("serial")].toString(), kSerial);
    QCOMPARE(norte[QStringLiteral("location")].toString(), QStringLiteral("Estacion Norte"));
    QCOMPARE(norte[QStringLiteral("user")].toString(), QStringLiteral("Servicio Meteorologico"));
    // The archive was given degrees, minutes and seconds, and the service must answer in signed
    // decimal degrees, south and west negative: 34° 36' 12" south is about -34.6033.
    QCOMPARE(norte[QStringLiteral("latitude")].toDouble(), -(34 + 36 / 60.0 + 12 / 3600.0));
    QCOMPARE(norte[QStringLiteral("longitude")].toDouble(), -(58 + 22 / 60.0));
    QCOMPARE(norte[QStringLiteral("altitude")].toDouble(), 25.0);
    QCOMPARE(norte[QStringLiteral("interval_min")].toInt(), 10);
    QCOMPARE(norte[QStringLiteral("first")].toString(), QStringLiteral("2016-09-01T00:10:00"));
    QCOMPARE(norte[QStringLiteral("last")].toString(), QStringLiteral("2016-09-10T00:00:00"));
    QCOMPARE(norte[QStringLiteral("records")].toInteger(), qint64(m_records.size()));
    // The record at kLast falls in hour 0, so its temperature is the base of 18 with nothing
    // added.
    const QJsonObject last = norte[QStringLiteral("last_values")].toObject();
    QCOMPARE(last[QStringLiteral("time")].toString(), QStringLiteral("2016-09-10T00:00:00"));
    QCOMPARE(last[QStringLiteral("temp_c")].toDouble(), 18.0);
    QCOMPARE(last[QStringLiteral("evaporation_mm")].toDouble(), 0.05);
    const QJsonObject run = norte[QStringLiteral("last_collection")].toObject();
    QCOMPARE(run[QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(run[QStringLiteral("records_new")].toInt(), 144);

    const QJsonObject sur = list[1].toObject();
    QCOMPARE(sur[QStringLiteral("serial")].toString(), kOther);
    QVERIFY(sur[QStringLiteral("latitude")].isNull());
    QVERIFY(sur[QStringLiteral("last_collection")].isNull());
    // An ordinary model measures no evaporation: null, never 0.
    QVERIFY(sur[QStringLiteral("last_values")].toObject()[QStringLiteral("evaporation_mm")].isNull());
}

void TestServeApi::recordsOfTheLastWeek()
{
    SERVE(backend, s);
    const HttpAnswer a = httpGet(s->port(), "/api/stations/" + kSerial.toLatin1() + "/records");
    QCOMPARE(a.status, 200);
    const QJsonArray rows = jsonArray(a);
    // Seven days of ten-minute records that end at the last one.
    QCOMPARE(rows.size(), 7 * 144);
    // The window is open at its start. Seven days before 2016-09-10 00:00 is 2016-09-03 00:00, and
    // that record is left out; with it there would be 1009 rows and not 1008.
    QCOMPARE(rows.first().toObject()[QStringLiteral("time")].toString(),
             QStringLiteral("2016-09-03T00:10:00"));
    QCOMPARE(rows.last().toObject()[QStringLiteral("time")].toString(),
             QStringLiteral("2016-09-10T00:00:00"));
    // The tidy export's keys, in its order.
    const qsizetype keys = a.body.indexOf('}');
    // The first object is cut before its closing brace, then each value and each comma is removed,
    // which leaves only the keys in their order. So "time":"2016-09-03T00:10:00","temp_c": and so
    // on becomes "time":"temp_c": and is compared with the same text built from kTidyKeys.
    QByteArray expected = "[{";
    for (const QByteArray &key : kTidyKeys)
        expected += '"' + key + "\":";
    QByteArray first = a.body.left(keys);
    // The match runs from the colon after a key to the next comma, so the colons inside the time
    // are swallowed with it and need no case of their own.
    static const QRegularExpression values(QStringLiteral(":[^,]*"));
    QCOMPARE(QString::fromUtf8(first).replace(values, QStringLiteral(":")).remove(u',').toUtf8(),
             QByteArray(expected).replace(",", ""));
}

void TestServeApi::recordsOfAPeriod_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        const QByteArray b = backend.toLatin1();
        // A date as `to` is the whole of that day.
        QTest::newRow(b + " dates") << backend << QByteArray("from=2016-09-04&to=2016-09-04")
                                    << QStringLiteral("2016-09-04T00:00:00")
                                    << QStringLiteral("2016-09-04T23:50:00");
        // The lower bound lies between two records, so the first row is the next one, 10:10. The
        // upper bound falls on a record and includes it, which makes six rows.
        QTest::newRow(b + " times") << backend
                                    << QByteArray("from=2016-09-04T10:05:00&to=2016-09-04T11:00:00")
                                    << QStringLiteral("2016-09-04T10:10:00")
                                    << QStringLiteral("2016-09-04T11:00:00");
        // Without an upper bound the answer runs to the station's last record: seven rows, from
        // 23:00 to 00:00.
        QTest::newRow(b + " from only")
            << backend << QByteArray("from=2016-09-09T23:00:00") << QStringLiteral("2016-09-09T23:00:00")
            << QStringLiteral("2016-09-10T00:00:00");
        QTest::newRow(b + " encoded colons")
            << backend << QByteArray("from=2016-09-09T23%3A30%3A00") << QStringLiteral("2016-09-09T23:30:00")
            << QStringLiteral("2016-09-10T00:00:00");
        // An empty field, as a form sends it, is no bound.
        QTest::newRow(b + " empty fields")
            << backend << QByteArray("from=&to=") << QStringLiteral("2016-09-03T00:10:00")
            << QStringLiteral("2016-09-10T00:00:00");
    }
}

void TestServeApi::recordsOfAPeriod()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, first);
    QFETCH(QString, last);
    SERVE(backend, s);
    const HttpAnswer a = httpGet(s->port(), "/api/stations/" + kSerial.toLatin1() + "/records?" + query);
    QCOMPARE(a.status, 200);
    const QJsonArray rows = jsonArray(a);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.first().toObject()[QStringLiteral("time")].toString(), first);
    QCOMPARE(rows.last().toObject()[QStringLiteral("time")].toString(), last);
    // The row count follows from the two times, as the records have no gaps. A whole day from
    // 00:00 to 23:50 is 85800 seconds, 143 steps and so 144 rows. A hole in the middle would show
    // here even with both ends right.
    const qint64 expected =
        QDateTime::fromString(first, Qt::ISODate).secsTo(QDateTime::fromString(last, Qt::ISODate)) / 600 + 1;
    QCOMPARE(rows.size(), expected);
}

void TestServeApi::reductionKeepsALonePeak()
{
    SERVE(backend, s);
    const HttpAnswer a = httpGet(s->port(), "/api/stations/" + kSerial.toLatin1() +
                                                "/records?from=2016-09-01&to=2016-09-10&points=20");
    QCOMPARE(a.status, 200);
    const QJsonArray rows = jsonArray(a);
    // Ten buckets of a day each, two rows each, but the last: it holds the one record of 2016-09-10 00:00.
    QCOMPARE(rows.size(), 19);
    double maxTemp = -100, minRh = 200, rain = 0;
    QString peakAt;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        if (r[QStringLiteral("temp_c")].toDouble() > maxTemp) {
            maxTemp = r[QStringLiteral("temp_c")].toDouble();
            peakAt = r[QStringLiteral("time")].toString();
        }
        minRh = std::min(minRh, r[QStringLiteral("rh_pct")].toDouble());
        rain += r[QStringLiteral("rain_mm")].toDouble();
    }
    QCOMPARE(maxTemp, 45.0);
    QCOMPARE(minRh, 5.0);
    // Rounded to tenths, since a sum of doubles need not be exactly 2.6. The total is right only
    // if the rain of a bucket is counted once, and not repeated in both of its rows.
    QCOMPARE(qRound(rain * 10), 26);
    // The peak's row lies in the bucket of the peak, 2016-09-05.
    QVERIFY2(peakAt.startsWith(QStringLiteral("2016-09-05")), qPrintable(peakAt));
    // The chart window's reduction, the same archive call, gives the same rows.
    std::unique_ptr<Archive> archive = openArchive(m_urls[backend], Archive::Access::Read);
    QVERIFY(archive);
    // The service takes to=2016-09-10 as the whole day, so the direct call must end at 23:59:59 to
    // ask the same question.
    const ArchiveResult<std::vector<Readings>> direct =
        archive->reducedReadings(kSerial, plain(2016, 9, 1), plain(2016, 9, 10, 23, 59, 59), 20);
    QVERIFY(direct);
    QCOMPARE(a.body, tidyJson(*direct));
}

void TestServeApi::summaries_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        const QByteArray b = backend.toLatin1();
        // Null dates stand for no bound in the direct call, to match a request without a query.
        QTest::newRow(b + " daily, whole history")
            << backend << QByteArray("daily") << QByteArray() << QDate() << QDate();
        QTest::newRow(b + " daily, a period")
            << backend << QByteArray("daily") << QByteArray("from=2016-09-03&to=2016-09-05")
            << QDate(2016, 9, 3) << QDate(2016, 9, 5);
        QTest::newRow(b + " monthly, whole history")
            << backend << QByteArray("monthly") << QByteArray() << QDate() << QDate();
        // A month is handed to the archive as its first day, for the upper bound too. August holds
        // no records, so the period starts before the data does.
        QTest::newRow(b + " monthly, a period")
            << backend << QByteArray("monthly") << QByteArray("from=2016-08&to=2016-09") << QDate(2016, 8, 1)
            << QDate(2016, 9, 1);
    }
}

void TestServeApi::summaries()
{
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, query);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    SERVE(backend, s);
    const HttpAnswer a = httpGet(s->port(), "/api/stations/" + kSerial.toLatin1() + '/' + what +
                                                (query.isEmpty() ? "" : "?" + query));
    QCOMPARE(a.status, 200);
    // Opened for reading only, beside the running service, to get the expected figures from the
    // same data.
    std::unique_ptr<Archive> archive = openArchive(m_urls[backend], Archive::Access::Read);
    QVERIFY(archive);
    // The keys and the figures of archive daily and archive monthly --json.
    if (what == "daily") {
        const ArchiveResult<std::vector<DailySummary>> days = archive->dailySummaries(kSerial, from, to);
        // The list must not be empty, or two empty answers would compare as equal and prove
        // nothing.
        QVERIFY(days && !days->empty());
        QCOMPARE(a.body, dailyJson(*days));
    } else {
        const ArchiveResult<std::vector<MonthlySummary>> months =
            archive->monthlySummaries(kSerial, from, to);
        QVERIFY(months && !months->empty());
        QCOMPARE(a.body, monthlyJson(*months));
    }
}

void TestServeApi::downloads_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("fileName");
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        const QByteArray b = backend.toLatin1();
        // Without a query the name carries the first and last day of the summary. It ends at
        // 2016-09-09, although the last record is stamped 2016-09-10 00:00.
        QTest::newRow(b + " daily") << backend << QByteArray("daily.csv")
                                    << QByteArray("02080057_daily_2016-09-01_2016-09-09.csv");
        QTest::newRow(b + " daily, a period")
            << backend << QByteArray("daily.csv?from=2016-09-02&to=2016-09-04")
            << QByteArray("02080057_daily_2016-09-02_2016-09-04.csv");
        QTest::newRow(b + " monthly")
            << backend << QByteArray("monthly.csv") << QByteArray("02080057_monthly_2016-09_2016-09.csv");
        // The two days asked for give 288 records, the number of lines that downloads() counts
        // beside the header.
        QTest::newRow(b + " records") << backend << QByteArray("records.csv?from=2016-09-04&to=2016-09-05")
                                      << QByteArray("02080057_records_2016-09-04_2016-09-05.csv");
    }
}

void TestServeApi::downloads()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, fileName);
    SERVE(backend, s);
    const HttpAnswer a = httpGet(s->port(), "/api/stations/" + kSerial.toLatin1() + '/' + path);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.header("content-type"), QByteArray("text/csv; charset=utf-8"));
    // The name is expected in quotes and as an attachment, so that a browser saves the answer
    // under it instead of showing it.
    QCOMPARE(a.header("content-disposition"), "attachment; filename=\"" + fileName + '"');
    std::unique_ptr<Archive> archive = openArchive(m_urls[backend], Archive::Access::Read);
    QVERIFY(archive);
    if (path.startsWith("daily")) {
        // The dates are not read from the row: a query on a daily path is taken to be 2016-09-02
        // to 2016-09-04. A new daily row with another period needs these lines changed as well.
        const QDate from = path.contains('?') ? QDate(2016, 9, 2) : QDate();
        const QDate to = path.contains('?') ? QDate(2016, 9, 4) : QDate();
        QCOMPARE(a.body, dailyCsv(*archive->dailySummaries(kSerial, from, to)));
    } else if (path.startsWith("monthly")) {
        QCOMPARE(a.body, monthlyCsv(*archive->monthlySummaries(kSerial, {}, {})));
    } else {
        QByteArray expected = tidyCsvHeader();
        const ArchiveResult<std::vector<Readings>> records =
            archive->readings(kSerial, plain(2016, 9, 4), plain(2016, 9, 5, 23, 59, 59));
        QVERIFY(records);
        for (const Readings &r : *records)
            expected += tidyCsvLine(kSerial, r);
        QCOMPARE(a.body, expected);
        // One header line and two days of 144 records, each with a single line end. This fixes the
        // count apart from the comparison above, which would also hold for a period that came back
        // empty on both sides.
        QCOMPARE(a.body.count('\n'), 1 + 2 * 144);
    }
}

void TestServeApi::badRequests_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("parameter");
    const QByteArray station = "/api/stations/02080057/";
    // The plain literal at the end of a row is stored as a QString by Qt Test, which fits the
    // column "parameter"; the path has to be a QByteArray explicitly.
    QTest::newRow("serial of seven digits") << QByteArray("/api/stations/0208005/records") << "serial";
    QTest::newRow("serial of nine digits") << QByteArray("/api/stations/020800570/daily") << "serial";
    QTest::newRow("serial not hexadecimal") << QByteArray("/api/stations/0208005G/daily") << "serial";
    QTest::newRow("from not a date") << station + "records?from=ayer"
                                     << "from";
    QTest::newRow("from a month 13") << station + "records?from=2016-13-01"
                                     << "from";
    QTest::newRow("from a 31 February") << station + "records?from=2016-02-31"
                                        << "from";
    QTest::newRow("to with a zone") << station + "records?to=2016-09-05T10:00:00Z"
                                    << "to";
    QTest::newRow("to an hour 25") << station + "records?to=2016-09-05T25:00:00"
                                   << "to";
    // When the bounds are the wrong way round the service is expected to blame from, but when the
    // period is too long, as in the next row, it blames to.
    QTest::newRow("from after to") << station + "records?from=2016-09-06&to=2016-09-05"
                                   << "from";
    // 1990 to 2016 is 26 years. The limit applies even though points=500 would keep the answer
    // small.
    QTest::newRow("more than 20 years") << station + "records?from=1990-01-01&to=2016-09-05&points=500"
                                        << "to";
    QTest::newRow("points below 10") << station + "records?points=9"
                                     << "points";
    QTest::newRow("points above 10000") << station + "records?points=10001"
                                        << "points";
    QTest::newRow("points not a number") << station + "records?points=500.5"
                                         << "points";
    QTest::newRow("points negative") << station + "records?points=-500"
                                     << "points";
    // The same points=500 is accepted on records, but the download has no such parameter and must
    // refuse it instead of ignoring it.
    QTest::newRow("points on a download") << station + "records.csv?points=500"
                                          << "points";
    QTest::newRow("an unknown parameter") << station + "records?point=500"
                                          << "point";
    QTest::newRow("a parameter twice") << station + "records?from=2016-09-01&from=2016-09-02"
                                       << "from";
    QTest::newRow("daily from with a time") << station + "daily?from=2016-09-01T00:00:00"
                                            << "from";
    QTest::newRow("daily after to") << station + "daily?from=2016-09-06&to=2016-09-05"
                                    << "from";
    QTest::newRow("daily more than 20 years") << station + "daily?from=1990-01-01&to=2016-09-05"
                                              << "to";
    // Months are written 2016-09. A full date is refused here, just as a date with a time is
    // refused by daily.
    QTest::newRow("monthly from as a day") << station + "monthly?from=2016-09-01"
                                           << "from";
    QTest::newRow("monthly to a month 00") << station + "monthly?to=2016-00"
                                           << "to";
    QTest::newRow("stations takes none") << QByteArray("/api/stations?serial=02080057") << "serial";
}

// The rows name no backend, so each path is tried on every service that runs and a missing backend
// is passed over without skipping the row.
void TestServeApi::badRequests()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, parameter);
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        ServeProcess *s = serve(backend);
        if (!s)
            continue;
        const HttpAnswer a = httpGet(s->port(), path);
        QCOMPARE(a.status, 400);
        QCOMPARE(a.header("content-type"), QByteArray("application/json"));
        const QJsonObject body = jsonObject(a);
        QCOMPARE(body[QStringLiteral("parameter")].toString(), parameter);
        QVERIFY(!body[QStringLiteral("error")].toString().isEmpty());
    }
}

void TestServeApi::notFound_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("json");
    // The serial is well formed but not in the archive, which makes it a 404; a malformed one
    // under /api/ is a 400, as badRequests() checks.
    QTest::newRow("unknown station, records") << QByteArray("/api/stations/02080058/records") << true;
    QTest::newRow("unknown station, daily.csv") << QByteArray("/api/stations/02080058/daily.csv") << true;
    QTest::newRow("unknown endpoint") << QByteArray("/api/stations/02080057/hourly") << true;
    QTest::newRow("unknown api path") << QByteArray("/api/version") << true;
    QTest::newRow("api path too deep") << QByteArray("/api/stations/02080057/daily/2016") << true;
    QTest::newRow("unknown station page") << QByteArray("/estacion/02080058") << false;
    // On a page path even a malformed serial is simply not found, unlike the 400 it gets under
    // /api/.
    QTest::newRow("station page, bad serial") << QByteArray("/estacion/..%2f..%2fetc") << false;
    QTest::newRow("missing static file") << QByteArray("/static/nada.js") << false;
    // httpGet() writes the path to the socket as it stands. A client that tidied its URLs would
    // resolve the dots itself, and the server would never see them.
    QTest::newRow("traversal") << QByteArray("/../../etc/passwd") << false;
    QTest::newRow("traversal, encoded") << QByteArray("/%2e%2e%2f%2e%2e%2fetc%2fpasswd") << false;
    QTest::newRow("traversal, upper-case encoding") << QByteArray("/%2E%2E/%2E%2E/etc/passwd") << false;
    QTest::newRow("traversal under static") << QByteArray("/static/..%2f..%2fetc%2fpasswd") << false;
    QTest::newRow("traversal under static, plain") << QByteArray("/static/../../etc/passwd") << false;
    QTest::newRow("dot-dot in a static name") << QByteArray("/static/..app.css") << false;
    QTest::newRow("static sub-folder") << QByteArray("/static/a/app.css") << false;
    QTest::newRow("the source folder's name") << QByteArray("/web/index.html") << false;
    QTest::newRow("a resource path") << QByteArray("/:/web/index.html") << false;
    QTest::newRow("double slash") << QByteArray("//etc/passwd") << false;
}

void TestServeApi::notFound()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, json);
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        ServeProcess *s = serve(backend);
        if (!s)
            continue;
        const HttpAnswer a = httpGet(s->port(), path);
        QCOMPARE(a.status, 404);
        // The password file of a Unix system has a line for root that starts with this text, so
        // its presence would mean that a path had reached outside the service's own files.
        QVERIFY2(!a.body.contains("root:"), a.body.constData());
        if (json)
            QVERIFY(!jsonObject(a)[QStringLiteral("error")].toString().isEmpty());
        // The protective headers are expected on errors as well as on the pages that pages()
        // checks.
        QCOMPARE(a.header("content-security-policy"), QByteArray("default-src 'self'"));
        QCOMPARE(a.header("x-content-type-options"), QByteArray("nosniff"));
    }
}

void TestServeApi::pages_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("the stations") << QByteArray("/") << QStringLiteral("index.html")
                                  << QByteArray("text/html; charset=utf-8");
    QTest::newRow("a station") << QByteArray("/estacion/02080057") << QStringLiteral("estacion.html")
                               << QByteArray("text/html; charset=utf-8");
    QTest::newRow("a station, lower case")
        << QByteArray("/estacion/0208005a") << QStringLiteral("estacion.html")
        << QByteArray("text/html; charset=utf-8");
    QTest::newRow("the style") << QByteArray("/static/app.css") << QStringLiteral("static/app.css")
                               << QByteArray("text/css");
}

void TestServeApi::pages()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, file);
    QFETCH(QByteArray, type);
    // Only the SQLite service is asked, and its absence is a failure here, not a skip.
    ServeProcess *s = serve(QStringLiteral("sqlite"));
    QVERIFY(s);
    const HttpAnswer a = httpGet(s->port(), path);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, sourceFile(file));
    QCOMPARE(a.header("content-type"), type);
    // The built-in pages may be kept for an hour, whereas the archive's answers must be checked
    // again each time: validators() expects no-cache for those.
    QCOMPARE(a.header("cache-control"), QByteArray("public, max-age=3600"));
    QCOMPARE(a.header("content-security-policy"), QByteArray("default-src 'self'"));
    QCOMPARE(a.header("x-content-type-options"), QByteArray("nosniff"));
}

// Asks, asks again with the tag it was given, then changes the archive behind the service's back
// and asks once more. The order is the test: the tags must come from before the merge to show that
// they stop matching after it.
void TestServeApi::validators()
{
    SERVE(backend, s);
    const QByteArray path = "/api/stations/" + kSerial.toLatin1() + "/records?points=500";
    const HttpAnswer first = httpGet(s->port(), path);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.header("cache-control"), QByteArray("no-cache"));
    const QByteArray tag = first.header("etag");
    QVERIFY(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 10);
    // The same question with the tag of its first answer: nothing has changed, so the service may
    // send 304 in place of the rows.
    const HttpAnswer again = httpGet(s->port(), path, {"If-None-Match: " + tag});
    QCOMPARE(again.status, 304);
    QVERIFY(again.body.isEmpty());
    QCOMPARE(again.header("etag"), tag);
    // Another question of the same station has a validator of its own.
    const HttpAnswer daily =
        httpGet(s->port(), "/api/stations/" + kSerial.toLatin1() + "/daily", {"If-None-Match: " + tag});
    QCOMPARE(daily.status, 200);
    QVERIFY(daily.header("etag") != tag);
    const HttpAnswer list = httpGet(s->port(), "/api/stations");
    // The W/ in front makes the tag a weak one. If-None-Match compares tags weakly, so it must
    // still match the list's own.
    QCOMPARE(httpGet(s->port(), "/api/stations", {"If-None-Match: W/" + list.header("etag")}).status, 304);

    // A download brings a newer record: the old validator no longer holds, for the records or the list.
    {
        std::unique_ptr<Archive> a = openArchive(m_urls[backend]);
        QVERIFY(a);
        QVERIFY(a->merge(downloadOf(kOther, "Estacion Sur"), {recordAt(plain(2016, 9, 1, 12, 20))}));
        QVERIFY(a->merge(downloadOf(kSerial), {recordAt(kLast.addSecs(600))}));
    }
    // The old tag goes with the request on purpose: a service that had not noticed the merge would
    // answer 304.
    const HttpAnswer newer = httpGet(s->port(), path, {"If-None-Match: " + tag});
    QCOMPARE(newer.status, 200);
    QVERIFY(newer.header("etag") != tag);
    // The answers made before are not given again: they show the new record.
    QVERIFY(newer.body.contains("\"time\":\"2016-09-10T00:10:00\""));
    const HttpAnswer newList = httpGet(s->port(), "/api/stations", {"If-None-Match: " + list.header("etag")});
    QCOMPARE(newList.status, 200);
    QCOMPARE(
        QJsonDocument::fromJson(newList.body).array()[0].toObject()[QStringLiteral("records")].toInteger(),
        qint64(m_records.size() + 1));
}

void TestServeApi::headOnlyAndOtherMethods()
{
    SERVE(backend, s);
    // Gives the length that the HEAD answer must announce and the text that must not follow it.
    const HttpAnswer get = httpGet(s->port(), "/api/stations");
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), s->port());
    QVERIFY(socket.waitForConnected(5000));
    // HEAD: the head of the GET, without its body; the next answer on the line is whole.
    socket.write(requestText("/api/stations", {}, "HEAD") + requestText("/static/app.css"));
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    // The bytes are gathered by hand because readAnswer() would wait for the body that a HEAD
    // answer announces but does not send, and would take the next answer for it. The loop ends
    // once two heads have come and the last bytes are the whole style sheet.
    while (received.count("HTTP/1.1 200") < 2 ||
           !received.endsWith(sourceFile(QStringLiteral("static/app.css")))) {
        QVERIFY2(waited.elapsed() < 10000, received.constData());
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    QVERIFY(received.contains("Content-Length: " + QByteArray::number(get.body.size()) + "\r\n"));
    QVERIFY(!received.contains(get.body));
    // Content-Length: 0 tells the server that no body follows, so it has nothing to wait for
    // before it refuses the method.
    for (const QByteArray method : {"POST", "PUT", "DELETE"}) {
        const HttpAnswer a = httpGet(s->port(), "/api/stations", {"Content-Length: 0"}, method);
        QCOMPARE(a.status, 405);
        QCOMPARE(a.header("allow"), QByteArray("GET, HEAD"));
    }
}

void TestServeApi::logLines()
{
    ServeProcess *s = serve(QStringLiteral("sqlite"));
    QVERIFY(s);
    const HttpAnswer a = httpGet(s->port(), "/api/stations/02080057/records?from=2016-09-04&points=100");
    QCOMPARE(a.status, 200);
    // The line is written by another process and may reach the file after the answer reaches the
    // test, so the log is read again and again for up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(s->log().contains("GET /api/stations/02080057/records 200 "), 5000);
    // With the multiline option ^ and $ match at each line of the log, so the whole line must have
    // this form, with nothing before the method or after the time.
    static const QRegularExpression line(QStringLiteral("^GET /api/stations/02080057/records 200 \\d+ ms$"),
                                         QRegularExpression::MultilineOption);
    QVERIFY2(line.match(QString::fromUtf8(s->log())).hasMatch(), s->log().constData());
    // The query's values stay out of the journal.
    QVERIFY(!s->log().contains("2016-09-04"));
    // A path is written as it came, never read as a pattern.
    QCOMPARE(httpGet(s->port(), "/static/%251%25n").status, 404);
    // Decoded, the name would be %1%n, which holds a placeholder of QString::arg() and a printf
    // conversion. The log must show it still encoded, exactly as it was requested.
    QTRY_VERIFY_WITH_TIMEOUT(s->log().contains("GET /static/%251%25n 404 "), 5000);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestServeApi)
#include "tst_serve_api.moc"
