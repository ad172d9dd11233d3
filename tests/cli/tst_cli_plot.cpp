// SPDX-License-Identifier: GPL-3.0-or-later
// "telelog-cli plot": the charts of a base file drawn by the module into a PNG, the same image the window's
// renderer draws; every refusal one line on standard error with its exit status.

#include "archive/archive.h"
#include "chartfixture.h"
#include "charts/chartimage.h"
#include "cli/plotmodule.h"
#include "clitest.h"
#include "data/basefilecopy.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBase = QStringLiteral("/base/equipo.rgt");
const QString kPng = QStringLiteral("/salida/equipo.png");
const QString kModule = QStringLiteral(TELELOG_PLOT_PATH);

QByteArray baseFile(int records)
{
    const auto m = chartfixture::dayImage(records, 5);
    return QByteArray(reinterpret_cast<const char *>(m->row(0)), kBaseFileBytes);
}

struct PlotTest : CliTest
{
    PlotTest()
    {
        plotModule = kModule;
        files.files.insert(kBase, baseFile(288));
    }
};

} // namespace

class TestCliPlot : public QObject
{
    Q_OBJECT
private slots:
    void drawsWhatTheWindowDraws_data();
    void drawsWhatTheWindowDraws();
    void refusedUsage_data();
    void refusedUsage();
    void failures_data();
    void failures();
    void findsTheModule();
    void theProgramDrawsWithoutADisplay();
    void aFullMemoryIsDrawnWhole();
    void drawsAPeriodOfTheArchive_data();
    void drawsAPeriodOfTheArchive();
    void archiveRefusals_data();
    void archiveRefusals();
    void drawsAPeriodOverAMemory();
    void drawsTheEt0OfALongPeriod_data();
    void drawsTheEt0OfALongPeriod();
};

void TestCliPlot::drawsWhatTheWindowDraws_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("quantities"); // empty: every quantity the logger measures
    QTest::addColumn<float>("nserie");
    QTest::addColumn<QString>("source"); // what the title line names
    QTest::newRow("defaults") << QStringList{} << QSize(1600, 1000) << QString() << 0.0f
                              << QStringLiteral("Archivo base equipo.rgt");
    QTest::newRow("evaporation model") << QStringList{"--serial", "02080050"} << QSize(1600, 1000)
                                       << QString() << 2080050.0f << QStringLiteral("Estación 02080050");
    QTest::newRow("size and quantities")
        << QStringList{"--size", "900x500", "--quantities", "rain,temp"} << QSize(900, 500)
        << QStringLiteral("rain,temp") << 0.0f << QStringLiteral("Archivo base equipo.rgt");
    QTest::newRow("evaporation asked for")
        << QStringList{"--serial", "02080050", "--quantities", "evaporation", "--size", "640x200"}
        << QSize(640, 200) << QStringLiteral("evaporation") << 2080050.0f
        << QStringLiteral("Estación 02080050");
}

void TestCliPlot::drawsWhatTheWindowDraws()
{
    QFETCH(QStringList, options);
    QFETCH(QSize, size);
    QFETCH(QString, quantities);
    QFETCH(float, nserie);
    QFETCH(QString, source);
    PlotTest t;
    QCOMPARE(t.run(QStringList{"plot", kBase, "--png", kPng} + options), 0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());
    QCOMPARE(t.outText(), kPng + u'\n');

    const QImage image = QImage::fromData(t.files.files.value(kPng), "PNG");
    QCOMPARE(image.size(), size);
    auto memoria = std::make_unique<Memoria>();
    copyBaseFile(*memoria, t.files.files.value(kBase), kMemo, {});
    const RecordSeries series = buildSeries(decodeRecords(*memoria, kMemo, nserie));
    const QList<Quantity> panels =
        quantities.isEmpty() ? availableQuantities(series) : *parseQuantities(quantities, nullptr);
    QCOMPARE(image, renderPanels(series, panels, size, {}, nullptr, source).convertToFormat(image.format()));
}

void TestCliPlot::refusedUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("no --png") << QStringList{"plot", kBase} << "--png";
    QTest::newRow("size zero") << QStringList{"plot", kBase, "--png", kPng, "--size", "0x100"} << "--size";
    QTest::newRow("size too large") << QStringList{"plot", kBase, "--png", kPng, "--size", "8001x100"}
                                    << "--size";
    QTest::newRow("size not a size") << QStringList{"plot", kBase, "--png", kPng, "--size", "grande"}
                                     << "--size";
    QTest::newRow("unknown quantity")
        << QStringList{"plot", kBase, "--png", kPng, "--quantities", "temp,snow"} << "«snow»";
    QTest::newRow("evaporation of an ordinary logger")
        << QStringList{"plot", kBase, "--png", kPng, "--quantities", "evaporation"} << "evaporation";
    QTest::newRow("serial not eight digits")
        << QStringList{"plot", kBase, "--png", kPng, "--serial", "208"} << "--serial";
    QTest::newRow("image over the base file") << QStringList{"plot", kBase, "--png", kBase} << "archivo base";
    QTest::newRow("no base file") << QStringList{"plot", "--png", kPng} << "un archivo base o --archive";
    QTest::newRow("nothing to draw says what to give")
        << QStringList{"plot"} << "dé ARCHIVO.rgt, o --archive --serial";
}

void TestCliPlot::refusedUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    PlotTest t;
    const QByteArray base = t.files.files.value(kBase);
    QCOMPARE(t.run(args), 2);
    QVERIFY2(t.errLines().first().startsWith(QStringLiteral("telelog-cli: plot: ")), t.err.constData());
    QVERIFY2(t.errLines().first().contains(says), t.err.constData());
    QVERIFY(t.out.isEmpty());
    QVERIFY(!t.files.files.contains(kPng));
    QCOMPARE(t.files.files.value(kBase), base);
}

void TestCliPlot::failures_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("base file missing") << "missing" << 5 << "no se puede leer /base/otro.rgt";
    QTest::newRow("erased memory") << "erased" << 5 << "no tiene registros";
    QTest::newRow("image cannot be written")
        << "unwritable" << 5 << "no se puede escribir /salida/equipo.png";
    QTest::newRow("no drawing module") << "nomodule" << 7 << "no está instalado";
    QTest::newRow("module cannot run") << "badmodule" << 7 << "no se puede ejecutar";
    QTest::newRow("module got part of the image") << "shortinput" << 7 << "no llegó entera";
}

void TestCliPlot::failures()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    QFETCH(QString, says);
    PlotTest t;
    QString base = kBase;
    if (how == QStringLiteral("missing"))
        base = QStringLiteral("/base/otro.rgt");
    else if (how == QStringLiteral("erased"))
        t.files.files.insert(kBase, QByteArray(int(kBaseFileBytes), '\xFF'));
    else if (how == QStringLiteral("unwritable"))
        t.files.failWrite = true;
    else if (how == QStringLiteral("nomodule"))
        t.plotModule.clear();
    else if (how == QStringLiteral("badmodule"))
        t.plotModule = QStringLiteral("/sin/modulo/telelog-plot");
    QTemporaryDir dir;
    if (how == QStringLiteral("shortinput")) {
        // A module that says what the real one says when its input ends before --length.
        t.plotModule = dir.filePath(QStringLiteral("telelog-plot"));
        QFile script(t.plotModule);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat >/dev/null\n"
                     "echo 'telelog-plot: standard input ended after 65536 of 262336 bytes' >&2\nexit 4\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    QCOMPARE(t.run({"plot", base, "--png", kPng}), status);
    QCOMPARE(t.errLines().size(), 1);
    QVERIFY2(t.errLines().first().startsWith(QStringLiteral("telelog-cli: plot: ")), t.err.constData());
    QVERIFY2(t.errLines().first().contains(says), t.err.constData());
    QVERIFY(t.out.isEmpty());
    QVERIFY(!t.files.files.contains(kPng));
}

void TestCliPlot::findsTheModule()
{
    // Beside the program, as in the build tree.
    QCOMPARE(findPlotModule(QFileInfo(kModule).absolutePath()), QFileInfo(kModule).canonicalFilePath());

    // Where the package puts it: bin/telelog-cli and libexec/telelog/telelog-plot.
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("libexec/telelog")));
    const QString installed = root.filePath(QStringLiteral("libexec/telelog/telelog-plot"));
    QCOMPARE(findPlotModule(root.filePath(QStringLiteral("bin"))), QString());
    QVERIFY(QFile::copy(kModule, installed));
    QCOMPARE(findPlotModule(root.filePath(QStringLiteral("bin"))), QFileInfo(installed).canonicalFilePath());

    // A file of that name that cannot run is no module.
    QVERIFY(QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(findPlotModule(root.filePath(QStringLiteral("bin"))), QString());
}

void TestCliPlot::theProgramDrawsWithoutADisplay()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("equipo.rgt"));
    const QString png = dir.filePath(QStringLiteral("equipo.png"));
    QFile file(base);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(baseFile(288));
    file.close();

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(TELELOG_CLI_PATH), {QStringLiteral("plot"), base, QStringLiteral("--png"), png,
                                                 QStringLiteral("--size"), QStringLiteral("800x600")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardOutput()), png + u'\n');
    QCOMPARE(QImage(png, "PNG").size(), QSize(800, 600));
}

void TestCliPlot::aFullMemoryIsDrawnWhole()
{
    // The module is handed the image through a pipe, 64 KiB at a time: every run must draw all of it, however
    // the writes and the reads fall.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("llena.rgt"));
    const QString png = dir.filePath(QStringLiteral("llena.png"));
    const auto memory = chartfixture::dayImage(int(kImageRecords), 5);
    const QByteArray image(reinterpret_cast<const char *>(memory->row(0)), kBaseFileBytes);
    QFile file(base);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const RecordSeries whole = imageSeries(image, 0);
    QCOMPARE(whole.size(), int(kImageRecords));
    const QSize size(640, 400);
    const QImage expected = renderPanels(whole, availableQuantities(whole), size, {}, nullptr,
                                         QStringLiteral("Archivo base llena.rgt"));

    for (int attempt = 0; attempt < 12; ++attempt) {
        QFile::remove(png);
        QProcess cli;
        cli.start(QStringLiteral(TELELOG_CLI_PATH),
                  {QStringLiteral("plot"), base, QStringLiteral("--png"), png, QStringLiteral("--size"),
                   QStringLiteral("640x400")});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        const QImage drawn(png, "PNG");
        QVERIFY2(drawn == expected.convertToFormat(drawn.format()), qPrintable(QString::number(attempt)));
    }
}

namespace {

constexpr qint64 kStation = 2080050;

// An archive of one station holding a day of records every 5 minutes from 1 Sept 2016, from a download.
struct ArchiveTest : PlotTest
{
    QTemporaryDir dir;
    std::vector<DecodedRecord> records;

    ArchiveTest()
    {
        archive = {true, QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("archivo.sqlite"))};
        records = decodeRecords(*chartfixture::dayImage(288, 5), kMemo, float(kStation));
        QString error;
        ArchiveResult<std::unique_ptr<Archive>> a =
            Archive::open(*parseArchiveUrl(archive.url, &error), Archive::Access::Create);
        if (!a)
            qFatal("archive: %s", qPrintable(a.error().text()));
        ArchivedDownload download;
        download.serial = QStringLiteral("02080050");
        download.at = QDateTime(QDate(2016, 9, 2), QTime(8, 0));
        const ArchiveResult<MergeCounts> merged = (*a)->merge(download, records);
        if (!merged)
            qFatal("archive: %s", qPrintable(merged.error().text()));
    }
};

} // namespace

void TestCliPlot::drawsAPeriodOfTheArchive_data()
{
    QTest::addColumn<QStringList>("period");
    QTest::addColumn<int>("first"); // index of the first record drawn
    QTest::addColumn<int>("count");
    QTest::newRow("everything") << QStringList{} << 0 << 288;
    QTest::newRow("from 06:00") << QStringList{"--from", "2016-09-01T06:00:00"} << 72 << 216;
    QTest::newRow("06:00 to 12:00") << QStringList{"--from", "2016-09-01T06:00:00", "--to",
                                                   "2016-09-01T12:00:00"}
                                    << 72 << 73;
    QTest::newRow("the whole day") << QStringList{"--from", "2016-09-01", "--to", "2016-09-01"} << 0 << 288;
}

void TestCliPlot::drawsAPeriodOfTheArchive()
{
    QFETCH(QStringList, period);
    QFETCH(int, first);
    QFETCH(int, count);
    ArchiveTest t;
    QCOMPARE(
        t.run(QStringList{"plot", "--archive", "--serial", "02080050", "--png", kPng, "--size", "800x600"} +
              period),
        0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());

    // The same image as the records of the period drawn straight from their decoding.
    const std::vector<DecodedRecord> drawn(t.records.begin() + first, t.records.begin() + first + count);
    const RecordSeries series = buildSeries(drawn);
    QCOMPARE(series.size(), count);
    const QImage image = QImage::fromData(t.files.files.value(kPng), "PNG");
    QCOMPARE(image.size(), QSize(800, 600));
    QCOMPARE(image, renderPanels(series, availableQuantities(series), image.size(), {}, nullptr,
                                 QStringLiteral("Estación 02080050"))
                        .convertToFormat(image.format()));
}

void TestCliPlot::archiveRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("no serial") << QStringList{"plot", "--archive", "--png", kPng} << 2 << "--serial";
    QTest::newRow("base file and archive")
        << QStringList{"plot", kBase, "--archive", "--serial", "2080050", "--png", kPng} << 2
        << "un archivo base o --archive";
    QTest::newRow("period without the archive")
        << QStringList{"plot", kBase, "--from", "2016-09-01", "--png", kPng} << 2 << "--archive";
    QTest::newRow("bad bound") << QStringList{"plot",   "--archive", "--serial", "02080050",
                                              "--from", "ayer",      "--png",    kPng}
                               << 2 << "--from";
    QTest::newRow("no records in the period")
        << QStringList{"plot", "--archive", "--serial", "02080050", "--from", "2017-01-01", "--png", kPng}
        << 6 << "no tiene registros";
    QTest::newRow("another station") << QStringList{"plot",     "--archive", "--serial",
                                                    "02070001", "--png",     kPng}
                                     << 6 << "no tiene registros";
    QTest::newRow("from after to") << QStringList{"plot",   "--archive",  "--serial", "02080050",
                                                  "--from", "2016-09-02", "--to",     "2016-09-01",
                                                  "--png",  kPng}
                                   << 2 << "--from es posterior a --to";
}

void TestCliPlot::archiveRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    ArchiveTest t;
    QCOMPARE(t.run(args), status);
    QVERIFY2(t.errLines().first().startsWith(QStringLiteral("telelog-cli: plot: ")), t.err.constData());
    QVERIFY2(t.errLines().first().contains(says), t.err.constData());
    QVERIFY(t.out.isEmpty());
    QVERIFY(!t.files.files.contains(kPng));
}

void TestCliPlot::drawsAPeriodOverAMemory()
{
    // Ten thousand records, more than one memory's worth, with the station's location from its download.
    PlotTest t;
    QTemporaryDir dir;
    t.archive = {true, QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("archivo.sqlite"))};
    const std::vector<DecodedRecord> records = chartfixture::decodeStored(
        chartfixture::storedRecords(10000, 10, QDate(2016, 3, 1)), float(kStation));
    QCOMPARE(records.size(), std::size_t(10000));
    {
        QString error;
        auto a = Archive::open(*parseArchiveUrl(t.archive.url, &error), Archive::Access::Create);
        QVERIFY2(a, qPrintable(a ? QString() : a.error().text()));
        ArchivedDownload download;
        download.serial = QStringLiteral("02080050");
        download.at = QDateTime(QDate(2016, 5, 12), QTime(8, 0));
        download.location = "Lejana";
        const auto merged = (*a)->merge(download, records);
        QVERIFY2(merged, qPrintable(merged ? QString() : merged.error().text()));
    }
    QCOMPARE(t.run({"plot", "--archive", "--serial", "02080050", "--png", kPng, "--size", "1200x800"}), 0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());

    const RecordSeries series = buildSeries(records);
    const QImage image = QImage::fromData(t.files.files.value(kPng), "PNG");
    QCOMPARE(image, renderPanels(series, availableQuantities(series), QSize(1200, 800), {}, nullptr,
                                 QStringLiteral("Estación 02080050, Lejana"))
                        .convertToFormat(image.format()));
}

void TestCliPlot::drawsTheEt0OfALongPeriod_data()
{
    QTest::addColumn<QStringList>("period");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<bool>("panel");
    QTest::newRow("the year") << QStringList{} << QDate(2016, 1, 1) << QDate(2016, 12, 31) << true;
    QTest::newRow("March to June") << QStringList{"--from", "2016-03-01", "--to", "2016-06-30"}
                                   << QDate(2016, 3, 1) << QDate(2016, 6, 30) << true;
    QTest::newRow("ten days") << QStringList{"--from", "2016-03-01", "--to", "2016-03-10"}
                              << QDate(2016, 3, 1) << QDate(2016, 3, 10) << false;
}

void TestCliPlot::drawsTheEt0OfALongPeriod()
{
    QFETCH(QStringList, period);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(bool, panel);
    // A year of hourly records of a station whose latitude and altitude give its days an ET0.
    PlotTest t;
    QTemporaryDir dir;
    t.archive = {true, QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("anual.sqlite"))};
    const std::vector<DecodedRecord> records = chartfixture::decodeStored(
        chartfixture::storedRecords(366 * 24, 60, QDate(2016, 1, 1)), float(kStation));
    std::vector<DailySummary> days;
    {
        QString error;
        auto a = Archive::open(*parseArchiveUrl(t.archive.url, &error), Archive::Access::Create);
        QVERIFY2(a, qPrintable(a ? QString() : a.error().text()));
        ArchivedDownload download;
        download.serial = QStringLiteral("02080050");
        download.at = QDateTime(QDate(2017, 1, 2), QTime(8, 0));
        download.latitude = "34 36 12 S";
        download.altitude = "25";
        download.intervalMinutes = 60;
        const auto merged = (*a)->merge(download, records);
        QVERIFY2(merged, qPrintable(merged ? QString() : merged.error().text()));
        auto summaries = (*a)->dailySummaries(QStringLiteral("02080050"), from, to);
        QVERIFY2(summaries, qPrintable(summaries ? QString() : summaries.error().text()));
        days = *summaries;
    }
    QCOMPARE(
        t.run(QStringList{"plot", "--archive", "--serial", "02080050", "--png", kPng, "--size", "1200x900"} +
              period),
        0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());

    // The window's drawing of the period's records with the ET0 of its days.
    std::vector<DecodedRecord> drawn;
    for (const DecodedRecord &r : records)
        if (r.moment().date() >= from && r.moment().date() <= to)
            drawn.push_back(r);
    RecordSeries series = buildSeries(drawn);
    series.et0 = dailyEt0(days);
    QVERIFY(!series.et0.isEmpty());
    QCOMPARE(availableQuantities(series).contains(Quantity::Et0), panel);
    const QImage image = QImage::fromData(t.files.files.value(kPng), "PNG");
    QCOMPARE(image, renderPanels(series, availableQuantities(series), QSize(1200, 900), {}, nullptr,
                                 QStringLiteral("Estación 02080050"))
                        .convertToFormat(image.format()));
    if (!panel)
        return;
    // Not the same image as without the ET0 panel.
    RecordSeries without = series;
    without.et0.clear();
    QVERIFY(image != renderPanels(without, availableQuantities(without), QSize(1200, 900), {}, nullptr,
                                  QStringLiteral("Estación 02080050"))
                         .convertToFormat(image.format()));
}

QTEST_MAIN(TestCliPlot)
#include "tst_cli_plot.moc"
