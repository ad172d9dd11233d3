// SPDX-License-Identifier: GPL-3.0-or-later
#include "apptest.h"
#include "link/serialchannel.h"
#include "windows/progress.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

// The progress window the long operations drive, its elapsed-time display and the cancel of a download.
class TestProgress : public QObject
{
    Q_OBJECT
private slots:
    void designValues();
    void operations();
    void closingBringsBackTheDesign();
    void cancelButtonHiddenByTheCaller();
    void elapsedTime_data();
    void elapsedTime();
    void cancelDuringADownload();
    void closingTheWindowCancelsTheDownload();
};

namespace {

void tick(QTimer *timer)
{
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

// A download under way, as its click and the logger's acceptance leave the window: channel 4 open with the
// block threshold, the progress window shown, Timer4 running and the buttons that could start another
// exchange disabled.
struct Downloading : AppTest
{
    FakeLine *line = nullptr;

    Downloading()
    {
        line = fake.bus.addLine(2);
        connectedOn(2);
        w->show();
        for (QPushButton *b : {w->Command43, w->Command13, w->Command2, w->configuracion, w->Command4,
                               w->Command1, w->Command3})
            b->setEnabled(false);
        st().horaini = fake.clock.timeOfDay();
        w->progressWindow().showWindow();
        w->progressWindow().showBar(st().memo);
        QVERIFY(w->channel(4).open());
        w->channel(4).setReceiveThreshold(64);
        w->Timer4->start();
    }
};

} // namespace

void TestProgress::designValues()
{
    AppTest t;
    progress &window = t.w->progressWindow();
    QCOMPARE(window.objectName(), QStringLiteral("progress"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Estado de Comunicacion"));
    QVERIFY(window.isWindow());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("Label1")), window.Label1);
    QCOMPARE(window.findChild<QProgressBar *>(QStringLiteral("ProgressBar1")), window.ProgressBar1);
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("Command45")), window.Command45);
    QCOMPARE(window.Label1->text(), QStringLiteral("00:00:00"));
    QCOMPARE(window.Command45->text(), QStringLiteral("Cancel"));
    QCOMPARE(window.Command45->toolTip(), QStringLiteral("Si cancela se interrunpira la comunicacion"));
    // Loaded by the main window with its bar hidden.
    QVERIFY(window.ProgressBar1->isHidden());
    QCOMPARE(window.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
}

void TestProgress::operations()
{
    AppTest t;
    t.w->show();
    progress &window = t.w->progressWindow();

    window.setTitle(QStringLiteral("Generacion de Archivo"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Generacion de Archivo"));

    window.showWindow();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());
    QVERIFY(t.w->isEnabled());

    window.showBar(4098);
    QVERIFY(!window.ProgressBar1->isHidden());
    QCOMPARE(window.ProgressBar1->maximum(), 4098);
    QCOMPARE(window.ProgressBar1->minimum(), 0);

    window.setBar(2050);
    QCOMPARE(window.ProgressBar1->value(), 2050);
    window.setBar(4098);
    QCOMPARE(window.ProgressBar1->value(), 4098);

    window.hideBar();
    QVERIFY(window.ProgressBar1->isHidden());

    window.setElapsed(QStringLiteral("00:00:07"));
    QCOMPARE(window.Label1->text(), QStringLiteral("00:00:07"));

    window.closeWindow();
    QVERIFY(!window.isVisible());
}

void TestProgress::closingBringsBackTheDesign()
{
    AppTest t;
    progress &window = t.w->progressWindow();
    window.setTitle(QStringLiteral("Procesando Archivo"));
    window.showWindow();
    window.showBar(4098);
    window.setBar(100);
    window.setElapsed(QStringLiteral("00:01:05"));
    window.setCancelVisible(false);
    window.closeWindow();

    window.showWindow();
    QCOMPARE(window.windowTitle(), QStringLiteral("Estado de Comunicacion"));
    QCOMPARE(window.Label1->text(), QStringLiteral("00:00:00"));
    QCOMPARE(window.ProgressBar1->value(), window.ProgressBar1->minimum());
    QVERIFY(!window.Command45->isHidden());
}

void TestProgress::cancelButtonHiddenByTheCaller()
{
    AppTest t;
    progress &window = t.w->progressWindow();
    window.showWindow();
    window.setCancelVisible(false);
    QVERIFY(!window.Command45->isVisible());
    window.setCancelVisible(true);
    QVERIFY(window.Command45->isVisible());
}

void TestProgress::elapsedTime_data()
{
    QTest::addColumn<QTime>("horaini");
    QTest::addColumn<int>("runMs");
    QTest::addColumn<QString>("shown");

    QTest::newRow("just started") << QTime(10, 0, 0) << 0 << "00:00:00";
    QTest::newRow("one minute five") << QTime(10, 0, 0) << 65000 << "00:01:05";
    QTest::newRow("part seconds") << QTime(9, 59, 59, 900) << 65000 << "00:01:05";
    QTest::newRow("across midnight") << QTime(23, 59, 30) << 65000 << "00:01:05";
    QTest::newRow("an hour") << QTime(14, 30, 0) << 3600000 + 2000 << "01:00:02";
}

void TestProgress::elapsedTime()
{
    QFETCH(QTime, horaini);
    QFETCH(int, runMs);
    QFETCH(QString, shown);

    AppTest t;
    t.fake.clock.tod = horaini;
    t.st().horaini = horaini;
    t.w->progressWindow().showWindow();
    t.fake.clock.advance(runMs);
    tick(t.w->Timer4);
    QCOMPARE(t.w->progressWindow().Label1->text(), shown);
}

void TestProgress::cancelDuringADownload()
{
    Downloading t;
    QVERIFY(t.w->progressWindow().isVisible());
    QTest::mouseClick(t.w->progressWindow().Command45, Qt::LeftButton);

    QVERIFY(!t.w->channel(4).isOpen());
    QVERIFY(!t.line->isOpen());
    QVERIFY(!t.w->Timer4->isActive());
    QVERIFY(!t.w->progressWindow().isVisible());
    for (const char *name : {"Command43", "Command13", "Command2", "configuracion", "Command4"})
        QVERIFY2(t.button(name)->isEnabled(), name);
    QVERIFY(!t.button("Command1")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
    // Hidden buttons stay hidden: the cancel enables, it does not show.
    QVERIFY(t.button("Command43")->isHidden());
    QCOMPARE(t.fake.messages.shown.size(), 0);

    // A block the logger was still sending never reaches the closed channel.
    t.line->send(QByteArray(64, '\x11'));
    QCoreApplication::processEvents();
    QCOMPARE(t.w->channel(4).bytesWaiting(), qint16(0));
    QVERIFY(t.line->written.isEmpty());
}

void TestProgress::closingTheWindowCancelsTheDownload()
{
    Downloading t;
    t.w->progressWindow().close();
    QVERIFY(!t.w->channel(4).isOpen());
    QVERIFY(!t.w->Timer4->isActive());
    QVERIFY(!t.w->progressWindow().isVisible());
    QVERIFY(t.button("Command13")->isEnabled());
    QVERIFY(!t.button("Command1")->isEnabled());
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
