// SPDX-License-Identifier: GPL-3.0-or-later
// The button Graficos of the main window: where it sits, when it is enabled, and the chart window it opens.

// apptest.h uses SerialChannel without including it.
#include "link/serialchannel.h"

#include "archive/archive.h"
#include "chartfixture.h"
#include "charts/panelview.h"
#include "data/basefilecopy.h"
#include "support/apptest.h"
#include "windows/graficos.h"
#include "windows/progress.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBase = QStringLiteral("/base/equipo.rgt");
const QString kCsv = QStringLiteral("/datos/descarga.CSV");
// A day of records every 5 minutes from row 6: 288 records.
constexpr int kRecords = 288;

QByteArray imageBytes(int rows)
{
    const auto m = chartfixture::dayImage(kRecords, 5);
    return QByteArray(reinterpret_cast<const char *>(m->row(0)), qsizetype(rows) * Memoria::Cols);
}

// The logger's side of a download on a fake line: echo, confirmation, then one block per request, with the
// faults a test asks for.
struct ChartLogger
{
    FakeLine *line = nullptr;
    QByteArray image = imageBytes(4096);
    quint8 echo = 0x55;
    bool silent = false;
    int surplusAfterBlock = -1;
    int silenceAfterBlock = -1;
    int stage = 0;
    int block = 0;

    void attach(FakeLine *l)
    {
        line = l;
        line->onByte = [this](quint8 byte) { onByte(byte); };
    }

    void onByte(quint8 byte)
    {
        if (silent || byte == 0xBE)
            return;
        if (stage == 0 && byte == 0x55) {
            stage = 1;
            line->send(QByteArray(1, char(echo)));
        } else if (stage == 1 && byte == 0xAA) {
            stage = 2;
            line->send(QByteArray(1, char(0xAA)));
        } else if (stage == 2 && byte == 0x55 && block < 4096) {
            if (silenceAfterBlock >= 0 && block > silenceAfterBlock)
                return;
            QByteArray bytes = image.mid(block * 64, 64);
            if (block == surplusAfterBlock)
                bytes.append('\x00');
            line->send(bytes);
            ++block;
        }
    }
};

struct ChartsTest : AppTest
{
    ChartLogger logger;

    ChartsTest()
    {
        logger.attach(fake.bus.addLine(3));
        connectedOn(3);
        st().memoria.fill(0xFF);
    }
    QPushButton *graficos() const { return button("Command14"); }

    // A base file of the day read to its end: the button is enabled from here.
    void readBaseFile()
    {
        fake.files.files.insert(kBase, imageBytes(4099));
        fake.dialogs.replies = {kBase};
        button("Command43")->click();
        fake.messages.shown.clear();
        fake.dialogs.asked.clear();
    }
    // Starts a download and waits until its exchange is over (message shown, channel closed).
    void download()
    {
        button("Command13")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!fake.messages.shown.isEmpty() && !w->channel(4).isOpen(), 10000);
    }
};

} // namespace

class TestGraficosButton : public QObject
{
    Q_OBJECT
private slots:
    void sitsInTheDownloadFrameDisabled();
    void aCompleteDownloadEnablesIt_data();
    void aCompleteDownloadEnablesIt();
    void aFailedDownload_data();
    void aFailedDownload();
    void cancelDuringBlocksDisablesIt();
    void baseFile_data();
    void baseFile();
    void opensTheChartsOfMemoria();
    void theSavedImageNamesTheLogger_data();
    void theSavedImageNamesTheLogger();
    void theChartWindowLeavesTheMainWindowAlone();
    void aNewImageGivesANewChartWindow();
    void theArchiveSettingsReachTheChartWindow_data();
    void theArchiveSettingsReachTheChartWindow();
};

void TestGraficosButton::sitsInTheDownloadFrameDisabled()
{
    ChartsTest t;
    QVERIFY(t.w->startUp());
    QPushButton *b = t.graficos();
    QVERIFY(b);
    QCOMPARE(b, t.w->Command14);
    QCOMPARE(b->text(), QStringLiteral("Graficos"));
    QVERIFY(!b->isHidden());
    QVERIFY(!b->isEnabled());
    // Under the download's heading, in the right half, clear of every described control, the hidden ones too.
    const QRect g = b->geometry();
    QVERIFY(g.top() > t.find<QLabel>("Label9")->geometry().bottom());
    QVERIFY(g.left() > t.w->width() / 2);
    QVERIFY(t.w->rect().contains(g));
    for (QWidget *other : t.w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != b && other->metaObject() != &QFrame::staticMetaObject)
            QVERIFY2(!g.intersects(other->geometry()), qPrintable(other->objectName()));
}

void TestGraficosButton::aCompleteDownloadEnablesIt_data()
{
    QTest::addColumn<QString>("save"); // what becomes of the file
    QTest::newRow("file written") << "written";
    QTest::newRow("save dialog cancelled") << "cancelled";
    QTest::newRow("file cannot be written") << "fails";
}

void TestGraficosButton::aCompleteDownloadEnablesIt()
{
    QFETCH(QString, save);
    ChartsTest t;
    if (save != QStringLiteral("cancelled"))
        t.fake.dialogs.replies = {kCsv};
    t.fake.files.failWrite = save == QStringLiteral("fails");
    bool enabledDuringBlocks = true;
    connect(t.w->progressWindow().ProgressBar1, &QProgressBar::valueChanged, t.w.get(), [&](int v) {
        if (v == 100)
            enabledDuringBlocks = t.graficos()->isEnabled();
    });
    // The download's success comes before the export has decoded the records.
    bool enabledAtSuccess = true;
    t.fake.messages.onShow = [&](const QString &text) {
        if (text == QStringLiteral("La descarga de datos se realizó con exito"))
            enabledAtSuccess = t.graficos()->isEnabled();
    };

    t.button("Command13")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(4).isOpen() && t.button("Command13")->isEnabled(), 10000);
    QVERIFY(t.fake.messages.texts().contains(QStringLiteral("La descarga de datos se realizó con exito")));

    QVERIFY(!enabledDuringBlocks);
    QVERIFY(!enabledAtSuccess);
    QVERIFY(t.graficos()->isEnabled());
    QCOMPARE(t.fake.files.files.contains(kCsv), save == QStringLiteral("written"));
}

void TestGraficosButton::aFailedDownload_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("enabled"); // after a base file had enabled it
    // Before the logger confirms, memoria is untouched and its records stay chartable.
    QTest::newRow("logger silent") << "silent" << true;
    QTest::newRow("wrong echo") << "echo" << true;
    // Once blocks arrive, the image is half replaced.
    QTest::newRow("surplus byte after block 10") << "surplus" << false;
}

void TestGraficosButton::aFailedDownload()
{
    QFETCH(QString, fault);
    QFETCH(bool, enabled);
    ChartsTest t;
    t.readBaseFile();
    QVERIFY(t.graficos()->isEnabled());
    t.logger.silent = fault == QStringLiteral("silent");
    t.logger.echo = fault == QStringLiteral("echo") ? 0x41 : 0x55;
    t.logger.surplusAfterBlock = fault == QStringLiteral("surplus") ? 10 : -1;

    t.download();

    QVERIFY(!t.fake.messages.texts().contains(QStringLiteral("La descarga de datos se realizó con exito")));
    QCOMPARE(t.graficos()->isEnabled(), enabled);
    QVERIFY(t.fake.dialogs.asked.isEmpty());
}

void TestGraficosButton::cancelDuringBlocksDisablesIt()
{
    ChartsTest t;
    t.readBaseFile();
    t.logger.silenceAfterBlock = 20;
    t.button("Command13")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.st().conti, 21, 10000);
    QVERIFY(!t.graficos()->isEnabled());

    t.w->progressWindow().Command45->click();

    QVERIFY(!t.w->channel(4).isOpen());
    QVERIFY(t.button("Command13")->isEnabled());
    QVERIFY(!t.graficos()->isEnabled());
}

void TestGraficosButton::baseFile_data()
{
    QTest::addColumn<bool>("before"); // a base file had enabled it
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("after");
    QTest::newRow("read") << false << "read" << true;
    QTest::newRow("read again") << true << "read" << true;
    QTest::newRow("short file") << false << "short" << true;
    // Nothing of memoria changes before the copy: what it held stays chartable, or not.
    QTest::newRow("dialog cancelled, nothing before") << false << "cancel" << false;
    QTest::newRow("dialog cancelled, records before") << true << "cancel" << true;
    QTest::newRow("unreadable file") << true << "unreadable" << true;
    // The copy started and failed: the image is not whole.
    QTest::newRow("copy fails") << true << "copyfails" << false;
}

void TestGraficosButton::baseFile()
{
    QFETCH(bool, before);
    QFETCH(QString, how);
    QFETCH(bool, after);
    ChartsTest t;
    if (before)
        t.readBaseFile();
    QCOMPARE(t.graficos()->isEnabled(), before);

    if (how == QStringLiteral("read")) {
        t.fake.files.files.insert(kBase, imageBytes(4099));
        t.fake.dialogs.replies = {kBase};
    } else if (how == QStringLiteral("short")) {
        t.fake.files.files.insert(kBase, imageBytes(8));
        t.fake.dialogs.replies = {kBase};
    } else if (how == QStringLiteral("unreadable")) {
        t.fake.files.failRead = true;
        t.fake.dialogs.replies = {kBase};
    } else if (how == QStringLiteral("copyfails")) {
        t.fake.files.files.insert(kBase, imageBytes(4099));
        t.fake.dialogs.replies = {kBase};
        t.st().memo = Memoria::Rows;
    }
    t.button("Command43")->click();

    QCOMPARE(t.graficos()->isEnabled(), after);
    QCOMPARE(t.fake.messages.texts().contains(QStringLiteral("El archivo se proceso con exito")),
             how == QStringLiteral("read") || how == QStringLiteral("short"));
}

void TestGraficosButton::opensTheChartsOfMemoria()
{
    ChartsTest t;
    t.st().Nserie = 2080050; // an evaporation model: seven panels
    t.readBaseFile();
    QVERIFY(!t.w->chartWindow());

    t.graficos()->click();

    graficos *charts = t.w->chartWindow();
    QVERIFY(charts);
    QVERIFY(charts->isVisible());
    QCOMPARE(charts->series().size(), kRecords);
    QVERIFY(charts->series().evaporation);
    QCOMPARE(charts->panels().size(), 7);
    const RecordSeries expected = buildSeries(decodeRecords(t.st().memoria, kMemo, t.st().Nserie));
    QCOMPARE(charts->series().times, expected.times);
    QCOMPARE(charts->series().channel(Channel::Temperatura), expected.channel(Channel::Temperatura));
}

void TestGraficosButton::theSavedImageNamesTheLogger_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("ubicacion");
    QTest::addColumn<QString>("source");
    QTest::newRow("serial and location")
        << "02080050"
        << "Estacion Norte" << QStringLiteral("Estación 02080050, Estacion Norte");
    QTest::newRow("location of blanks") << "02070001"
                                        << "     " << QStringLiteral("Estación 02070001");
    QTest::newRow("a nibble above 9") << "0207000B"
                                      << "Sur" << QStringLiteral("Estación 0207000B, Sur");
    QTest::newRow("no configuration read") << ""
                                           << "" << QStringLiteral("Estación sin número de serie");
}

void TestGraficosButton::theSavedImageNamesTheLogger()
{
    QFETCH(QString, serial);
    QFETCH(QString, ubicacion);
    QFETCH(QString, source);
    ChartsTest t;
    // As the last configuration read left it.
    t.st().serial = SerialNumber::fromText(serial).value_or(SerialNumber());
    t.w->Text3->setText(ubicacion);
    t.readBaseFile();
    t.graficos()->click();
    QVERIFY(t.w->chartWindow());
    QCOMPARE(t.w->chartWindow()->imageSource(), source);
}

void TestGraficosButton::theChartWindowLeavesTheMainWindowAlone()
{
    ChartsTest t;
    t.readBaseFile();
    t.w->Timer1->start();
    t.st().hora = 0.5;
    t.st().rec.renglon = "sin tocar";
    const std::vector<quint8> memoria(t.st().memoria.row(0), t.st().memoria.row(0) + 4099 * 64);
    QMap<QString, bool> enabled;
    for (QPushButton *b : t.w->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        enabled.insert(b->objectName(), b->isEnabled());

    t.graficos()->click();
    graficos *charts = t.w->chartWindow();
    QVERIFY(charts);
    charts->zoom(charts->timeRange().min, 0.5);
    charts->close();

    QVERIFY(!charts->isVisible());
    QVERIFY(t.w->Timer1->isActive());
    QCOMPARE(t.st().hora, 0.5);
    QCOMPARE(t.st().rec.renglon, QByteArray("sin tocar"));
    QVERIFY(std::equal(memoria.begin(), memoria.end(), t.st().memoria.row(0)));
    for (QPushButton *b : t.w->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        QCOMPARE(b->isEnabled(), enabled.value(b->objectName()));
    QVERIFY(t.fake.messages.shown.isEmpty());
    QVERIFY(t.fake.dialogs.asked.isEmpty());
}

void TestGraficosButton::aNewImageGivesANewChartWindow()
{
    ChartsTest t;
    t.readBaseFile();
    t.graficos()->click();
    QCOMPARE(t.w->chartWindow()->series().size(), kRecords);

    // A shorter base file: rows 0..9 of the day, that is records of rows 6..9, the rest of memoria as before.
    t.st().memoria.fill(0xFF);
    t.fake.files.files.insert(kBase, imageBytes(10));
    t.fake.dialogs.replies = {kBase};
    t.button("Command43")->click();
    t.graficos()->click();

    QCOMPARE(t.w->chartWindow()->series().size(), 8);
}

void TestGraficosButton::theArchiveSettingsReachTheChartWindow_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("archived"); // a download of the day already merged into the archive
    QTest::newRow("archiving off") << false << true;
    QTest::newRow("archiving on, no archive yet") << true << false;
    QTest::newRow("archiving on, a station archived") << true << true;
}

void TestGraficosButton::theArchiveSettingsReachTheChartWindow()
{
    QFETCH(bool, enabled);
    QFETCH(bool, archived);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("archive.sqlite"));
    if (archived) {
        QString error;
        ArchiveResult<std::unique_ptr<Archive>> archive =
            Archive::open(*parseArchiveUrl(url, &error), Archive::Access::Create);
        QVERIFY2(archive, qPrintable(archive.error().text()));
        ArchivedDownload download;
        download.serial = QStringLiteral("02080010");
        const auto merged =
            (*archive)->merge(download, decodeRecords(*chartfixture::dayImage(kRecords, 5), kMemo, 0));
        QVERIFY2(merged, qPrintable(merged.error().text()));
    }
    ChartsTest t;
    t.w->setArchiveSettings({enabled, url});
    t.readBaseFile();
    t.graficos()->click();

    graficos *charts = t.w->chartWindow();
    QVERIFY(charts);
    // The station list is read on a thread of its own.
    QTRY_VERIFY(!charts->loading());
    QCOMPARE(charts->historico->isHidden(), !enabled);
    QCOMPARE(charts->mostrar->isEnabled(), archived);
    QCOMPARE(charts->estacion->count(), enabled && archived ? 1 : 0);
    QCOMPARE(charts->nota->text().startsWith(QLatin1String("historico:")), enabled && !archived);
    // The window opens on the records of the base file whatever the archive holds.
    QCOMPARE(charts->series().size(), kRecords);
    QVERIFY(t.fake.messages.shown.isEmpty());
}

QTEST_MAIN(TestGraficosButton)
#include "tst_graficosbutton.moc"
