// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of a download on standard error: a bar redrawn in place on a terminal and never wider than it,
// one line per tenth in a log, nothing when quiet; what is being done before the bar; elapsed and remaining
// time from the clock seam, the time left from the blocks' recent rate, and a logger gone silent told as
// such.

#include "cli/progressreporter.h"
#include "fixedterminalwidth.h"
#include "manualclock.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Watched
{
    ManualClock clock;
    QByteArray written;
    QBuffer device{&written};
    Watched() { device.open(QIODevice::WriteOnly); }
    QString text() const { return QString::fromUtf8(written); }
    // The successive contents of the redrawn line.
    QStringList frames() const
    {
        QString all = text();
        if (all.endsWith(u'\n'))
            all.chop(1);
        return all.split(u'\r', Qt::SkipEmptyParts);
    }
};

// Blocks arrive at one per interval of ms.
void runBlocks(ProgressReporter &reporter, ManualClock &clock, int total, int ms)
{
    reporter.start();
    for (int done = 1; done <= total; ++done) {
        clock.advance(ms);
        reporter.update(done);
    }
    reporter.finish();
}

} // namespace

class TestCliProgress : public QObject
{
    Q_OBJECT
private slots:
    void linesEveryTenth();
    void linesWhenUpdatesJump();
    void barRedrawnInPlace();
    void barEndsItsLineOnce();
    void barFitsTheTerminal_data();
    void barFitsTheTerminal();
    void barRedrawnWhenTheTerminalChanges();
    void phaseBeforeTheBar();
    void phaseClearedWhenNoBarFollows();
    void stallSaysTheLoggerIsSilent();
    void timeLeftFromTheRecentRate();
    void quietWritesNothing();
    void duration_data();
    void duration();
};

void TestCliProgress::linesEveryTenth()
{
    Watched w;
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Lines, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096);
    // 10 ms a block: 40.96 s in all.
    runBlocks(reporter, w.clock, 4096, 10);
    const QStringList lines = w.text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    QVERIFY(!w.text().contains(u'\r'));
    QCOMPARE(lines.first(),
             QStringLiteral("descarga: 410/4096 bloques, 10%, transcurrido 0:04, quedan 0:37"));
    QCOMPARE(lines.at(4), QStringLiteral("descarga: 2048/4096 bloques, 50%, transcurrido 0:20, quedan 0:21"));
    QCOMPARE(lines.last(),
             QStringLiteral("descarga: 4096/4096 bloques, 100%, transcurrido 0:40, quedan 0:00"));
    for (int k = 0; k < 10; ++k)
        QVERIFY2(lines.at(k).contains(QStringLiteral(" %1%,").arg((k + 1) * 10)), qPrintable(lines.at(k)));
}

void TestCliProgress::linesWhenUpdatesJump()
{
    Watched w;
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Lines, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 100);
    reporter.start();
    reporter.update(5);
    QVERIFY(w.written.isEmpty());
    // One update past three tenths still gives each its line.
    reporter.update(35);
    QCOMPARE(w.text().count(u'\n'), 3);
    reporter.update(35);
    reporter.update(100);
    QCOMPARE(w.text().count(u'\n'), 10);
    reporter.finish();
    QCOMPARE(w.text().count(u'\n'), 10);
}

void TestCliProgress::barRedrawnInPlace()
{
    Watched w;
    // Wide enough for the widest bar.
    const FixedTerminalWidth terminal(120);
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096, &terminal);
    runBlocks(reporter, w.clock, 4096, 10);
    const QString text = w.text();
    // One line, redrawn from its start, ended once.
    QCOMPARE(text.count(u'\n'), 1);
    QVERIFY(text.endsWith(u'\n'));
    const QStringList frames = text.chopped(1).split(u'\r', Qt::SkipEmptyParts);
    // Redrawn when a figure changes (percent or second), not 4096 times.
    QVERIFY2(frames.size() > 50 && frames.size() < 200, qPrintable(QString::number(frames.size())));
    QCOMPARE(frames.last(),
             QStringLiteral("descarga [##############################] 4096/4096 bloques, 100%, "
                            "transcurrido 0:40, quedan 0:00"));
    const QRegularExpression half(QStringLiteral(
        "^descarga \\[#{15}\\.{15}\\] 20\\d\\d/4096 bloques, 50%, transcurrido 0:2\\d, quedan 0:2\\d *$"));
    bool sawHalf = false;
    for (const QString &frame : frames)
        sawHalf = sawHalf || half.match(frame).hasMatch();
    QVERIFY(sawHalf);
    QVERIFY(frames.first().contains(QStringLiteral(" 1/4096 bloques, 0%, transcurrido 0:00")));
}

void TestCliProgress::barEndsItsLineOnce()
{
    Watched w;
    {
        ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar,
                                  QStringLiteral("descarga"), QStringLiteral("bloques"), 4096);
        reporter.start();
        QCOMPARE(reporter.duration(0), QStringLiteral("0:00"));
        // Nothing drawn yet: nothing to end.
        reporter.finish();
        QVERIFY(w.written.isEmpty());
    }
    {
        ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar,
                                  QStringLiteral("descarga"), QStringLiteral("bloques"), 4096);
        reporter.update(0);
        QVERIFY(w.text().contains(QStringLiteral("quedan -:--")));
        reporter.update(12);
        // A failure half-way: what is written next starts on a line of its own, even when the reporter is
        // only destroyed.
    }
    QCOMPARE(w.text().count(u'\n'), 1);
    QVERIFY(w.text().endsWith(u'\n'));
}

void TestCliProgress::barFitsTheTerminal_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("last");
    QTest::newRow("80 columns")
        << 80
        << "descarga [############] 4096/4096 bloques, 100%, transcurrido 0:40, quedan "
           "0:00";
    QTest::newRow("70 columns: the figures without the bar")
        << 70 << "descarga 4096/4096 bloques, 100%, transcurrido 0:40, quedan 0:00";
    QTest::newRow("50 columns: the percentage and the time left")
        << 50 << "descarga [####################] 100%, quedan 0:00";
    QTest::newRow("30 columns") << 30 << "descarga 100%, quedan 0:00";
    QTest::newRow("25 columns") << 25 << "descarga 100%";
    QTest::newRow("12 columns") << 12 << "descarga 100%";
}

void TestCliProgress::barFitsTheTerminal()
{
    QFETCH(int, columns);
    QFETCH(QString, last);
    Watched w;
    const FixedTerminalWidth terminal(columns);
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096, &terminal);
    runBlocks(reporter, w.clock, 4096, 10);
    const QStringList frames = w.frames();
    QVERIFY(frames.size() > 50);
    // The last column stays free: a terminal that wraps there would stack one copy of the line per redraw.
    for (const QString &frame : frames)
        QVERIFY2(frame.size() < std::max(columns, 20), qPrintable(frame));
    QCOMPARE(frames.last().trimmed(), last);
    QCOMPARE(w.text().count(u'\n'), 1);
}

void TestCliProgress::barRedrawnWhenTheTerminalChanges()
{
    Watched w;
    FixedTerminalWidth terminal(120);
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096, &terminal);
    reporter.start();
    w.clock.advance(10);
    reporter.update(1000);
    const qsizetype before = w.frames().size();
    QVERIFY(w.frames().last().contains(QStringLiteral("[#######")));
    // Made narrower between two blocks: the line is drawn again at once, to the new width, and its blanks
    // do not run past the new edge.
    terminal.value = 60;
    reporter.refresh();
    QCOMPARE(w.frames().size(), before + 1);
    QVERIFY2(w.frames().last().size() < 60, qPrintable(w.frames().last()));
    QVERIFY(w.frames().last().startsWith(QStringLiteral("descarga ")));
    // Nothing changed: nothing drawn.
    reporter.refresh();
    QCOMPARE(w.frames().size(), before + 1);
}

void TestCliProgress::phaseBeforeTheBar()
{
    Watched w;
    const FixedTerminalWidth terminal(80);
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096, &terminal);
    reporter.phase(QStringLiteral("buscando el registrador…"));
    QCOMPARE(w.text(), QStringLiteral("\rdescarga: buscando el registrador…"));
    reporter.phase(QStringLiteral("leyendo la configuración…"));
    QCOMPARE(w.frames().last(), QStringLiteral("descarga: leyendo la configuración…"));
    reporter.start();
    reporter.update(0);
    // The bar takes the phase's place on the same line.
    QVERIFY(w.frames().last().startsWith(QStringLiteral("descarga [")));
    reporter.phase(QStringLiteral("otra cosa…"));
    QVERIFY(w.frames().last().startsWith(QStringLiteral("descarga [")));
    reporter.finish();
    QCOMPARE(w.text().count(u'\n'), 1);

    // A log shows no phases: they say nothing once the line is written.
    Watched log;
    ProgressReporter lines(&log.device, log.clock, ProgressReporter::Style::Lines, QStringLiteral("descarga"),
                           QStringLiteral("bloques"), 4096);
    lines.phase(QStringLiteral("buscando el registrador…"));
    lines.finish();
    QVERIFY(log.written.isEmpty());
}

void TestCliProgress::phaseClearedWhenNoBarFollows()
{
    Watched w;
    {
        ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar,
                                  QStringLiteral("descarga"), QStringLiteral("bloques"), 4096);
        reporter.phase(QStringLiteral("buscando el registrador…"));
        // No logger answered: the failure's line that follows starts where the phase stood.
    }
    const QString phase = QStringLiteral("descarga: buscando el registrador…");
    QCOMPARE(w.text(), u'\r' + phase + u'\r' + QString(phase.size(), u' ') + u'\r');
}

void TestCliProgress::stallSaysTheLoggerIsSilent()
{
    Watched w;
    FixedTerminalWidth terminal(80);
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096, &terminal);
    reporter.start();
    for (int done = 1; done <= 1000; ++done) {
        w.clock.advance(10);
        reporter.update(done);
    }
    QVERIFY(w.frames().last().contains(QStringLiteral("quedan 0:31")));
    // No block comes; the wait goes on in rounds of a quarter of a second.
    for (int round = 0; round < 12; ++round) {
        w.clock.advance(250);
        reporter.refresh();
    }
    const QString stalled = w.frames().last();
    QVERIFY2(stalled.contains(QStringLiteral("sin datos del registrador desde hace 3 s")),
             qPrintable(stalled));
    QVERIFY2(!stalled.contains(QStringLiteral("quedan")), qPrintable(stalled));
    QVERIFY(stalled.size() < 80);
    QVERIFY(w.text().contains(QStringLiteral("desde hace 2 s")));
    // The elapsed time went on meanwhile, as a wider terminal shows.
    terminal.value = 132;
    reporter.refresh();
    QCOMPARE(
        w.frames().last().trimmed(),
        QStringLiteral("descarga [#######.......................] 1000/4096 bloques, 24%, transcurrido 0:13, "
                       "sin datos del registrador desde hace 3 s"));
    // The blocks come again: so does the estimate.
    w.clock.advance(10);
    reporter.update(1001);
    QVERIFY2(w.frames().last().contains(QStringLiteral("quedan ")), qPrintable(w.frames().last()));
}

void TestCliProgress::timeLeftFromTheRecentRate()
{
    // A line that slows down: 2000 blocks at 5 ms each, then 1000 at 20 ms. What is left goes at the rate of
    // the last seconds (22 s for the 1096 blocks left), not at the whole download's average (11 s).
    Watched w;
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Lines, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096);
    reporter.start();
    for (int done = 1; done <= 3000; ++done) {
        w.clock.advance(done <= 2000 ? 5 : 20);
        reporter.update(done);
    }
    const QStringList lines = w.text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.last(),
             QStringLiteral("descarga: 2868/4096 bloques, 70%, transcurrido 0:27, quedan 0:25"));
}

void TestCliProgress::quietWritesNothing()
{
    Watched w;
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Quiet, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096);
    runBlocks(reporter, w.clock, 4096, 1);
    QVERIFY(w.written.isEmpty());
}

void TestCliProgress::duration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00");
    QTest::newRow("under a minute") << qint64(59) << QStringLiteral("0:59");
    QTest::newRow("minutes") << qint64(754) << QStringLiteral("12:34");
    QTest::newRow("one hour") << qint64(3600) << QStringLiteral("1:00:00");
    QTest::newRow("hours") << qint64(3 * 3600 + 5 * 60 + 7) << QStringLiteral("3:05:07");
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("0:00");
}

void TestCliProgress::duration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(ProgressReporter::duration(seconds), text);
}

QTEST_GUILESS_MAIN(TestCliProgress)
#include "tst_cli_progress.moc"
