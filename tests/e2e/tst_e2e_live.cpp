// SPDX-License-Identifier: GPL-3.0-or-later
// Live data and serial-number programming over a pseudo-terminal against logger-sim, through QSerialPort.
#include "e2etest.h"
#include "link/serialchannel.h"
#include "ops/discovery.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QTimer>

namespace {

// The raw values of the worked example: 02 BC, 02 58, 50, 00 96, 01 2C, 00 0E, 00 03, 00 7D.
const QString ExampleRaw = QStringLiteral("0x2BC,0x258,0x50,0x96,0x12C,0,0x0E,3,0x7D");

const QByteArray ExampleText = "[RH%]= 64%\r\n"
                               "Temp[\xBA"
                               "C]= 22.5\xBA"
                               "C\r\n"
                               "Dir Viento [\xBA]= 180\r\n"
                               "vel Viento [Km/h]= 5\r\n"
                               "Rad Solar kW/m2= .792\r\n"
                               "Presion Atm [kPa]= 100.7\r\n"
                               "Pluv [mm]= .6\r\n"
                               "Evaporacion= 1.25\r\n";

constexpr int Timeout = 10000;

// Discovery and the configuration import it starts, run for real; returns when the import has let go of the
// line.
void connectTo(E2eTest &t, SimProcess &sim)
{
    QVERIFY2(sim.started(), qPrintable(sim.errors()));
    t.ports.paths = {sim.devicePath()};
    t.window();
    t.w->connectLogger();
    QVERIFY(t.w->state().conectado);
    QCOMPARE(t.w->state().numpuerto, qint16(1));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(2).isOpen(), Timeout);
    QVERIFY(t.w->state().conectado);
}

// The window as a successful discovery on the simulator's port leaves it, without running one: the logger's
// frames are then counted from the first live request on.
void connectedWithoutDiscovery(E2eTest &t, SimProcess &sim)
{
    QVERIFY2(sim.started(), qPrintable(sim.errors()));
    t.ports.paths = {sim.devicePath()};
    MainState &st = t.window().state();
    st.numpuerto = 1;
    st.conectado = true;
    for (int n = 1; n <= 6; ++n) {
        t.w->channel(n).setPort(1);
        t.w->channel(n).configure(n == 6 ? 31 : n == 1 ? 21 : 1);
    }
}

} // namespace

class tst_E2eLive : public QObject
{
    Q_OBJECT
private slots:
    void liveThenStop();
    void valuesChange();
    void stopDuringStartWait();
    void extraByteShiftsFrames();
    void serialNumber_data();
    void serialNumber();
};

void tst_E2eLive::liveThenStop()
{
    SimProcess sim({"--live-raw", ExampleRaw});
    E2eTest t;
    connectTo(t, sim);
    if (QTest::currentTestFailed())
        return;
    const int boxesBefore = int(t.messages.shown.size());

    t.button("Command4")->click();
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("PARAR"));
    QCOMPARE(t.w->state().linea6, ExampleText);
    QTRY_VERIFY_WITH_TIMEOUT(sim.events().count(QStringLiteral("live")) >= 3, Timeout);
    QCOMPARE(t.w->Text60->toPlainText(),
             QString::fromLatin1(ExampleText).replace(QStringLiteral("\r\n"), "\n"));

    t.button("Command4")->click();
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(6).isOpen(), Timeout);
    QVERIFY(t.w->Text60->toPlainText().isEmpty());
    QVERIFY(t.w->Text60->isHidden());
    QCOMPARE(t.messages.shown.size(), boxesBefore);
    QVERIFY(!t.w->traceLines().contains(QStringLiteral("falta")));
    QCOMPARE(sim.errors(), QString());
}

void tst_E2eLive::valuesChange()
{
    SimProcess sim;
    E2eTest t;
    connectTo(t, sim);
    if (QTest::currentTestFailed())
        return;
    QSet<QString> seen;
    QObject::connect(t.w->Text60, &QPlainTextEdit::textChanged, t.w.get(), [&] {
        if (!t.w->Text60->toPlainText().isEmpty())
            seen.insert(t.w->Text60->toPlainText());
    });

    t.button("Command4")->click();
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= 3, Timeout);
    for (const QString &text : std::as_const(seen))
        QCOMPARE(text.count(QLatin1Char('\n')), 8);

    t.button("Command4")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(6).isOpen(), Timeout);
    QCOMPARE(sim.errors(), QString());
}

void tst_E2eLive::stopDuringStartWait()
{
    SimProcess sim({"--live-raw", ExampleRaw});
    E2eTest t;
    connectTo(t, sim);
    if (QTest::currentTestFailed())
        return;
    const int boxesBefore = int(t.messages.shown.size());

    // "PARAR" while the start still waits for the first frame; that frame then ends live mode.
    QTimer::singleShot(0, t.w.get(), [&] { t.button("Command4")->click(); });
    t.button("Command4")->click();

    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(6).isOpen(), Timeout);
    QVERIFY(!t.w->state().linea);
    QCOMPARE(t.w->state().linea6, ExampleText);
    QVERIFY(t.w->Text60->toPlainText().isEmpty());
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QCOMPARE(t.messages.shown.size(), boxesBefore);
}

void tst_E2eLive::extraByteShiftsFrames()
{
    SimProcess sim({"--live-raw", ExampleRaw, "--extra-live-byte-once", "1"});
    E2eTest t;
    connectedWithoutDiscovery(t, sim);
    if (QTest::currentTestFailed())
        return;

    t.button("Command4")->click();
    QCOMPARE(t.w->state().linea6, ExampleText);
    // The first frame came with one byte too many: from the second on every frame is read one byte late, and
    // its temperature pair is BC 02.
    QTRY_VERIFY2_WITH_TIMEOUT(t.w->state().linea6.contains("Temp[\xBA"
                                                           "C]=-1778.1\xBA"
                                                           "C"),
                              t.w->state().linea6.constData(), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(t.w->traceLines().contains(QStringLiteral("falta")), Timeout);

    t.button("Command4")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(6).isOpen(), Timeout);
}

void tst_E2eLive::serialNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    QTest::newRow("eight digits") << QStringLiteral("12345678") << QStringLiteral("12345678");
    QTest::newRow("three digits") << QStringLiteral("123") << QStringLiteral("12300000");
}

void tst_E2eLive::serialNumber()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    SimProcess sim;
    E2eTest t;
    connectTo(t, sim);
    if (QTest::currentTestFailed())
        return;

    QLineEdit *box = t.w->findChild<QLineEdit *>(QStringLiteral("Text10"));
    box->clear();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);

    QTRY_COMPARE_WITH_TIMEOUT(t.w->Label1->text(), QStringLiteral("Nº Enviado  ") + typed, Timeout);
    QVERIFY(box->isEnabled());
    QVERIFY(box->text().isEmpty());
    QVERIFY(!t.w->channel(3).isOpen());
    // logger-sim checks every byte of the exchange and stores the number.
    QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("serial ok ") + stored), Timeout);
    QCOMPARE(sim.errors(), QString());

    // The next import shows the number the logger now holds.
    t.button("configuracion")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.w->Label4->text(), QStringLiteral("Nro  : ") + stored, Timeout);
}

QTEST_MAIN(tst_E2eLive)
#include "tst_e2e_live.moc"
