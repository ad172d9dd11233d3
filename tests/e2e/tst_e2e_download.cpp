// SPDX-License-Identifier: GPL-3.0-or-later
// e2etest.h uses SerialChannel without including it.
#include "link/serialchannel.h"

#include "e2etest.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A small known memory: rows 0..5 the logger's own, two records in rows 6 and 7, erased memory after them.
QByteArray knownImage()
{
    QByteArray image(4096 * 64, '\xFF');
    const QByteArray clockA("\x12\x30\x45\x07\x09\x16", 6);
    const QByteArray clockB("\x12\x35\x00\x07\x09\x16", 6);
    const QByteArray readings("\x01\xF4\x02\x71\x50\x00\x96\x01\x2C\x00\x0E\x03", 12);
    auto put = [&](int row, int half, const QByteArray &clock) {
        const int at = row * 64 + half * 32;
        image.replace(at, 6, clock);
        image.replace(at + 8, 12, readings);
    };
    for (int r = 0; r < 6; ++r)
        put(r, 0, clockA);
    put(6, 0, clockA);
    put(6, 1, clockB);
    put(7, 0, clockA);
    image[7 * 64 + 10] = '\x01';
    image[7 * 64 + 11] = '\x2C';
    return image;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestE2eDownload : public QObject
{
    Q_OBJECT
private slots:
    void downloadAndExport();
    void wrongEchoOverThePty();
};

void TestE2eDownload::downloadAndExport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString imagePath = dir.filePath(QStringLiteral("memoria.bin"));
    QVERIFY(writeFile(imagePath, knownImage()));
    SimProcess sim({QStringLiteral("--memory"), imagePath, QStringLiteral("--serial"),
                    QStringLiteral("02079999"), QStringLiteral("--location"),
                    QStringLiteral("Estacion Norte")});
    QVERIFY(sim.started());

    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    const QString csvPath = dir.filePath(QStringLiteral("datos.CSV"));
    t.dialogs.replies = {csvPath};
    inicio &w = t.window();
    // Start-up as the program runs it: regional check, splash, discovery and the configuration read.
    QVERIFY(w.startUp());
    QCOMPARE(w.state().numpuerto, qint16(1));
    // The configuration read that discovery starts goes on in its own receive handler; it holds the port
    // until done.
    QTRY_VERIFY_WITH_TIMEOUT(!w.channel(2).isOpen(), 10000);
    t.messages.shown.clear();

    // Waited for in a real event loop: QTRY's polling would add its own pause to each of the 4096 round
    // trips.
    QTimer asked;
    asked.setSingleShot(true);
    QSignalSpy askedSpy(&asked, &QTimer::timeout);
    t.messages.onShow = [&](const QString &text) {
        if (text == QStringLiteral("Desea Abrir Archivo"))
            asked.start(0);
    };
    t.button("Command13")->click();
    QVERIFY(askedSpy.wait(60000));

    QCOMPARE(t.messages.texts().first(), QStringLiteral("La descarga de datos se realizó con exito"));
    QCOMPARE(t.opener.opened, QStringList{csvPath});
    QCOMPARE(w.state().conti, kMemo);
    QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("download ok")), 5000);
    QCOMPARE(sim.errors(), QString());

    QByteArray file = readFile(csvPath);
    // The one line that depends on the moment of the export.
    static const QRegularExpression stamp(
        QStringLiteral("proceso realizado el \\d\\d/\\d\\d/\\d{4}  a las \\d\\d:\\d\\d:\\d\\d\r\n"));
    QString text = QString::fromLatin1(file);
    QVERIFY2(stamp.match(text).hasMatch(), qPrintable(text.left(200)));
    file = text.replace(stamp, QStringLiteral("STAMP\r\n")).toLatin1();

    // The configuration text is the configuration read's, carried unchanged.
    const QByteArray expected =
        QByteArray(" Equipo Registrador VINTOR \r\n"
                   "STAMP\r\n"
                   "\r\n"
                   "Datos de configuracion\r\n") +
        w.state().textoconf.toLatin1() +
        "Fecha,Hora,RH[%],Temp[\xBA"
        "C],Dir Viento [\xBA], Dir Viento (R) ,Vel Viento[km/h],Rad Solar [KW/m2],Pres. Atm "
        "[kPa],Plu parcial[mm]\r\n"
        "07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n"
        "07/09/2016,12:35:00, 38, 25, 180,S, 5, .8, 100.7, .6\r\n"
        "07/09/2016,12:30:45, 38,-7.5, 180,S, 5, .8, 100.7, .6\r\n"
        "\r\n";
    QCOMPARE(file, expected);
    for (const char *name : {"Command1", "Command43", "Command13", "Command2", "configuracion", "Command4"})
        QVERIFY2(t.button(name)->isEnabled(), name);
}

void TestE2eDownload::wrongEchoOverThePty()
{
    SimProcess sim({QStringLiteral("--wrong-echo"), QStringLiteral("41")});
    QVERIFY(sim.started());
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    inicio &w = t.window();
    // Discovery only needs the probe answered; the download is what is under test.
    w.state().numpuerto = 1;
    w.state().memo = kMemo;
    for (int c = 1; c <= 6; ++c) {
        w.channel(c).setPort(1);
        w.channel(c).configure(c == 6 ? 31 : c == 1 ? 21 : 1);
    }

    t.button("Command13")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!t.messages.shown.isEmpty(), 10000);
    QCOMPARE(t.messages.texts(), QStringList{QStringLiteral("Error en comunicacion ")});
    QVERIFY(!w.channel(4).isOpen());
    QVERIFY(t.button("Command1")->isEnabled());
    QVERIFY(!t.button("Command13")->isEnabled());
    QCOMPARE(w.state().contador, 1);
}

QTEST_MAIN(TestE2eDownload)
#include "tst_e2e_download.moc"
