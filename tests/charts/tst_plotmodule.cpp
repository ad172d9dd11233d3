// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/chartimage.h"
#include "charts/panelchart.h"
#include "data/basefilecopy.h"

#include "chartfixture.h"

#include <QImage>
#include <QProcess>
#include <QTest>

namespace {

// A module that never starts, outlasts the wait or crashes gives status -1, which no test row
// expects, so it can't pass for a refusal with its own exit code.
struct Run
{
    int status = -1;
    QByteArray out, err;
};

// Feeds the module the whole input at once and blocks until it ends. waitForFinished also moves
// the bytes both ways, so a large input and a large PNG can't block each other on full pipes.
Run plot(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    // The module chooses the offscreen platform itself; a display it cannot reach must not matter.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform inherited from the test's own environment would make the choice for the module
    // and hide a module that fails to make it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TELELOG_PLOT_PATH), args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    // Qt closes the channel only after the buffered input has been written. Without the end of
    // input, a module that reads to the end would wait until the time limit.
    p.closeWriteChannel();
    // On a timeout the default Run is returned, and the destructor of p kills the process, so none
    // is left behind.
    if (!p.waitForFinished(60000))
        return {};
    // exitCode means something only after a normal exit, hence the -1 for a crash.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Reads on from row 0 across the following rows, so it relies on Memoria keeping its rows
// contiguous. The bytes are copied, and the result may outlive m.
QByteArray baseFile(const Memoria &m)
{
    return QByteArray(reinterpret_cast<const char *>(m.row(0)), kBaseFileBytes);
}

// Counts the pixels whose red, green and blue each lie within 10 of the colour; alpha is ignored.
// For (200, 100, 50), a pixel (208, 95, 60) counts and (211, 100, 50) does not.
int countNear(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qAbs(qRed(p) - color.red()) <= 10 && qAbs(qGreen(p) - color.green()) <= 10 &&
                 qAbs(qBlue(p) - color.blue()) <= 10;
        }
    return n;
}

} // namespace

// The drawing module the command line runs: a base file's bytes in, the panels' PNG out, without a display;
// every refusal leaves standard output empty and says why on standard error.
class TestPlotModule : public QObject
{
    Q_OBJECT

private slots:
    void drawsThePanels_data();
    void drawsThePanels();
    void refusals_data();
    void refusals();
    void inputInPiecesIsReadToItsEnd();
};

void TestPlotModule::drawsThePanels_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QSize>("size");
    // Channels travel as int and are cast back to Channel in drawsThePanels.
    QTest::addColumn<QList<int>>("drawn");  // channels that must show
    QTest::addColumn<QList<int>>("absent"); // channels of panels not asked for
    // Gives no --size, so this row pins the default of 1600 by 1000.
    QTest::newRow("defaults, ordinary logger")
        << QStringList{"--serial", "2070001"} << QSize(1600, 1000)
        << QList<int>{int(Channel::Temperatura), int(Channel::Humedad), int(Channel::Lluvia),
                      int(Channel::Velocidad),   int(Channel::Presion), int(Channel::Radiacion)}
        << QList<int>{int(Channel::Evaporacion)};
    QTest::newRow("evaporation model")
        << QStringList{"--serial", "2080050", "--size", "900x1200"} << QSize(900, 1200)
        << QList<int>{int(Channel::Evaporacion), int(Channel::Temperatura)} << QList<int>{};
    // Asking for rain must bring two channels, the rain and its total.
    QTest::newRow("size and quantities")
        << QStringList{"--size", "800x600", "--quantities", "rain,temp"} << QSize(800, 600)
        << QList<int>{int(Channel::Lluvia), int(Channel::LluviaTotal), int(Channel::Temperatura)}
        << QList<int>{int(Channel::Radiacion), int(Channel::Presion), int(Channel::Velocidad)};
}

void TestPlotModule::drawsThePanels()
{
    QFETCH(QStringList, args);
    QFETCH(QSize, size);
    QFETCH(QList<int>, drawn);
    QFETCH(QList<int>, absent);
    // 288 records 5 minutes apart make 1440 minutes, one full day.
    const Run run = plot(args, baseFile(*chartfixture::dayImage(288, 5)));
    QVERIFY2(run.status == 0, run.err.constData());
    // Success must be silent: even a warning on standard error fails the row.
    QVERIFY(run.err.isEmpty());
    const QImage image = QImage::fromData(run.out, "PNG");
    QCOMPARE(image.size(), size);
    // More than 100 pixels are asked for, so a few stray matches don't pass for a drawn curve.
    for (int c : drawn)
        QVERIFY2(countNear(image, channelColor(Channel(c))) > 100, qPrintable(QString::number(c)));
    // Exactly zero, so a channel listed as absent needs a colour more than 10 away, in some
    // component, from everything the row does draw.
    for (int c : absent)
        QCOMPARE(countNear(image, channelColor(Channel(c))), 0);
}

// The rows expect status 2 for arguments or ET0 lines that can't be used, 3 for input without
// records and 4 for input whose length doesn't fit.
void TestPlotModule::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    // A good base file, so the rows that pass it whole are refused for their arguments or the
    // length alone.
    const QByteArray day = baseFile(*chartfixture::dayImage(288, 5));
    auto erased = std::make_unique<Memoria>();
    erased->fill(0xFF);
    QTest::newRow("size zero") << QStringList{"--size", "0x10"} << day << 2 << "--size";
    QTest::newRow("size too large") << QStringList{"--size", "9000x10"} << day << 2 << "--size";
    QTest::newRow("size not a size") << QStringList{"--size", "big"} << day << 2 << "--size";
    QTest::newRow("unknown quantity") << QStringList{"--quantities", "temp,snow"} << day << 2 << "snow";
    QTest::newRow("evaporation of an ordinary logger")
        << QStringList{"--serial", "2070001", "--quantities", "evaporation"} << day << 2 << "evaporation";
    QTest::newRow("serial not a number") << QStringList{"--serial", "abc"} << day << 2 << "--serial";
    QTest::newRow("unknown option") << QStringList{"--colour"} << day << 2 << "colour";
    QTest::newRow("erased memory") << QStringList{} << baseFile(*erased) << 3 << "no records";
    QTest::newRow("empty input") << QStringList{} << QByteArray() << 3 << "no records";
    // This row needs a base file of more than 200000 bytes; with a smaller one, left() would
    // return it whole and nothing would be missing.
    QTest::newRow("input shorter than said")
        << QStringList{"--length", QString::number(day.size())} << day.left(200000) << 4 << "200000 of";
    QTest::newRow("input longer than said") << QStringList{"--length", "1000"} << day << 4 << "of 1000 bytes";
    QTest::newRow("length not a number") << QStringList{"--length", "mucho"} << day << 2 << "--length";
    QTest::newRow("input longer than a base file")
        << QStringList{} << day + QByteArray(64, '\xFF') << 4 << "more than";
    const QByteArray records = chartfixture::storedRecords(288, 5, QDate(2016, 9, 1));
    const QByteArray et0 = "2016-09-01,3.5\n";
    // Announces the byte length of the ET0 lines, which follow the records in the input. For et0
    // that is 15, giving "--et0 15".
    auto withEt0 = [](const QByteArray &lines, QStringList more = {}) {
        return QStringList{"--records", "--et0", QString::number(lines.size())} + more;
    };
    // The lengths agree here, so only the content of the line can be refused.
    QTest::newRow("et0 lines that are not days") << withEt0("ayer,3.5\n") << records + "ayer,3.5\n"
                                                 << 2 << "--et0: line 1";
    QTest::newRow("et0 longer than the input") << withEt0(records + records) << records << 4 << "before the";
    QTest::newRow("et0 length not a number")
        << QStringList{"--records", "--et0", "x"} << records << 2 << "--et0";
    // Announces 16 bytes where 15 follow the records, so the ET0 part takes the last byte of the
    // last record and leaves that record incomplete.
    QTest::newRow("et0 leaves part of a record")
        << withEt0(et0 + "x") << records + et0 << 4 << "not whole records";
    // Lengths and lines are good; what is refused is an ET0 panel for records that cover a single
    // day.
    QTest::newRow("et0 of a day's records")
        << withEt0(et0, {"--quantities", "temp,et0"}) << records + et0 << 2 << "over 60 days";
}

void TestPlotModule::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, says);
    const Run run = plot(args, input);
    QCOMPARE(run.status, status);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(says), run.err.constData());
    // One newline means the reason is a single line, with no usage text or Qt warning beside it.
    QCOMPARE(run.err.count('\n'), 1);
}

// Drives QProcess itself because plot() hands over the input in one go. The image is full, so
// losing the second half would change the drawing.
void TestPlotModule::inputInPiecesIsReadToItsEnd()
{
    // The writer pauses half-way, so that the module finds the pipe empty before the rest comes.
    const QByteArray image = baseFile(*chartfixture::dayImage(int(kImageRecords), 5));
    QProcess p;
    p.start(QStringLiteral(TELELOG_PLOT_PATH), {QStringLiteral("--size"), QStringLiteral("640x400"),
                                                QStringLiteral("--length"), QString::number(image.size())});
    QVERIFY(p.waitForStarted());
    p.write(image.left(image.size() / 2));
    // Starts the first half on its way into the pipe; otherwise it could sit in QProcess's buffer
    // and leave together with the second. The wait that follows gives the module time to drain it.
    QVERIFY(p.waitForBytesWritten(10000));
    QTest::qWait(300);
    p.write(image.mid(image.size() / 2));
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const QImage drawn = QImage::fromData(p.readAllStandardOutput(), "PNG");
    const RecordSeries whole = imageSeries(image, 0);
    // Checks the reference first: a series cut short here would make the image comparison prove
    // less.
    QCOMPARE(whole.size(), int(kImageRecords));
    // QImage's comparison fails on differing formats even when the pixels match, so the reference
    // takes the format the PNG was decoded to.
    QCOMPARE(
        drawn,
        renderPanels(whole, availableQuantities(whole), QSize(640, 400)).convertToFormat(drawn.format()));
}

// Not the guiless main, because renderPanels also draws in the test's own process.
QTEST_MAIN(TestPlotModule)
#include "tst_plotmodule.moc"
