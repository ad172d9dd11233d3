// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the line over a pseudo-terminal against logger-sim: the adapter disappears in the middle of an
// operation, the port is held by another program or refused by the host when an operation starts. The window
// stays usable, the trace says what happened, and once the logger is back the operator reconnects with
// Command1 and finishes the same operation.

#include "e2etest.h"
#include "link/serialchannel.h"
#include "ops/discovery.h"
#include "ordinaryuser.h"
#include "windows/progress.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Timeout = 10000;
const QString NoLoggerRead = QStringLiteral("No hay equipo conectado ,Intente Reconectar ");
const QString NoLoggerDownload = QStringLiteral("No hay equipo conectado (Intente Reconectar) ");
const QString Reconnect = QStringLiteral(" Conectar con Registrador ? ");
const QString DownloadDone = QStringLiteral("La descarga de datos se realizó con exito");

bool traceHas(const inicio &w, const QString &piece)
{
    const QStringList lines = w.traceLines();
    return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(piece); });
}

// Start-up as the program runs it (discovery and the configuration read it starts, for real); returns once
// the read has let go of the line.
void connectTo(E2eTest &t, SimProcess &sim)
{
    QVERIFY2(sim.started(), qPrintable(sim.errors()));
    t.ports.paths = {sim.devicePath()};
    QVERIFY(t.window().startUp());
    QVERIFY(t.w->state().conectado);
    QCOMPARE(t.w->state().numpuerto, qint16(1));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(2).isOpen(), Timeout);
    QCOMPARE(t.w->state().contador, 0);
}

// The operator's way back: the reconnect button offered, the logger on the line again, discovery and the
// read.
void reconnect(E2eTest &t, SimProcess &sim)
{
    QVERIFY2(sim.started(), qPrintable(sim.errors()));
    QVERIFY(t.button("Command1")->isEnabled());
    QCOMPARE(t.button("Command1")->text(), Reconnect);
    t.ports.paths = {sim.devicePath()};
    t.messages.shown.clear();
    t.button("Command1")->click();
    QCOMPARE(t.messages.texts().value(1), QStringLiteral(" Conexion en COM 1  @ 19200 bps "));
    QTRY_VERIFY_WITH_TIMEOUT(!t.w->channel(2).isOpen() && t.w->state().contador == 0, Timeout);
    QVERIFY(t.w->Text3->text().startsWith(QStringLiteral("Estacion")));
    t.messages.shown.clear();
}

// Runs the window's event loop until the box with this text is shown. A download is 4096 round trips: polling
// with pauses between rounds of events would add each pause to every one of them.
bool runUntilShown(E2eTest &t, const QString &text, int timeoutMs)
{
    QEventLoop loop;
    bool shown = false;
    t.messages.onShow = [&](const QString &box) {
        if (box == text) {
            shown = true;
            loop.quit();
        }
    };
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!t.messages.texts().contains(text))
        loop.exec();
    t.messages.onShow = {};
    return shown || t.messages.texts().contains(text);
}

enum class Operation
{
    Read,
    Download,
    Live
};

// Runs the operation to its successful end against a logger that answers.
void finish(E2eTest &t, Operation op, const QString &csvPath)
{
    inicio &w = *t.w;
    switch (op) {
    case Operation::Read:
        w.Text3->clear();
        t.button("configuracion")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.channel(2).isOpen() && w.state().contador == 0, Timeout);
        QVERIFY(w.Text3->text().startsWith(QStringLiteral("Estacion")));
        QVERIFY(w.state().textoconf.endsWith(QStringLiteral("\r\n\r\n\r\n")));
        break;
    case Operation::Download:
        t.dialogs.replies = {csvPath};
        t.button("Command13")->click();
        QVERIFY(runUntilShown(t, QStringLiteral("Desea Abrir Archivo"), 20000));
        QCOMPARE(t.messages.texts().first(), DownloadDone);
        QVERIFY(QFile(csvPath).size() > 1000);
        break;
    case Operation::Live:
        t.button("Command4")->click();
        QCOMPARE(t.button("Command4")->text(), QStringLiteral("PARAR"));
        QTRY_VERIFY_WITH_TIMEOUT(w.Text60->toPlainText().contains(QStringLiteral("[RH%]= ")), Timeout);
        t.button("Command4")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.channel(6).isOpen(), Timeout);
        QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
        break;
    }
    QVERIFY2(t.messages.texts().filter(QStringLiteral("No hay equipo")).isEmpty(),
             qPrintable(t.messages.texts().join('|')));
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT
private slots:
    void unplugDuringConfigurationRead();
    void unplugDuringDownload();
    void unplugDuringLiveData();
    void refusedAtStart_data();
    void refusedAtStart();
};

void tst_Faults::unplugDuringConfigurationRead()
{
    SimProcess sim({QStringLiteral("--stop-read-after"), QStringLiteral("50")});
    E2eTest t;
    QVERIFY2(sim.started(), qPrintable(sim.errors()));
    t.ports.paths = {sim.devicePath()};
    QVERIFY(t.window().startUp());
    inicio &w = *t.w;
    QTRY_COMPARE_WITH_TIMEOUT(w.state().contador, 50, Timeout);
    QVERIFY(w.channel(2).isOpen());

    sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!w.channel(2).isOpen(), Timeout);
    QVERIFY2(traceHas(w, QStringLiteral("COM 1: dispositivo desconectado")),
             qPrintable(w.traceLines().join(QLatin1Char('|'))));
    // The fields keep what had arrived; nothing is reported to the operator yet.
    QCOMPARE(w.state().contador, 50);
    QCOMPARE(w.Text2->text().size(), 30);
    QCOMPARE(t.messages.texts().last(), QStringLiteral(" Conexion en COM 1  @ 19200 bps "));

    // A new read finds no logger and offers the reconnection.
    t.messages.shown.clear();
    QVERIFY(t.button("configuracion")->isEnabled());
    t.button("configuracion")->click();
    QCOMPARE(t.messages.texts(), QStringList{NoLoggerRead});
    QVERIFY(!w.channel(2).isOpen());

    SimProcess back;
    reconnect(t, back);
    if (QTest::currentTestFailed())
        return;
    finish(t, Operation::Read, {});
    QCOMPARE(back.errors(), QString());
}

void tst_Faults::unplugDuringDownload()
{
    QTemporaryDir dir;
    SimProcess sim({QStringLiteral("--silence-after-block"), QStringLiteral("100")});
    E2eTest t;
    connectTo(t, sim);
    if (QTest::currentTestFailed())
        return;
    inicio &w = *t.w;
    t.messages.shown.clear();

    t.button("Command13")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.state().conti > 100, Timeout);
    QVERIFY(w.progressWindow().isVisible());

    sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!w.channel(4).isOpen(), Timeout);
    QVERIFY2(traceHas(w, QStringLiteral("COM 1: dispositivo desconectado")),
             qPrintable(w.traceLines().join(QLatin1Char('|'))));
    QVERIFY(t.messages.shown.isEmpty());

    // A block that never comes is not timed out: the operator cancels from the progress window.
    QVERIFY(w.progressWindow().isVisible());
    QVERIFY(w.progressWindow().Command45->isVisible());
    w.progressWindow().Command45->click();
    QVERIFY(!w.progressWindow().isVisible());
    QVERIFY(!w.Timer4->isActive());
    for (const char *name : {"Command43", "Command13", "Command2", "configuracion", "Command4"})
        QVERIFY2(t.button(name)->isEnabled(), name);

    // Without the logger a new download ends as the no-answer case.
    t.button("Command13")->click();
    QCOMPARE(t.messages.texts(), QStringList{NoLoggerDownload});
    QVERIFY(!w.progressWindow().isVisible());

    SimProcess back;
    reconnect(t, back);
    if (QTest::currentTestFailed())
        return;
    finish(t, Operation::Download, dir.filePath(QStringLiteral("datos.CSV")));
    QCOMPARE(back.errors(), QString());
}

void tst_Faults::unplugDuringLiveData()
{
    SimProcess sim;
    E2eTest t;
    connectTo(t, sim);
    if (QTest::currentTestFailed())
        return;
    inicio &w = *t.w;
    t.messages.shown.clear();

    t.button("Command4")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.Text60->toPlainText().contains(QStringLiteral("[RH%]= ")), Timeout);

    sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!w.channel(6).isOpen(), Timeout);
    QVERIFY2(traceHas(w, QStringLiteral("COM 1: dispositivo desconectado")),
             qPrintable(w.traceLines().join(QLatin1Char('|'))));

    // PARAR still ends live mode.
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("PARAR"));
    t.button("Command4")->click();
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    QVERIFY(!w.state().linea);

    // A new start finds no logger: the 2-second time-out message, and live mode stays on in the window until
    // PARAR.
    t.button("Command4")->click();
    QCOMPARE(t.messages.texts(), QStringList{NoLoggerRead});
    QVERIFY(!w.channel(6).isOpen());
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("PARAR"));
    t.button("Command4")->click();
    QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));

    SimProcess back;
    reconnect(t, back);
    if (QTest::currentTestFailed())
        return;
    finish(t, Operation::Live, {});
    QCOMPARE(back.errors(), QString());
}

void tst_Faults::refusedAtStart_data()
{
    QTest::addColumn<bool>("permission");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason"); // what the trace says of the port, and what to do

    const QString taken = QStringLiteral("otro programa lo está usando");
    const QString refused = QStringLiteral("el usuario no tiene permiso para usarlo: añádalo al grupo ");
    QTest::newRow("port taken, configuration read") << false << int(Operation::Read) << NoLoggerRead << taken;
    QTest::newRow("port taken, download") << false << int(Operation::Download) << NoLoggerDownload << taken;
    QTest::newRow("port taken, live data") << false << int(Operation::Live) << NoLoggerRead << taken;
    QTest::newRow("permission denied, configuration read")
        << true << int(Operation::Read) << NoLoggerRead << refused;
    QTest::newRow("permission denied, download")
        << true << int(Operation::Download) << NoLoggerDownload << refused;
    QTest::newRow("permission denied, live data") << true << int(Operation::Live) << NoLoggerRead << refused;
}

void tst_Faults::refusedAtStart()
{
    QFETCH(bool, permission);
    QFETCH(int, op);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    // The superuser is never refused a device for its permissions.
    if (permission)
        TELELOG_RUN_AS_ORDINARY_USER();

    QTemporaryDir dir;
    SimProcess sim;
    E2eTest t;
    connectTo(t, sim);
    if (QTest::currentTestFailed())
        return;
    inicio &w = *t.w;
    const QString path = sim.devicePath();
    const QByteArray device = QFile::encodeName(path);

    // Another program holds the port, or the host refuses it to this user.
    QSerialPort other;
    struct stat before
    {
    };
    QVERIFY(::stat(device.constData(), &before) == 0);
    if (permission) {
        QVERIFY(::chmod(device.constData(), 0) == 0);
    } else {
        other.setPortName(path);
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    }
    auto release = [&] {
        if (permission)
            ::chmod(device.constData(), before.st_mode & 07777);
        other.close();
    };

    t.messages.shown.clear();
    const qsizetype traced = w.traceLines().size();
    t.button(op == int(Operation::Read)       ? "configuracion"
             : op == int(Operation::Download) ? "Command13"
                                              : "Command4")
        ->click();
    const QStringList texts = t.messages.texts();
    const QStringList newTrace = w.traceLines().mid(traced);
    release();

    QCOMPARE(texts, QStringList{message});
    // The trace names the port, its device and the host's reason.
    QVERIFY2(std::any_of(newTrace.begin(), newTrace.end(),
                         [&](const QString &line) {
                             return line.startsWith(QStringLiteral("COM 1 (") + path + ")") &&
                                    line.contains(reason);
                         }),
             qPrintable(newTrace.join(QLatin1Char('|'))));
    for (int c = 1; c <= 6; ++c)
        QVERIFY(!w.channel(c).isOpen());
    QVERIFY(!w.progressWindow().isVisible());
    // A live start that failed stays on in the window until PARAR.
    if (op == int(Operation::Live)) {
        QCOMPARE(t.button("Command4")->text(), QStringLiteral("PARAR"));
        t.button("Command4")->click();
        QCOMPARE(t.button("Command4")->text(), QStringLiteral("DATOS EN LINEA"));
    }

    // The same logger, free again.
    reconnect(t, sim);
    if (QTest::currentTestFailed())
        return;
    finish(t, Operation(op), dir.filePath(QStringLiteral("datos.CSV")));
    QCOMPARE(sim.errors(), QString());
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
