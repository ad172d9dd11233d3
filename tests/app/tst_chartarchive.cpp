// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window's second source: a period of a station from the archive, chosen in the window's archive
// row, and the way back to the records of the download.

#include "app/chartarchive.h"

#include "archive/archive.h"
#include "charts/chartfixture.h"
#include "charts/panelview.h"
#include "data/archivetext.h"
#include "fakeplatform.h"
#include "simmemory.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {

const QString kSerial = QStringLiteral("02080157");
const QString kOtherSerial = QStringLiteral("02080258");
constexpr int kArchived = 1000;
constexpr int kOtherArchived = 300;
constexpr int kDownloadRecords = 20;

ArchivedDownload downloadInfo(const QString &serial, const QString &ubicacion)
{
    ArchivedDownload d;
    d.serial = serial;
    d.at = QDateTime(QDate(2016, 9, 7), QTime(10, 15, 30));
    d.port = QStringLiteral("/dev/ttyUSB0");
    d.location = ubicacion.toLatin1();
    return d;
}

qint64 msOf(const DecodedRecord &r)
{
    return r.moment().toMSecsSinceEpoch();
}

const QString kYearSerial = QStringLiteral("02080057");

// An archive of a year of hourly records of a station whose configuration gives its latitude and altitude,
// so that its days have an ET0; the archive's own daily summaries of the year beside it.
struct YearArchive
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("anual.sqlite"));
    std::vector<DecodedRecord> records;

    YearArchive()
    {
        records = chartfixture::decodeStored(chartfixture::storedRecords(366 * 24, 60, QDate(2016, 1, 1)),
                                             2080057.0f);
        ArchivedDownload d = downloadInfo(kYearSerial, QStringLiteral("Norte"));
        d.at = QDateTime(QDate(2017, 1, 2), QTime(8, 0));
        d.latitude = "34 36 12 S";
        d.altitude = "25";
        d.intervalMinutes = 60;
        QString error;
        auto archive = Archive::open(*parseArchiveUrl(QStringLiteral("sqlite:") + path, &error),
                                     Archive::Access::Create);
        if (!archive)
            qFatal("archive: %s", qPrintable(archive.error().text()));
        const auto merged = (*archive)->merge(d, records);
        if (!merged)
            qFatal("archive: %s", qPrintable(merged.error().text()));
    }

    std::vector<DailySummary> days(QDate from, QDate to) const
    {
        QString error;
        auto archive =
            Archive::open(*parseArchiveUrl(QStringLiteral("sqlite:") + path, &error), Archive::Access::Read);
        if (!archive)
            qFatal("archive: %s", qPrintable(archive.error().text()));
        auto summaries = (*archive)->dailySummaries(kYearSerial, from, to);
        if (!summaries)
            qFatal("archive: %s", qPrintable(summaries.error().text()));
        return *summaries;
    }
};

} // namespace

class TestChartArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stationsComeFromTheArchive();
    void periodShowsExactlyItsRecords_data();
    void periodShowsExactlyItsRecords();
    void emptyPeriodKeepsThePanels();
    void desdeAfterHastaIsRefused();
    void archiveOffHidesTheRow_data();
    void archiveOffHidesTheRow();
    void archiveThatCannotBeOpenedDisablesTheRow_data();
    void archiveThatCannotBeOpenedDisablesTheRow();
    void archiveErrorWhileShowingGivesOneLine();
    void aPeriodOfMonthsIsShownWhole();
    void theWindowWaitsForNoArchive();
    void stationsAreNamedByTheirEightDigits();
    void aLongPeriodHasItsEt0AndItsSummary();
    void theSummaryIsOfThePeriodShown();

private:
    void open(const ArchiveSettings &settings);
    ArchiveSettings settingsOf(const QString &path) const { return {true, QStringLiteral("sqlite:") + path}; }
    template <typename T> T *child(const char *name) const
    {
        T *found = w->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no child %s", name);
        return found;
    }
    void show(const QDateTime &from, const QDateTime &to);
    // Merged once, for the tests that look at a year.
    const YearArchive &yearArchive()
    {
        if (!m_year)
            m_year = std::make_unique<YearArchive>();
        return *m_year;
    }

    QTemporaryDir m_dir;
    QString m_archivePath;
    std::vector<DecodedRecord> m_records;
    RecordSeries m_download;
    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<graficos> w;
    std::unique_ptr<YearArchive> m_year;
};

void TestChartArchive::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_records = simRecords({QStringLiteral("--records"), QString::number(kArchived)}, 2080157);
    QCOMPARE(m_records.size(), std::size_t(kArchived));
    m_download = buildSeries({m_records.begin(), m_records.begin() + kDownloadRecords});

    m_archivePath = m_dir.filePath(QStringLiteral("archive.sqlite"));
    QString error;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(settingsOf(m_archivePath).url, &error);
    QVERIFY2(target, qPrintable(error));
    ArchiveResult<std::unique_ptr<Archive>> archive = Archive::open(*target, Archive::Access::Create);
    QVERIFY2(archive, qPrintable(archive.error().text()));
    const auto merged = (*archive)->merge(downloadInfo(kSerial, QStringLiteral("Estacion Norte")), m_records);
    QVERIFY2(merged, qPrintable(merged.error().text()));
    const std::vector<DecodedRecord> other(m_records.begin(), m_records.begin() + kOtherArchived);
    const auto second = (*archive)->merge(downloadInfo(kOtherSerial, QStringLiteral("Sur")), other);
    QVERIFY2(second, qPrintable(second.error().text()));
}

void TestChartArchive::init()
{
    fake = std::make_unique<FakePlatform>();
}

void TestChartArchive::cleanup()
{
    w.reset();
    fake.reset();
}

void TestChartArchive::open(const ArchiveSettings &settings)
{
    w = std::make_unique<graficos>(m_download, chartArchiveOf(settings), fake->dialogs, fake->files,
                                   fake->messages);
    w->resize(1000, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The station list is read on a thread of its own.
    QTRY_VERIFY(!w->loading());
}

void TestChartArchive::show(const QDateTime &from, const QDateTime &to)
{
    child<QDateTimeEdit>("desde")->setDateTime(from);
    child<QDateTimeEdit>("hasta")->setDateTime(to);
    QTest::mouseClick(child<QPushButton>("mostrar"), Qt::LeftButton);
    // The archive is read on a thread of its own.
    QTRY_VERIFY(!w->loading());
}

void TestChartArchive::stationsComeFromTheArchive()
{
    open(settingsOf(m_archivePath));
    QVERIFY(!w->historico->isHidden());
    QVERIFY(w->mostrar->isEnabled());
    QCOMPARE(w->mostrar->text(), QStringLiteral("Mostrar historico"));
    QCOMPARE(w->descarga->text(), QStringLiteral("Ultima descarga"));
    QVERIFY(!w->descarga->isEnabled());
    QCOMPARE(w->estacion->count(), 2);
    QCOMPARE(w->estacion->itemText(0), QStringLiteral("02080157  Estacion Norte"));
    QCOMPARE(w->estacion->itemText(1), QStringLiteral("02080258  Sur"));
    // The chosen station's whole archive is the period offered.
    QCOMPARE(w->desde->dateTime(), m_records.front().moment());
    QCOMPARE(w->hasta->dateTime(), m_records.back().moment());
    w->estacion->setCurrentIndex(1);
    QCOMPARE(w->hasta->dateTime(), m_records[kOtherArchived - 1].moment());
    QCOMPARE(w->series().size(), kDownloadRecords);
}

void TestChartArchive::periodShowsExactlyItsRecords_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("fromOffsetSecs");
    QTest::addColumn<int>("toOffsetSecs");
    QTest::addColumn<int>("expectedFirst");
    QTest::addColumn<int>("expectedLast");
    QTest::newRow("whole archive") << 0 << 0 << kArchived - 1 << 0 << 0 << 0 << kArchived - 1;
    QTest::newRow("bounds on records") << 0 << 100 << 399 << 0 << 0 << 100 << 399;
    QTest::newRow("bounds between records") << 0 << 101 << 399 << -1 << 1 << 101 << 399;
    QTest::newRow("bounds just inside") << 0 << 100 << 400 << 1 << -1 << 101 << 399;
    QTest::newRow("other station only its records")
        << 1 << 0 << kArchived - 1 << 0 << 0 << 0 << kOtherArchived - 1;
}

void TestChartArchive::periodShowsExactlyItsRecords()
{
    QFETCH(int, station);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, fromOffsetSecs);
    QFETCH(int, toOffsetSecs);
    QFETCH(int, expectedFirst);
    QFETCH(int, expectedLast);
    open(settingsOf(m_archivePath));
    w->estacion->setCurrentIndex(station);
    show(m_records[first].moment().addSecs(fromOffsetSecs), m_records[last].moment().addSecs(toOffsetSecs));

    const int count = expectedLast - expectedFirst + 1;
    QCOMPARE(w->series().size(), count);
    QCOMPARE(w->series().times.first(), msOf(m_records[expectedFirst]));
    QCOMPARE(w->series().times.last(), msOf(m_records[expectedLast]));
    QVERIFY(w->descarga->isEnabled());
    QVERIFY2(w->nota->text().contains(QString::number(count)), qPrintable(w->nota->text()));

    // What the temperature panel draws: exactly those records, no more.
    auto *panel = child<PanelView>("panel_temp");
    QVERIFY(panel);
    QCOMPARE(w->panels().size(), w->quantities().size());
    qsizetype points = 0;
    qreal minX = std::numeric_limits<qreal>::max();
    qreal maxX = std::numeric_limits<qreal>::lowest();
    for (QAbstractSeries *s : panel->panel()->series()) {
        auto *line = qobject_cast<QLineSeries *>(s);
        if (!line)
            continue;
        points += line->count();
        for (const QPointF &p : line->points()) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
        }
    }
    QCOMPARE(points, qsizetype(count));
    QCOMPARE(qint64(minX), msOf(m_records[expectedFirst]));
    QCOMPARE(qint64(maxX), msOf(m_records[expectedLast]));
    QCOMPARE(w->timeRange(), fullRange(w->series()));

    // Back to the records of the download.
    QTest::mouseClick(w->descarga, Qt::LeftButton);
    QCOMPARE(w->series().size(), kDownloadRecords);
    QCOMPARE(w->series().times.first(), msOf(m_records.front()));
    QVERIFY(!w->descarga->isEnabled());
    QVERIFY(w->nota->text().isEmpty());
    QVERIFY(fake->messages.shown.isEmpty());
}

void TestChartArchive::emptyPeriodKeepsThePanels()
{
    open(settingsOf(m_archivePath));
    const QList<PanelView *> before = w->panels();
    const QDateTime start = m_records.front().moment();
    show(start.addDays(-30), start.addSecs(-1));
    QCOMPARE(w->nota->text(), QStringLiteral("No hay registros de 02080157 en ese periodo"));
    QCOMPARE(w->series().size(), kDownloadRecords);
    QCOMPARE(w->panels(), before);
    QVERIFY(!w->descarga->isEnabled());
    QVERIFY(fake->messages.shown.isEmpty());
}

void TestChartArchive::desdeAfterHastaIsRefused()
{
    open(settingsOf(m_archivePath));
    show(m_records[200].moment(), m_records[100].moment());
    QCOMPARE(w->nota->text(), QStringLiteral("Desde es posterior a Hasta"));
    QCOMPARE(w->series().size(), kDownloadRecords);
}

void TestChartArchive::archiveOffHidesTheRow_data()
{
    QTest::addColumn<bool>("viaSettings");
    QTest::newRow("archiving off in the settings") << true;
    QTest::newRow("no archive given") << false;
}

void TestChartArchive::archiveOffHidesTheRow()
{
    QFETCH(bool, viaSettings);
    if (viaSettings) {
        open({false, QStringLiteral("sqlite:") + m_archivePath});
    } else {
        w = std::make_unique<graficos>(m_download, fake->dialogs, fake->files, fake->messages);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    QVERIFY(w->historico->isHidden());
    QVERIFY(!w->mostrar->isVisible());
    QVERIFY(w->guardar->isVisible());
    QVERIFY(w->restablecer->isVisible());
    QCOMPARE(w->series().size(), kDownloadRecords);
    QCOMPARE(w->panels().size(), w->quantities().size());
}

void TestChartArchive::archiveThatCannotBeOpenedDisablesTheRow_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("content"); // of the file the url names; empty: no file
    QTest::addColumn<QString>("expected");
    QTest::newRow("no archive yet") << QStringLiteral("sqlite:%1/nuevo.sqlite") << QByteArray()
                                    << QStringLiteral("historico: todavia no hay archivo historico");
    QTest::newRow("not a database") << QStringLiteral("sqlite:%1/roto.sqlite")
                                    << QByteArray("esto no es\nuna base de datos\n").repeated(200)
                                    << QStringLiteral("historico:");
    QTest::newRow("password in the url")
        << QStringLiteral("postgresql://op:secreto@localhost/telelog") << QByteArray() << QString();
}

void TestChartArchive::archiveThatCannotBeOpenedDisablesTheRow()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (url.contains(QLatin1String("%1")))
        url = url.arg(dir.path());
    const QString path = url.mid(int(qstrlen("sqlite:")));
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    open({true, url});
    QVERIFY(!w->historico->isHidden());
    QVERIFY(!w->mostrar->isEnabled());
    QVERIFY(!w->estacion->isEnabled());
    QVERIFY(!w->nota->text().isEmpty());
    QVERIFY2(w->nota->text().startsWith(expected), qPrintable(w->nota->text()));
    QVERIFY(!w->nota->text().contains(u'\n'));
    QVERIFY(!w->nota->text().contains(QLatin1String("secreto")));
    QVERIFY(fake->messages.shown.isEmpty());
    // Looking at charts never creates an archive.
    if (content.isEmpty() && url.startsWith(QLatin1String("sqlite:")))
        QVERIFY(!QFile::exists(path));
    // The rest of the window is the download's, as without an archive.
    QCOMPARE(w->series().size(), kDownloadRecords);
    QVERIFY(w->guardar->isEnabled());
}

void TestChartArchive::archiveErrorWhileShowingGivesOneLine()
{
    const QString path = m_dir.filePath(QStringLiteral("copia.sqlite"));
    QVERIFY(QFile::copy(m_archivePath, path));
    open(settingsOf(path));
    QVERIFY(w->mostrar->isEnabled());
    const QList<PanelView *> before = w->panels();
    // The archive is spoilt between the listing of the stations and the period.
    QFile spoilt(path);
    QVERIFY(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate));
    spoilt.write(QByteArray("esto no es\nuna base de datos\n").repeated(200));
    spoilt.close();
    QTest::mouseClick(w->mostrar, Qt::LeftButton);
    QTRY_VERIFY(!w->loading());
    QVERIFY2(w->nota->text().startsWith(QLatin1String("historico:")), qPrintable(w->nota->text()));
    QVERIFY(!w->nota->text().contains(u'\n'));
    QCOMPARE(w->panels(), before);
    QCOMPARE(w->series().size(), kDownloadRecords);
    QVERIFY(fake->messages.shown.isEmpty());
}

void TestChartArchive::aPeriodOfMonthsIsShownWhole()
{
    // Twenty thousand records every ten minutes, 139 days: more than a memory holds.
    const QString kFar = QStringLiteral("02080359");
    constexpr int kRecords = 20000;
    const std::vector<DecodedRecord> records =
        chartfixture::decodeStored(chartfixture::storedRecords(kRecords, 10, QDate(2016, 1, 1)), 2080359.0f);
    QCOMPARE(records.size(), std::size_t(kRecords));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meses.sqlite"));
    QString error;
    {
        auto archive = Archive::open(*parseArchiveUrl(settingsOf(path).url, &error), Archive::Access::Create);
        QVERIFY2(archive, qPrintable(archive ? QString() : archive.error().text()));
        const auto merged = (*archive)->merge(downloadInfo(kFar, QStringLiteral("Lejana")), records);
        QVERIFY2(merged, qPrintable(merged ? QString() : merged.error().text()));
    }
    open(settingsOf(path));
    QCOMPARE(w->estacion->itemText(0), QStringLiteral("02080359  Lejana"));
    show(records.front().moment(), records.back().moment());

    QCOMPARE(w->series().size(), kRecords);
    QCOMPARE(w->series().times.first(), msOf(records.front()));
    QCOMPARE(w->series().times.last(), msOf(records.back()));
    QCOMPARE(w->nota->text(), QStringLiteral("Historico de 02080359: 20000 registros"));
    QCOMPARE(w->imageSource(), QStringLiteral("Estación 02080359, Lejana"));
    // Drawn at most two points a pixel column, the band of daily temperatures past 60 days.
    for (PanelView *v : w->panels()) {
        qsizetype points = 0;
        for (QAbstractSeries *s : v->panel()->series())
            points += qobject_cast<QLineSeries *>(s)->count();
        QVERIFY(points <= 2 * qsizetype(v->panel()->plotArea().width()) + 2);
    }
    QVERIFY(!child<PanelView>("panel_temp")->panel()->band().isEmpty());
    QVERIFY(fake->messages.shown.isEmpty());

    // Back to the download: its records and its title line.
    QTest::mouseClick(w->descarga, Qt::LeftButton);
    QCOMPARE(w->series().size(), kDownloadRecords);
    QCOMPARE(w->imageSource(), QStringLiteral("Estación sin número de serie"));
}

void TestChartArchive::theWindowWaitsForNoArchive()
{
    open(settingsOf(m_archivePath));
    const QList<PanelView *> before = w->panels();
    w->desde->setDateTime(m_records.front().moment());
    w->hasta->setDateTime(m_records.back().moment());
    QTest::mouseClick(w->mostrar, Qt::LeftButton);
    // The click returns before the archive has answered: the window shows what it showed, and one reading at
    // a time.
    QVERIFY(w->loading());
    QVERIFY(!w->mostrar->isEnabled());
    QCOMPARE(w->panels(), before);
    QCOMPARE(w->series().size(), kDownloadRecords);
    QTRY_VERIFY(!w->loading());
    QVERIFY(w->mostrar->isEnabled());
    QCOMPARE(w->series().size(), kArchived);

    // Closing the window while the archive is read leaves nothing running behind it.
    QTest::mouseClick(w->descarga, Qt::LeftButton);
    QTest::mouseClick(w->mostrar, Qt::LeftButton);
    QVERIFY(w->loading());
    w.reset();
}

void TestChartArchive::stationsAreNamedByTheirEightDigits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("series.sqlite"));
    const QStringList serials{QStringLiteral("02080057"), QStringLiteral("16777217"),
                              QStringLiteral("99999999")};
    {
        QString error;
        auto archive = Archive::open(*parseArchiveUrl(settingsOf(path).url, &error), Archive::Access::Create);
        QVERIFY2(archive, qPrintable(archive ? QString() : archive.error().text()));
        for (const QString &serial : serials) {
            const auto merged = (*archive)->merge(downloadInfo(serial, {}), m_records);
            QVERIFY2(merged, qPrintable(merged ? QString() : merged.error().text()));
        }
    }
    open(settingsOf(path));
    QCOMPARE(w->estacion->count(), int(serials.size()));
    for (int i = 0; i < serials.size(); ++i)
        QCOMPARE(w->estacion->itemText(i), serials[i]);
}

void TestChartArchive::aLongPeriodHasItsEt0AndItsSummary()
{
    const YearArchive &year = yearArchive();
    open(settingsOf(year.path));
    QVERIFY(!w->resumen->isEnabled());
    QCOMPARE(w->resumen->text(), QStringLiteral("Resumen"));
    show(year.records.front().moment(), year.records.back().moment());
    const std::vector<DailySummary> days =
        year.days(year.records.front().moment().date(), year.records.back().moment().date());
    QCOMPARE(days.size(), std::size_t(366));
    double total = 0;
    int withEt0 = 0;
    for (const DailySummary &d : days)
        if (d.et0Mm) {
            total += *d.et0Mm;
            ++withEt0;
        }
    QVERIFY(withEt0 > 300);
    QVERIFY(total > 0);

    // The ET0 panel beside the evaporation, with the year's total.
    QCOMPARE(w->quantities().last(), Quantity::Et0);
    auto *panel = child<PanelView>("panel_et0");
    QVERIFY(panel);
    QVERIFY(qAbs(panel->panel()->periodTotal() - total) < 1e-6);
    QVERIFY2(panel->panel()->heading().contains(QString::number(total, 'f', 2)),
             qPrintable(panel->panel()->heading()));

    // The table of the year's days, under Spanish headings, holding the export's fields.
    QVERIFY(w->resumen->isEnabled());
    auto *window = child<QWidget>("ventanaResumen");
    QVERIFY(window && !window->isVisible());
    QTest::mouseClick(w->resumen, Qt::LeftButton);
    QVERIFY(window->isVisible());
    auto *table = child<QTableWidget>("Resumen");
    QVERIFY(table && table->isVisible());
    const QList<QByteArray> lines = dailyCsv(days).trimmed().split('\n');
    QCOMPARE(table->rowCount(), int(days.size()));
    QCOMPARE(table->columnCount(), int(lines.first().split(',').size()));
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Fecha"));
    QCOMPARE(table->horizontalHeaderItem(table->columnCount() - 1)->text(), QStringLiteral("ET0 [mm]"));
    QCOMPARE(table->horizontalHeaderItem(10)->text(), QStringLiteral("Lluvia [mm]"));
    QCOMPARE(table->item(0, 0)->text(), days.front().date.toString(QStringLiteral("dd/MM/yyyy")));
    for (int row : {0, 100, int(days.size()) - 1}) {
        const QList<QByteArray> fields = lines[row + 1].split(',');
        for (int column = 1; column < table->columnCount(); ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            QCOMPARE(item ? item->text() : QString(), QString::fromUtf8(fields[column]));
        }
    }

    // Its export: the daily CSV of the command line, its name given the extension by the dialog.
    fake->dialogs.replies << QStringLiteral("/docs/anual");
    QTest::mouseClick(child<QPushButton>("exportar"), Qt::LeftButton);
    QCOMPARE(fake->dialogs.asked.size(), 1);
    QVERIFY(fake->dialogs.asked[0].save);
    QCOMPARE(fake->dialogs.asked[0].suffix, QStringLiteral("csv"));
    QCOMPARE(fake->dialogs.asked[0].filter, QStringLiteral("resumen diario csv (*.csv)|*.csv"));
    QCOMPARE(fake->files.files.keys(), QStringList{QStringLiteral("/docs/anual.csv")});
    QCOMPARE(fake->files.files.value(QStringLiteral("/docs/anual.csv")), dailyCsv(days));
    QVERIFY(dailyCsv(days).startsWith("date,records,coverage_pct,"));

    // A write that fails is told, and nothing is written.
    fake->files.files.clear();
    fake->files.failWrite = true;
    fake->dialogs.replies << QStringLiteral("/docs/otra.csv");
    QTest::mouseClick(child<QPushButton>("exportar"), Qt::LeftButton);
    QCOMPARE(fake->messages.shown.size(), 1);
    QVERIFY(fake->messages.shown[0].text.startsWith(QStringLiteral("ERROR al grabar el resumen")));
    QVERIFY(fake->files.files.isEmpty());
}

void TestChartArchive::theSummaryIsOfThePeriodShown()
{
    const YearArchive &year = yearArchive();
    open(settingsOf(year.path));
    // Ten days: no ET0 panel, the table of those days.
    const QDateTime from(QDate(2016, 3, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2016, 3, 10), QTime(23, 59, 59), Qt::UTC);
    show(from, to);
    QVERIFY(!w->quantities().contains(Quantity::Et0));
    QVERIFY(!child<PanelView>("panel_et0"));
    const std::vector<DailySummary> days = year.days(from.date(), to.date());
    QCOMPARE(days.size(), std::size_t(10));
    QCOMPARE(w->summaries().size(), days.size());
    QVERIFY(w->resumen->isEnabled());
    QTest::mouseClick(w->resumen, Qt::LeftButton);
    auto *table = child<QTableWidget>("Resumen");
    QCOMPARE(table->rowCount(), 10);
    QCOMPARE(table->item(9, 0)->text(), QStringLiteral("10/03/2016"));
    fake->dialogs.replies << QStringLiteral("/docs/marzo.csv");
    QTest::mouseClick(child<QPushButton>("exportar"), Qt::LeftButton);
    QCOMPARE(fake->files.files.value(QStringLiteral("/docs/marzo.csv")), dailyCsv(days));
    QCOMPARE(fake->dialogs.asked[0].proposed, QStringLiteral("resumen 02080057 2016-03-01 2016-03-10"));

    // The table's window closes with the chart window.
    QVERIFY(child<QWidget>("ventanaResumen")->isVisible());
    w->close();
    QVERIFY(!child<QWidget>("ventanaResumen")->isVisible());
    w->show();
    QTest::mouseClick(w->resumen, Qt::LeftButton);
    QVERIFY(child<QWidget>("ventanaResumen")->isVisible());

    // Back to the download: no summaries, the table's window closed.
    QTest::mouseClick(w->descarga, Qt::LeftButton);
    QVERIFY(!w->resumen->isEnabled());
    QVERIFY(!child<QWidget>("ventanaResumen")->isVisible());
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(w->summaries().empty());
}

QTEST_MAIN(TestChartArchive)
#include "tst_chartarchive.moc"
