// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration read and write through the window, over a pseudo-terminal against logger-sim.

#include "link/serialchannel.h"

#include "data/codepage.h"
#include "e2etest.h"
#include "ops/discovery.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

QString fixed(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

// Discovery as at start-up; it ends with the configuration read, which finishes while the window is idle.
bool readDone(inicio &w)
{
    return w.state().contador == 0 && !w.channel(2).isOpen() && w.Timer1->isActive();
}

} // namespace

class TestE2eConfig : public QObject
{
    Q_OBJECT
private slots:
    void writeThenReadBack();
    void byteAfterTheRecord();
};

void TestE2eConfig::writeThenReadBack()
{
    SimProcess sim({QStringLiteral("--serial"), QStringLiteral("02080057"), QStringLiteral("--user"),
                    QStringLiteral("Servicio Meteorologico"), QStringLiteral("--location"),
                    QStringLiteral("Estacion Norte"), QStringLiteral("--lat"), QStringLiteral("34 35 S"),
                    QStringLiteral("--lon"), QStringLiteral("58 22 O"), QStringLiteral("--alt"),
                    QStringLiteral("25"), QStringLiteral("--interval"), QStringLiteral("10"),
                    QStringLiteral("--clock"), QStringLiteral("2016-09-07T10:15:00")});
    QVERIFY(sim.started());
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    inicio &w = t.window();
    w.connectLogger();
    QCOMPARE(w.state().numpuerto, qint16(1));
    QTRY_VERIFY_WITH_TIMEOUT(readDone(w) && !w.Text7->text().isEmpty(), 10000);

    QCOMPARE(w.Label4->text(), QStringLiteral("Nro  : 02080057"));
    QCOMPARE(w.state().Nserie, 2080057.0f);
    QCOMPARE(w.Text2->text(), fixed(QStringLiteral("Servicio Meteorologico"), 30));
    QCOMPARE(w.Text3->text(), fixed(QStringLiteral("Estacion Norte"), 35));
    QCOMPARE(w.Text4->text(), fixed(QStringLiteral("34 35 S"), 15));
    QCOMPARE(w.Text5->text(), fixed(QStringLiteral("58 22 O"), 15));
    QCOMPARE(w.Text7->text(), fixed(QStringLiteral("25"), 5));
    QCOMPARE(w.state().CONF_MUE, quint8(0x10));
    QVERIFY(w.Option3->isChecked());
    QVERIFY(!w.Option1->isVisibleTo(&w));
    QCOMPARE(w.fecha1->text(), QStringLiteral("07/09/2016"));
    QVERIFY2(w.MaskEdBox2->text().startsWith(QStringLiteral("10:1")), qPrintable(w.MaskEdBox2->text()));
    QVERIFY(
        w.state().textoconf.startsWith(QStringLiteral("Muestras cada  10 Minutos\r\nNro  : 02080057\r\n")));

    // The operator edits everything and sends it.
    t.button("Command2")->click();
    w.Text2->setText(QStringLiteral("Instituto del Clima €"));
    w.Text3->setText(QStringLiteral("Cerro Alto"));
    w.Text4->setText(QStringLiteral("31º 25' S"));
    w.Text5->setText(QStringLiteral("64º 11' O"));
    w.Text7->setText(QStringLiteral("1200"));
    w.Option4->click();
    w.fecha1->setText(QStringLiteral("03/03/2016"));
    w.MaskEdBox2->setText(QStringLiteral("09:05:06"));
    w.MaskEdBox2->setCursorPosition(7);
    QTest::keyClick(w.MaskEdBox2, '7');
    t.messages.shown.clear();
    t.button("Command3")->click();
    QCOMPARE(t.messages.shown.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!w.channel(5).isOpen() && w.state().contador == 108, 10000);

    const QByteArray payload = stringToCp1252(fixed(QStringLiteral("Instituto del Clima €"), 30)) +
                               fixed(QStringLiteral("Cerro Alto"), 35).toLatin1() +
                               stringToCp1252(fixed(QStringLiteral("31º 25' S"), 15)) +
                               stringToCp1252(fixed(QStringLiteral("64º 11' O"), 15)) + QByteArray("1200 ") +
                               QByteArray::fromHex("15090507030316");
    QCOMPARE(w.state().trama, payload);
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.events().contains(QStringLiteral("write ok ") + QString::fromLatin1(payload.toHex())), 5000);

    // Read back: the logger holds what was written and its clock runs from the time sent.
    t.button("configuracion")->click();
    QTRY_VERIFY_WITH_TIMEOUT(readDone(w) && sim.events().count(QStringLiteral("read ok")) == 2, 10000);
    QCOMPARE(w.Text2->text(), fixed(QStringLiteral("Instituto del Clima €"), 30));
    QCOMPARE(w.Text3->text(), fixed(QStringLiteral("Cerro Alto"), 35));
    QCOMPARE(w.Text4->text(), fixed(QStringLiteral("31º 25' S"), 15));
    QCOMPARE(w.Text5->text(), fixed(QStringLiteral("64º 11' O"), 15));
    QCOMPARE(w.Text7->text(), QStringLiteral("1200 "));
    QCOMPARE(w.state().CONF_MUE, quint8(0x15));
    QCOMPARE(w.state().minutos, QStringLiteral("15"));
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(w.option(i)->isVisibleTo(&w), i == 4);
    QCOMPARE(w.fecha1->text(), QStringLiteral("03/03/2016"));
    QVERIFY2(w.MaskEdBox2->text().startsWith(QStringLiteral("09:05:")), qPrintable(w.MaskEdBox2->text()));
    QCOMPARE(w.Label4->text(), QStringLiteral("Nro  : 02080057"));
    QCOMPARE(t.messages.shown.size(), 1);
    // Every answer of the program was the one the logger expected.
    QCOMPARE(sim.errors(), QString());
}

void TestE2eConfig::byteAfterTheRecord()
{
    SimProcess sim({QStringLiteral("--read-extra-byte")});
    QVERIFY(sim.started());
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    inicio &w = t.window();
    w.connectLogger();
    QTRY_VERIFY_WITH_TIMEOUT(readDone(w) && sim.events().contains(QStringLiteral("read ok")), 10000);
    // Channel 2 was closed with the answer to byte 113: the extra byte finds no one to read it.
    QCOMPARE(w.Label4->text(), QStringLiteral("Nro  : 02080057"));
    QVERIFY(!w.traceLines().contains(QStringLiteral("error en contador")));

    // The next read is whole all the same.
    w.Text2->clear();
    t.button("configuracion")->click();
    QTRY_VERIFY_WITH_TIMEOUT(readDone(w) && sim.events().count(QStringLiteral("read ok")) == 2, 10000);
    QCOMPARE(w.Text2->text().size(), 30);
    QVERIFY(!w.traceLines().contains(QStringLiteral("error en contador")));
    QCOMPARE(sim.errors(), QString());
}

QTEST_MAIN(TestE2eConfig)
#include "tst_e2e_config.moc"
