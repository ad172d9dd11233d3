// SPDX-License-Identifier: GPL-3.0-or-later
// After an exchange that the logger left unfinished (a configuration read or write that stopped half-way, a
// "PARAR" whose last frame never came), every operation reaches the same logger again, over a
// pseudo-terminal against logger-sim, through QSerialPort.
#include "e2etest.h"
#include "link/serialchannel.h"
#include "ops/discovery.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int Timeout = 10000;

const QString NoLogger = QStringLiteral("No hay equipo conectado");

QString success(int port)
{
    return QStringLiteral(" Conexion en COM ") + QString::number(port) + QStringLiteral("  @ 19200 bps ");
}

// Start-up as the program runs it: discovery and the configuration read it starts.
void discover(E2eTest &t, SimProcess &sim)
{
    QVERIFY2(sim.started(), qPrintable(sim.errors()));
    t.ports.paths = {sim.devicePath()};
    QVERIFY(t.window().startUp());
    QCOMPARE(t.w->state().numpuerto, qint16(1));
}

// Leaves the exchange of the row unfinished, with its channel still open.
void leaveUnfinished(E2eTest &t, SimProcess &sim, const QString &stop)
{
    discover(t, sim);
    if (QTest::currentTestFailed())
        return;
    if (stop.startsWith(QLatin1String("read"))) {
        QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("read stopped ") + stop.mid(5)),
                                 Timeout);
        QVERIFY(t.w->channel(2).isOpen());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(2).isOpen(), Timeout);
    if (stop == QLatin1String("write")) {
        t.button("Command2")->click();
        t.button("Command3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("write stopped 30")), Timeout);
        QVERIFY(t.w->channel(5).isOpen());
        return;
    }
    t.button("Command4")->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("live stopped 3")), Timeout);
    t.button("Command4")->click();
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QVERIFY(t.w->channel(6).isOpen());
}

} // namespace

class TestE2eRecovery : public QObject
{
    Q_OBJECT
private slots:
    void afterAnUnfinishedExchange_data();
    void afterAnUnfinishedExchange();
};

void TestE2eRecovery::afterAnUnfinishedExchange_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("then");

    // The logger gives a half-done exchange up after its idle time; each stop hits the first exchange only.
    const QStringList common{QStringLiteral("--fault-once"), QStringLiteral("--idle-reset-ms"),
                             QStringLiteral("100")};
    const QList<std::pair<QString, QStringList>> stops = {
        {QStringLiteral("read 5"), {QStringLiteral("--stop-read-after"), QStringLiteral("5")}},
        {QStringLiteral("read 60"), {QStringLiteral("--stop-read-after"), QStringLiteral("60")}},
        {QStringLiteral("write"), {QStringLiteral("--stop-write-after"), QStringLiteral("30")}},
        {QStringLiteral("PARAR"), {QStringLiteral("--stop-live-after"), QStringLiteral("3")}},
    };
    for (const auto &[stop, args] : stops) {
        for (const char *then :
             {"download", "live data", "serial number", "configuration write", "Command1"}) {
            QTest::addRow("%s, then %s", qPrintable(stop), then)
                << stop << (args + common) << QString::fromLatin1(then);
        }
    }
}

void TestE2eRecovery::afterAnUnfinishedExchange()
{
    QFETCH(QString, stop);
    QFETCH(QStringList, simArgs);
    QFETCH(QString, then);

    SimProcess sim(simArgs);
    E2eTest t;
    leaveUnfinished(t, sim, stop);
    if (QTest::currentTestFailed())
        return;
    // Past the logger's idle time: it listens for a new exchange. This wait is the simulator's, and real.
    QTest::qWait(250);
    t.messages.shown.clear();
    const qsizetype eventsBefore = sim.events().size();

    if (then == QLatin1String("download")) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        t.dialogs.replies = {dir.filePath(QStringLiteral("datos.CSV"))};
        QTimer asked;
        asked.setSingleShot(true);
        QSignalSpy askedSpy(&asked, &QTimer::timeout);
        t.messages.onShow = [&](const QString &text) {
            if (text == QStringLiteral("Desea Abrir Archivo") || text.startsWith(NoLogger))
                asked.start(0);
        };
        t.button("Command13")->click();
        QVERIFY2(askedSpy.wait(60000), qPrintable(t.messages.texts().join(u'|')));
        QCOMPARE(t.messages.texts().first(), QStringLiteral("La descarga de datos se realizó con exito"));
        QTRY_VERIFY_WITH_TIMEOUT(sim.events().mid(eventsBefore).contains(QStringLiteral("download ok")),
                                 Timeout);
    } else if (then == QLatin1String("live data")) {
        t.button("Command4")->click();
        QVERIFY2(t.messages.shown.isEmpty(), qPrintable(t.messages.texts().join(u'|')));
        QTRY_VERIFY_WITH_TIMEOUT(sim.events().mid(eventsBefore).count(QStringLiteral("live")) >= 2, Timeout);
        QVERIFY(!t.w->state().linea6.isEmpty());
        t.button("Command4")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(6).isOpen(), Timeout);
    } else if (then == QLatin1String("serial number")) {
        QLineEdit *box = t.w->findChild<QLineEdit *>(QStringLiteral("Text10"));
        box->clear();
        QTest::keyClicks(box, QStringLiteral("12345678"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("serial ok 12345678")), Timeout);
        QCOMPARE(t.w->Label1->text(), QStringLiteral("Nº Enviado  12345678"));
    } else if (then == QLatin1String("configuration write")) {
        t.button("Command2")->click();
        // The PC's date and time and an interval: the stopped read may have left the fields empty.
        t.w->Check1->click();
        t.w->Option2->click();
        t.button("Command3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            sim.events().mid(eventsBefore).join(u'|').contains(QStringLiteral("write ok")), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(5).isOpen(), Timeout);
    } else {
        t.w->Command1->setEnabled(true);
        t.button("Command1")->click();
        QVERIFY2(t.messages.texts().contains(success(1)), qPrintable(t.messages.texts().join(u'|')));
        QTRY_VERIFY_WITH_TIMEOUT(sim.events().mid(eventsBefore).contains(QStringLiteral("read ok")), Timeout);
    }
    for (const QString &text : t.messages.texts())
        QVERIFY2(!text.contains(NoLogger) && !text.contains(QStringLiteral("No Hay Conexion")),
                 qPrintable(text));
    // The host never refused the port to the program's own second channel.
    QVERIFY2(!t.w->traceLines().join(u'\n').contains(QStringLiteral("COM 1")),
             qPrintable(t.w->traceLines().join(u'\n')));
}

QTEST_MAIN(TestE2eRecovery)
#include "tst_e2e_recovery.moc"
