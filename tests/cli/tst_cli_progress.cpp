// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of a download on standard error: a bar redrawn in place on a terminal, one line per tenth in a
// log, nothing when quiet; elapsed and remaining time from the clock seam.

#include "cli/progressreporter.h"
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
    ProgressReporter reporter(&w.device, w.clock, ProgressReporter::Style::Bar, QStringLiteral("descarga"),
                              QStringLiteral("bloques"), 4096);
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
