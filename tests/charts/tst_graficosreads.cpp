// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window's reads of the archive, each held by a fake that blocks until the test lets it go: the
// window keeps running meanwhile, the answer comes back to the window's thread, and a window closed during a
// read neither waits for it nor leaves its thread behind.

#include "windows/graficos.h"

#include "chartfixture.h"
#include "fakeplatform.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

enum class Call
{
    Stations,
    Period,
    Summaries,
};

// What the fake archive's calls share with the test. Only the calls hold it: once the window and every
// thread it started are gone, so is this.
struct Gate
{
    Call held = Call::Stations;
    bool summariesFail = false;
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> ended{false};
    std::atomic<bool> onWindowThread{false};
    QThread *windowThread = nullptr;

    void pass(Call call)
    {
        if (QThread::currentThread() == windowThread)
            onWindowThread = true;
        if (call != held)
            return;
        entered.release();
        // Long enough to tell a window that waits from one that does not, short enough not to hang the test.
        release.tryAcquire(1, 10000);
        ended = true;
    }
};

const QString kSerial = QStringLiteral("02080057");

// A year of the station, hourly, as the archive would hand it over.
RecordSeries archivedYear()
{
    static const RecordSeries year =
        storedRecordsSeries(chartfixture::storedRecords(366 * 24, 60, QDate(2016, 1, 1)), 2080057);
    return year;
}

ChartArchive blockingArchive(const std::shared_ptr<Gate> &gate)
{
    ChartArchive a;
    a.stations = [gate](QString *) -> std::optional<QList<ArchivedStation>> {
        gate->pass(Call::Stations);
        const RecordSeries &s = archivedYear();
        return QList<ArchivedStation>{{kSerial, QStringLiteral("Norte"),
                                       QDateTime::fromMSecsSinceEpoch(s.times.first(), Qt::UTC),
                                       QDateTime::fromMSecsSinceEpoch(s.times.last(), Qt::UTC)}};
    };
    a.period = [gate](const QString &, const QDateTime &, const QDateTime &,
                      QString *) -> std::optional<RecordSeries> {
        gate->pass(Call::Period);
        return archivedYear();
    };
    a.summaries = [gate](const QString &, const QDate &from, const QDate &to,
                         QString *error) -> std::optional<std::vector<DailySummary>> {
        gate->pass(Call::Summaries);
        if (gate->summariesFail) {
            *error = QStringLiteral("historico: la base de datos\nno responde");
            return std::nullopt;
        }
        std::vector<DailySummary> days;
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            DailySummary day;
            day.date = d;
            day.records = 24;
            day.et0Mm = 2.5;
            days.push_back(day);
        }
        return days;
    };
    return a;
}

} // namespace

Q_DECLARE_METATYPE(Call)

class TestGraficosReads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyReadLeavesTheWindowRunning_data();
    void everyReadLeavesTheWindowRunning();
    void closingDuringAReadWaitsForNothing_data();
    void closingDuringAReadWaitsForNothing();
    void summariesThatFailLeaveThePeriodWithoutThem();

private:
    // The window over an archive whose call `held` blocks; the test keeps no copy of the archive's calls.
    void open(Call held);
    // Up to the held call: a click on "Mostrar historico" for a period's reads.
    void reachHeldCall(Call held);

    std::unique_ptr<FakePlatform> fake;
    std::unique_ptr<graficos> w;
    std::shared_ptr<Gate> gate;
};

void TestGraficosReads::init()
{
    fake = std::make_unique<FakePlatform>();
}

void TestGraficosReads::cleanup()
{
    if (gate)
        gate->release.release();
    w.reset();
    gate.reset();
    fake.reset();
}

void TestGraficosReads::open(Call held)
{
    gate = std::make_shared<Gate>();
    gate->held = held;
    gate->windowThread = QThread::currentThread();
    w = std::make_unique<graficos>(chartfixture::daySeries(288, 5, 2080057), blockingArchive(gate),
                                   fake->dialogs, fake->files, fake->messages);
    w->resize(1000, 800);
    w->show();
}

void TestGraficosReads::reachHeldCall(Call held)
{
    if (held != Call::Stations) {
        QTRY_VERIFY(!w->loading());
        QVERIFY(w->mostrar->isEnabled());
        QTest::mouseClick(w->mostrar, Qt::LeftButton);
    }
    QVERIFY(gate->entered.tryAcquire(1, 5000));
}

void TestGraficosReads::everyReadLeavesTheWindowRunning_data()
{
    QTest::addColumn<Call>("held");
    QTest::newRow("the station list") << Call::Stations;
    QTest::newRow("the period's records") << Call::Period;
    QTest::newRow("the period's summaries") << Call::Summaries;
}

void TestGraficosReads::everyReadLeavesTheWindowRunning()
{
    QFETCH(Call, held);
    open(held);
    reachHeldCall(held);
    if (QTest::currentTestFailed())
        return;

    // The archive holds its answer back; the window's thread goes on serving its timers.
    QVERIFY(w->loading());
    QVERIFY(!w->mostrar->isEnabled());
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    QTRY_VERIFY(ticks >= 10);
    QVERIFY(w->loading());
    QVERIFY(!gate->ended);
    QCOMPARE(w->series().size(), 288);

    gate->release.release();
    QTRY_VERIFY(!w->loading());
    QVERIFY(!gate->onWindowThread);
    QCOMPARE(w->estacion->itemText(0), QStringLiteral("02080057  Norte"));
    QVERIFY(w->mostrar->isEnabled());
    if (held == Call::Stations)
        return;
    // The answer reached the window: the year, its ET0 panel and its summaries.
    QCOMPARE(w->series().size(), archivedYear().size());
    QVERIFY(w->quantities().contains(Quantity::Et0));
    QCOMPARE(w->summaries().size(), std::size_t(366));
    QVERIFY(w->resumen->isEnabled());
    // The read-out names the ET0 of the record's day.
    w->showReadout(archivedYear().times[1000]);
    QVERIFY2(w->lectura->text().contains(QStringLiteral("ET0 del día 2.50 mm")),
             qPrintable(w->lectura->text()));
}

void TestGraficosReads::closingDuringAReadWaitsForNothing_data()
{
    everyReadLeavesTheWindowRunning_data();
}

void TestGraficosReads::closingDuringAReadWaitsForNothing()
{
    QFETCH(Call, held);
    open(held);
    reachHeldCall(held);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w->loading());

    // The window goes while its read is held: it returns before the read has ended.
    w.reset();
    QVERIFY(!gate->ended);
    std::shared_ptr<Gate> pending = std::move(gate);
    // The read's thread still holds the archive's calls.
    QVERIFY(pending.use_count() > 1);

    // The read ends on its own, and its thread goes with everything it held.
    const std::weak_ptr<Gate> watch = pending;
    pending->release.release();
    QTRY_VERIFY(pending->ended);
    pending.reset();
    QTRY_VERIFY(watch.expired());
}

void TestGraficosReads::summariesThatFailLeaveThePeriodWithoutThem()
{
    open(Call::Period);
    gate->summariesFail = true;
    reachHeldCall(Call::Period);
    if (QTest::currentTestFailed())
        return;
    gate->release.release();
    QTRY_VERIFY(!w->loading());
    // The records are shown; the row says in one line what became of the summaries.
    QCOMPARE(w->series().size(), archivedYear().size());
    QCOMPARE(w->nota->text(), QStringLiteral("Historico de 02080057: %1 registros (sin resumen diario: "
                                             "historico: la base de datos no responde)")
                                  .arg(archivedYear().size()));
    QVERIFY(!w->quantities().contains(Quantity::Et0));
    QVERIFY(w->summaries().empty());
    QVERIFY(!w->resumen->isEnabled());
    QVERIFY(fake->messages.shown.isEmpty());
}

QTEST_MAIN(TestGraficosReads)
#include "tst_graficosreads.moc"
