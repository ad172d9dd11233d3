// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the program runs it: the logger session on a thread of its own. The window's thread only ever
// handles events, so a timer on it keeps ticking through the wake step's 2-second hold, a whole download and
// an archive server that never answers; "Salir" ends the program at any moment, with the files on disk.

#include "link/serialchannel.h"

#include "e2etest.h"
#include "hungdatabase.h"
#include "session/loggersession.h"
#include "windows/progress.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int Timeout = 30000;

// Counts the ticks of a 10 ms timer on the window's thread.
struct Ticks
{
    QTimer timer;
    int count = 0;
    Ticks()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++count; });
        timer.start(10);
    }
};

// The window started up against the simulator on its own thread; the settle wait of each wake step holds
// the session for 600 ms of real time.
struct ThreadedWindow : E2eTest
{
    SimProcess sim;

    explicit ThreadedWindow(const QStringList &simulator = {}) : sim(simulator)
    {
        clock = ScaledClock(10.0, 600);
        ports.paths = {sim.devicePath()};
    }

    // Start-up as the program runs it; true once the read it starts has filled the location box.
    bool startUp()
    {
        inicio &w = window(SessionThreading::OwnThread);
        QSignalSpy finished(&w, &inicio::startUpFinished);
        if (!w.startUp())
            return false;
        return finished.count() == 1 || finished.wait(Timeout);
    }
};

} // namespace

class TestE2eSessionThread : public QObject
{
    Q_OBJECT
private slots:
    void startUpLeavesTheWindowFree();
    void downloadKeepsTheWindowTicking();
    void salirDuringAHungArchiveMerge();
};

void TestE2eSessionThread::startUpLeavesTheWindowFree()
{
    ThreadedWindow t;
    QVERIFY(t.sim.started());
    Ticks ticks;
    inicio &w = t.window(SessionThreading::OwnThread);
    QSignalSpy finished(&w, &inicio::startUpFinished);
    QVERIFY(w.startUp());
    // startUp() returned while the session probes: the window shows itself only when the sequence is over.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(t.messages.texts(), QStringList{QStringLiteral("Quiere conectarse con Registrador Vintor")});
    QVERIFY(finished.wait(Timeout));
    QCOMPARE(t.messages.texts().value(1), QStringLiteral(" Conexion en COM 1  @ 19200 bps "));
    QCOMPARE(w.state().numpuerto, qint16(1));
    QTRY_VERIFY_WITH_TIMEOUT(w.Text3->text().startsWith(QStringLiteral("Estacion")), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(w.Timer1->isActive(), Timeout);
    // The probe's waits and the read's 600 ms settle went by on the session's thread.
    QVERIFY2(ticks.count >= 30, qPrintable(QString::number(ticks.count)));
}

void TestE2eSessionThread::downloadKeepsTheWindowTicking()
{
    ThreadedWindow t({QStringLiteral("--records"), QStringLiteral("3000")});
    QVERIFY(t.sim.started());
    QVERIFY(t.startUp());
    QTRY_VERIFY_WITH_TIMEOUT(t.w->Timer1->isActive(), Timeout);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("datos.CSV"));
    t.dialogs.replies = {csv};
    t.messages.shown.clear();

    Ticks ticks;
    int ticksAtOpening = -1;
    QObject::connect(&t.w->session(), &LoggerSession::opening, &ticks.timer, [&](Operation operation) {
        if (operation == Operation::Download)
            ticksAtOpening = ticks.count;
    });
    t.button("Command13")->click();
    // The click returns at once: the wake step has not even begun to hold anything here.
    QVERIFY(!t.w->progressWindow().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(t.messages.texts().contains(QStringLiteral("Desea Abrir Archivo")), Timeout);
    QCOMPARE(t.messages.texts().first(), QStringLiteral("La descarga de datos se realizó con exito"));
    // The wake step's hold passed while the window's timer ticked on, and the blocks came with it ticking.
    QVERIFY2(ticksAtOpening >= 20, qPrintable(QString::number(ticksAtOpening)));
    QVERIFY(ticks.count > ticksAtOpening);
    QCOMPARE(QFile(dir.filePath(QStringLiteral("datos.rgt"))).size(), 262144);
    QVERIFY(QFile(csv).size() > 3000 * 40);
    QCOMPARE(t.w->state().conti, kMemo);
    QCOMPARE(t.opener.opened, QStringList{csv});
    QTRY_VERIFY_WITH_TIMEOUT(t.button("Command13")->isEnabled(), Timeout);
}

void TestE2eSessionThread::salirDuringAHungArchiveMerge()
{
    HungDatabase hung;
    QVERIFY(hung.listening());
    ThreadedWindow t({QStringLiteral("--records"), QStringLiteral("500")});
    QVERIFY(t.sim.started());
    QVERIFY(t.startUp());
    QTRY_VERIFY_WITH_TIMEOUT(t.w->Timer1->isActive(), Timeout);
    t.w->setArchiveSettings({true, hung.url()});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("datos.CSV"));
    t.dialogs.replies = {csv};

    t.button("Command13")->click();
    QTRY_VERIFY_WITH_TIMEOUT(t.messages.texts().contains(QStringLiteral("Desea Abrir Archivo")), Timeout);
    // The merge waits on a server that never answers; the window goes on.
    QTRY_VERIFY_WITH_TIMEOUT(hung.clientWaiting(), Timeout);
    Ticks ticks;
    QTest::qWait(300);
    QVERIFY2(ticks.count >= 10, qPrintable(QString::number(ticks.count)));
    QVERIFY(t.button("Command13")->isEnabled());

    t.button("salir")->click();
    QCOMPARE(t.exits, 1);
    // Both files were whole on disk before the merge began.
    QCOMPARE(QFile(dir.filePath(QStringLiteral("datos.rgt"))).size(), 262144);
    QVERIFY(QFile(csv).size() > 500 * 40);
    // The server goes away, so that the session's thread ends with the window.
    hung.release();
}

QTEST_MAIN(TestE2eSessionThread)
#include "tst_e2e_sessionthread.moc"
