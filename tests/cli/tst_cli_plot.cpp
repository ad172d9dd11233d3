// SPDX-License-Identifier: GPL-3.0-or-later
// "telelog-cli plot": the charts of a base file drawn by the module into a PNG, the same image the window's
// renderer draws; every refusal one line on standard error with its exit status.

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
};

void TestCliPlot::drawsWhatTheWindowDraws_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("quantities"); // empty: every quantity the logger measures
    QTest::addColumn<float>("nserie");
    QTest::newRow("defaults") << QStringList{} << QSize(1600, 1000) << QString() << 0.0f;
    QTest::newRow("evaporation model")
        << QStringList{"--serial", "02080050"} << QSize(1600, 1000) << QString() << 2080050.0f;
    QTest::newRow("size and quantities") << QStringList{"--size", "900x500", "--quantities", "rain,temp"}
                                         << QSize(900, 500) << QStringLiteral("rain,temp") << 0.0f;
    QTest::newRow("evaporation asked for")
        << QStringList{"--serial", "02080050", "--quantities", "evaporation", "--size", "640x200"}
        << QSize(640, 200) << QStringLiteral("evaporation") << 2080050.0f;
}

void TestCliPlot::drawsWhatTheWindowDraws()
{
    QFETCH(QStringList, options);
    QFETCH(QSize, size);
    QFETCH(QString, quantities);
    QFETCH(float, nserie);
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
    QCOMPARE(image, renderPanels(series, panels, size).convertToFormat(image.format()));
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
        << QStringList{"plot", kBase, "--png", kPng, "--quantities", "temp,snow"} << "'snow'";
    QTest::newRow("evaporation of an ordinary logger")
        << QStringList{"plot", kBase, "--png", kPng, "--quantities", "evaporation"} << "evaporation";
    QTest::newRow("serial not eight digits")
        << QStringList{"plot", kBase, "--png", kPng, "--serial", "208"} << "--serial";
    QTest::newRow("image over the base file") << QStringList{"plot", kBase, "--png", kBase} << "base file";
    QTest::newRow("no base file") << QStringList{"plot", "--png", kPng} << "missing argument FILE.rgt";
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
    QTest::newRow("base file missing") << "missing" << 5 << "cannot read /base/otro.rgt";
    QTest::newRow("erased memory") << "erased" << 5 << "holds no records";
    QTest::newRow("image cannot be written") << "unwritable" << 5 << "cannot write /salida/equipo.png";
    QTest::newRow("no drawing module") << "nomodule" << 7 << "not installed";
    QTest::newRow("module cannot run") << "badmodule" << 7 << "cannot run";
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

QTEST_MAIN(TestCliPlot)
#include "tst_cli_plot.moc"
