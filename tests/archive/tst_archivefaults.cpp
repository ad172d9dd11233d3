// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive.h"
#include "archivefixture.h"
#include "simmemory.h"
#include "tmpfsmount.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#ifndef ARCHIVE_MERGE_CHILD
#error "ARCHIVE_MERGE_CHILD must name the merge helper"
#endif

namespace {

const QString kSerial = QStringLiteral("02080157");

// A merge on a thread of its own, as the session's thread or the collector runs it: the archive opened,
// merged into and closed there.
class MergeThread
{
public:
    MergeThread(const QString &url, std::vector<DecodedRecord> records, std::shared_ptr<ArchiveStop> stop,
                Archive::BatchFn onBatch = {})
        : m_thread([this, url, records = std::move(records), stop, onBatch] {
              std::unique_ptr<Archive> a = openArchive(url, Archive::Access::Create, stop);
              ArchiveResult<MergeCounts> result =
                  a ? a->merge(downloadOf(kSerial), records, onBatch)
                    : ArchiveResult<MergeCounts>(ArchiveError::of(ArchiveError::Kind::Other));
              {
                  const std::lock_guard<std::mutex> lock(m_mutex);
                  m_result.emplace(std::move(result));
              }
              m_done = true;
          })
    {}
    ~MergeThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool done() const { return m_done; }
    // The thread's end, waited for at most ms; false when it is still running.
    bool finish(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!m_done && t.elapsed() < ms)
            QTest::qSleep(10);
        if (!m_done)
            return false;
        m_thread.join();
        return true;
    }
    const ArchiveResult<MergeCounts> &result() const { return *m_result; }

private:
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
    std::optional<ArchiveResult<MergeCounts>> m_result;
    std::thread m_thread;
};

// Holds the archive's write lock from a connection of the test's own: SQLite's write transaction, or on
// PostgreSQL a lock on the records table that every insert waits for.
bool holdLock(QSqlDatabase db, bool postgres)
{
    QSqlQuery q(db);
    if (postgres)
        return q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("LOCK TABLE records IN SHARE MODE"));
    return q.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void releaseLock(QSqlDatabase db)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

// Whether a session of the program waits for a lock on the server.
bool waitsForLock(const QString &url)
{
    QSqlQuery q(rawConnection(url));
    return q.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()")) &&
           q.exec(
               QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = 'telelog' AND"
                              " wait_event_type = 'Lock'")) &&
           q.next() && q.value(0).toInt() > 0;
}

} // namespace

// The archive under faults: a writer that holds the lock, a stop asked for from another thread, a server that
// stops answering or shuts down, a damaged file, several programs opening a new file at once. Whatever
// happens, the archive stays as it was and the failure is one line of the right kind.
class TestArchiveFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lockWaitIsBounded_data() { ArchiveBackends::rows(); }
    void lockWaitIsBounded();
    void stopEndsALockWaitPromptly_data() { ArchiveBackends::rows(); }
    void stopEndsALockWaitPromptly();
    void stopBeforeOpening_data() { ArchiveBackends::rows(); }
    void stopBeforeOpening();
    void frozenServerDoesNotHoldTheStoppingCaller();
    void immediateShutdownGivesOneLine();
    void damagedFileIsNeverReadAsShorter();
    void newFileOpenedByManyAtOnce();
    void fullAndReadOnlyDisks();

private:
    QString archiveOf(const QString &backend, int records);
    QString imagePath(int records);

    ArchiveBackends m_backends;
    std::vector<DecodedRecord> m_records; // 3000 records
};

void TestArchiveFaults::initTestCase()
{
    QVERIFY(m_backends.start());
    m_records = simRecords({QStringLiteral("--records"), QStringLiteral("3000")}, 2080157);
    QCOMPARE(m_records.size(), std::size_t(3000));
}

void TestArchiveFaults::cleanupTestCase()
{
    m_backends.stop();
}

QString TestArchiveFaults::imagePath(int records)
{
    const QString path = m_backends.path(QStringLiteral("memoria_%1.rgt").arg(records));
    if (!QFile::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(simMemoryImage({QStringLiteral("--records"), QString::number(records)}));
    }
    return path;
}

// A fresh archive holding the first `records` records; empty without the backend.
QString TestArchiveFaults::archiveOf(const QString &backend, int records)
{
    const QString url = m_backends.freshUrl(backend);
    if (url.isEmpty())
        return url;
    std::unique_ptr<Archive> a = openArchive(url);
    if (!a || !a->merge(downloadOf(kSerial), {m_records.begin(), m_records.begin() + records}))
        return {};
    return url;
}

void TestArchiveFaults::lockWaitIsBounded()
{
    QFETCH(QString, backend);
    const QString url = archiveOf(backend, 1000);
    if (url.isEmpty())
        QSKIP(qPrintable(m_backends.pgSkip()));
    const bool pg = backend == QLatin1String("postgresql");
    QVERIFY(holdLock(rawConnection(url), pg));
    auto release = qScopeGuard([&] { releaseLock(rawConnection(url)); });
    ArchiveLimits limits;
    limits.lockLimitMs = 1000;
    std::unique_ptr<Archive> a = openArchive(url, Archive::Access::Create, {}, limits);
    QVERIFY(a);
    QElapsedTimer t;
    t.start();
    const ArchiveResult<MergeCounts> c = a->merge(downloadOf(kSerial), m_records);
    QVERIFY(!c);
    QCOMPARE(c.error().kind, ArchiveError::Kind::Locked);
    QVERIFY2(
        c.error().text().startsWith(QStringLiteral("el archivo histórico está bloqueado por otro programa")),
        qPrintable(c.error().text()));
    QVERIFY2(t.elapsed() >= 900 && t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    releaseLock(rawConnection(url));
    release.dismiss();
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
}

void TestArchiveFaults::stopEndsALockWaitPromptly()
{
    QFETCH(QString, backend);
    const QString url = archiveOf(backend, 1000);
    if (url.isEmpty())
        QSKIP(qPrintable(m_backends.pgSkip()));
    const bool pg = backend == QLatin1String("postgresql");
    QVERIFY(holdLock(rawConnection(url), pg));
    auto release = qScopeGuard([&] { releaseLock(rawConnection(url)); });

    auto stop = std::make_shared<ArchiveStop>();
    MergeThread merge(url, m_records, stop);
    // The merge reaches the lock and waits, far from any limit of its own.
    if (pg)
        QTRY_VERIFY_WITH_TIMEOUT(waitsForLock(url), 20000);
    else
        QTest::qSleep(3 * Archive::kBusySliceMs);
    QVERIFY(!merge.done());
    QElapsedTimer t;
    t.start();
    stop->request();
    QVERIFY(t.elapsed() < 100);
    QVERIFY2(merge.finish(2000), "the merge went on waiting for the lock");
    QVERIFY(!merge.result());
    QCOMPARE(merge.result().error().kind, ArchiveError::Kind::Stopped);
    QCOMPARE(merge.result().error().text(),
             QStringLiteral("detenido; el archivo histórico quedó como estaba"));
    releaseLock(rawConnection(url));
    release.dismiss();
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
}

void TestArchiveFaults::stopBeforeOpening()
{
    QFETCH(QString, backend);
    const QString url = archiveOf(backend, 10);
    if (url.isEmpty())
        QSKIP(qPrintable(m_backends.pgSkip()));
    auto stop = std::make_shared<ArchiveStop>();
    stop->request();
    const ArchiveResult<std::unique_ptr<Archive>> a =
        Archive::open(*parseArchiveUrl(url, nullptr), Archive::Access::Create, stop);
    QVERIFY(!a);
    QCOMPARE(a.error().kind, ArchiveError::Kind::Stopped);
}

void TestArchiveFaults::frozenServerDoesNotHoldTheStoppingCaller()
{
    PgServer *pg = m_backends.pg();
    if (!pg)
        QSKIP(qPrintable(m_backends.pgSkip()));
    const QString url = archiveOf(QStringLiteral("postgresql"), 1000);
    QVERIFY(!url.isEmpty());
    closeRawConnection(url);

    // The merge writes two batches, then waits for the test to freeze the server under it.
    std::mutex mutex;
    std::condition_variable changed;
    bool atBatch = false;
    bool goOn = false;
    auto stop = std::make_shared<ArchiveStop>();
    MergeThread merge(url, m_records, stop, [&](int done, int) {
        if (done != 2 * Archive::kBatchRecords)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        atBatch = true;
        changed.notify_all();
        changed.wait(lock, [&] { return goOn; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(30), [&] { return atBatch; }));
    }
    QVERIFY(pg->freeze());
    auto thaw = qScopeGuard([pg] { pg->thaw(); });
    {
        const std::lock_guard<std::mutex> lock(mutex);
        goOn = true;
    }
    changed.notify_all();
    QTest::qSleep(300);

    // The stop returns at once although its cancel cannot reach the server.
    QElapsedTimer t;
    t.start();
    stop->request();
    QVERIFY2(t.elapsed() < 100, qPrintable(QString::number(t.elapsed())));
    // The merge cannot end while the server answers nothing: the caller gives up on it...
    QVERIFY(!merge.finish(1000));
    // ...and nothing it left behind holds another archive's work, on this thread or any other.
    const QString other = m_backends.path(QStringLiteral("otro/archive.sqlite"));
    t.restart();
    {
        std::unique_ptr<Archive> local = openArchive(other);
        QVERIFY(local);
        const ArchiveResult<MergeCounts> c = local->merge(downloadOf(kSerial), m_records);
        QVERIFY2(c, qPrintable(c.error().text()));
        QCOMPARE(c->added, 3000);
    }
    QVERIFY(t.elapsed() < 10000);

    // Once the server answers again, the cancel arrives and the merge is rolled back.
    pg->thaw();
    thaw.dismiss();
    QVERIFY2(merge.finish(30000), "the merge did not end after the server came back");
    QVERIFY(!merge.result());
    QCOMPARE(merge.result().error().kind, ArchiveError::Kind::Stopped);
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(1000));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM downloads")), qint64(1));
}

void TestArchiveFaults::immediateShutdownGivesOneLine()
{
    PgServer *pg = m_backends.pg();
    if (!pg)
        QSKIP(qPrintable(m_backends.pgSkip()));
    const QString url = archiveOf(QStringLiteral("postgresql"), 1000);
    QVERIFY(!url.isEmpty());
    closeRawConnection(url);
    QProcess child;
    child.start(QStringLiteral(ARCHIVE_MERGE_CHILD),
                {url, imagePath(3000), kSerial, QStringLiteral("--wait-after-batch"), QStringLiteral("3")});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 30000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("batch 3"));
    QString error;
    // Each session is told with a WARNING notice before its connection ends.
    QVERIFY2(pg->stopImmediately(&error), qPrintable(error));
    const auto restart = qScopeGuard([pg] {
        if (!pg->running())
            pg->restart(nullptr);
    });
    child.write("\n");
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 6);
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(!err.contains("WARNING"), err.constData());
    QVERIFY2(err.startsWith("no se puede conectar con el archivo histórico: "), err.constData());

    QVERIFY2(pg->restart(&error), qPrintable(error));
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(1000));
}

void TestArchiveFaults::damagedFileIsNeverReadAsShorter()
{
    const QString url = archiveOf(QStringLiteral("sqlite"), 3000);
    QVERIFY(!url.isEmpty());
    closeRawConnection(url);
    QVERIFY(zeroMiddleRecordsPage(url));
    std::unique_ptr<Archive> reader = openArchive(url, Archive::Access::Read);
    QVERIFY(reader);
    using Kind = ArchiveError::Kind;
    // Each read of the records meets the page after the ones before it, and fails rather than end short.
    const auto damaged = [](const ArchiveError &e) {
        return e.kind == Kind::Damaged &&
               e.text().startsWith(QStringLiteral("el archivo histórico está dañado: "));
    };
    const auto exported = reader->exportPeriod(kSerial, {}, {});
    QVERIFY(!exported);
    QVERIFY2(damaged(exported.error()), qPrintable(exported.error().text()));
    const auto readings = reader->readings(kSerial, {}, {});
    QVERIFY(!readings);
    QVERIFY(damaged(readings.error()));
    const auto daily = reader->dailySummaries(kSerial, {}, {});
    QVERIFY(!daily);
    QVERIFY(damaged(daily.error()));
    const auto reduced = reader->reducedReadings(kSerial, {}, {}, 100);
    QVERIFY(!reduced);
    QVERIFY(damaged(reduced.error()));
    reader.reset();
    // A merge is refused even where its own records would not touch the damaged page.
    std::unique_ptr<Archive> writer = openArchive(url);
    QVERIFY(writer);
    const ArchiveResult<MergeCounts> c = writer->merge(downloadOf(QStringLiteral("09999999")), m_records);
    QVERIFY(!c);
    QVERIFY2(damaged(c.error()), qPrintable(c.error().text()));
    writer.reset();
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM stations")), qint64(1));
}

void TestArchiveFaults::newFileOpenedByManyAtOnce()
{
    // Eight programs open one new file at the same moment, five times over: the first use of a file (its
    // switch to write-ahead logging, its tables) never fails one of them.
    for (int round = 0; round < 5; ++round) {
        const QString url = m_backends.path(QStringLiteral("nuevo_%1.sqlite").arg(round));
        std::vector<std::unique_ptr<QProcess>> children;
        for (int k = 0; k < 8; ++k) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(ARCHIVE_MERGE_CHILD), {url, imagePath(200), kSerial});
            children.push_back(std::move(p));
        }
        int added = 0;
        for (auto &p : children) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            added += p->readAllStandardOutput().split(' ').value(1).toInt();
        }
        QCOMPARE(added, 200);
        QCOMPARE(scalar(url, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        closeRawConnection(url);
    }
}

void TestArchiveFaults::fullAndReadOnlyDisks()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs the superuser");
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("disco"));
    QVERIFY(QDir().mkpath(folder));
    TmpfsMount mount(folder, QStringLiteral("256k"));
    if (!mount.mounted())
        QSKIP("no tmpfs could be mounted here");
    const QString url = folder + QStringLiteral("/archive.sqlite");
    {
        std::unique_ptr<Archive> a = openArchive(url);
        QVERIFY(a);
        QVERIFY(a->merge(downloadOf(kSerial), {m_records.begin(), m_records.begin() + 100}));
    }
    {
        std::unique_ptr<Archive> a = openArchive(url);
        QVERIFY(a);
        const ArchiveResult<MergeCounts> c = a->merge(downloadOf(kSerial), m_records);
        QVERIFY(!c);
        QCOMPARE(c.error().kind, ArchiveError::Kind::Full);
        QVERIFY2(c.error().text().startsWith(QStringLiteral("no queda espacio para el archivo histórico: ")),
                 qPrintable(c.error().text()));
    }
    QCOMPARE(count(url, QStringLiteral("SELECT COUNT(*) FROM records")), qint64(100));
    closeRawConnection(url);
    QVERIFY(mount.makeReadOnly());
    // Readers still read; a merge is refused as what it is.
    std::unique_ptr<Archive> reader = openArchive(url, Archive::Access::Read);
    QVERIFY(reader);
    QCOMPARE(reader->stations()->front().records, qint64(100));
    reader.reset();
    const ArchiveResult<std::unique_ptr<Archive>> writer =
        Archive::open(*parseArchiveUrl(url, nullptr), Archive::Access::Create);
    const ArchiveError e = writer ? (*writer)->merge(downloadOf(kSerial), m_records).error() : writer.error();
    QCOMPARE(e.kind, ArchiveError::Kind::ReadOnly);
    QVERIFY2(e.text().startsWith(QStringLiteral("el archivo histórico no admite escritura: ")),
             qPrintable(e.text()));
}

QTEST_GUILESS_MAIN(TestArchiveFaults)
#include "tst_archivefaults.moc"
