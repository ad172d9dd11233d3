// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archiving.h"

#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>

// The texts the operator's trace and the command line's standard error show after a merge, the one step
// that both run, and the kinds and single lines of the archive's failures.
class TestArchiving : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
    void conflictLinesAreCapped();
    void archiveDownloadOpensMergesAndCloses();
    void archiveDownloadReportsABadSetting();
    void errorKinds_data();
    void errorKinds();
    void errorIsOneLine();
};

void TestArchiving::summary_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("already");
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<int>("known");
    QTest::addColumn<QString>("text");
    QTest::newRow("first download") << 4000 << 0 << 0 << 0
                                    << "historico: 4000 registros nuevos, 0 ya archivados";
    QTest::newRow("overlap") << 288 << 3712 << 0 << 0
                             << "historico: 288 registros nuevos, 3712 ya archivados";
    QTest::newRow("with conflicts") << 0 << 3998 << 2 << 0
                                    << "historico: 0 registros nuevos, 3998 ya archivados, 2 en conflicto";
    QTest::newRow("conflicts known before")
        << 0 << 3998 << 0 << 2
        << "historico: 0 registros nuevos, 3998 ya archivados, 2 en conflicto ya conocidos";
}

void TestArchiving::summary()
{
    QFETCH(int, added);
    QFETCH(int, already);
    QFETCH(int, conflicts);
    QFETCH(int, known);
    MergeCounts c;
    c.added = added;
    c.alreadyArchived = already;
    c.conflicts.resize(std::size_t(conflicts));
    c.conflictsKnown = known;
    QTEST(mergeSummaryText(c), "text");
}

void TestArchiving::conflictLinesAreCapped()
{
    MergeCounts c;
    for (int i = 0; i < 5; ++i)
        c.conflicts.push_back({QDateTime(QDate(2016, 9, 7), QTime(12, 30 + i, 45), Qt::UTC),
                               "07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n",
                               "07/09/2016,12:30:45, 38, 26, 180,S, 5, .8, 100.7, .6\r\n"});
    const QStringList lines = conflictTexts(c, 3);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0),
             QStringLiteral("historico: conflicto 07/09/2016 12:30:45, se conserva 07/09/2016,12:30:45,"
                            " 38, 25, 180,S, 5, .8, 100.7, .6 ; llego 07/09/2016,12:30:45, 38, 26, 180,S,"
                            " 5, .8, 100.7, .6"));
    QVERIFY(lines.at(2).contains(QLatin1String("12:32:45")));
    QCOMPARE(lines.at(3), QStringLiteral("historico: y 2 conflictos mas"));
    QCOMPARE(conflictTexts(c, 10).size(), 5);
    QVERIFY(conflictTexts(MergeCounts(), 10).isEmpty());
}

void TestArchiving::archiveDownloadOpensMergesAndCloses()
{
    QTemporaryDir dir;
    const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("a.sqlite"));
    DecodedRecord r;
    r.date = QDate(2016, 9, 7);
    r.secondsOfDay = 3600;
    r.raw = {0x01, 0x00, 0x00, 0x07, 0x09, 0x16};
    ArchivedDownload d;
    d.serial = QStringLiteral("02080157");
    ArchiveResult<MergeCounts> c = archiveDownload(url, d, {r});
    QVERIFY2(c, qPrintable(c.error().text()));
    QCOMPARE(c->added, 1);
    c = archiveDownload(url, d, {r});
    QVERIFY2(c, qPrintable(c.error().text()));
    QCOMPARE(c->alreadyArchived, 1);
}

void TestArchiving::archiveDownloadReportsABadSetting()
{
    ArchivedDownload d;
    d.serial = QStringLiteral("02080157");
    const ArchiveResult<MergeCounts> c =
        archiveDownload(QStringLiteral("postgresql://red:clave@db/e"), d, {});
    QVERIFY(!c);
    QVERIFY2(c.error().text().startsWith(QStringLiteral("historico: ")), qPrintable(c.error().text()));
    QVERIFY(!c.error().text().contains(QLatin1String("clave")));
}

void TestArchiving::errorKinds_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("kind");
    using K = ArchiveError::Kind;
    QTest::newRow("sqlite: busy") << false << "5" << false << true << int(K::Locked);
    QTest::newRow("sqlite: busy, extended code") << false << "517" << false << true << int(K::Locked);
    QTest::newRow("sqlite: malformed") << false << "11" << false << true << int(K::Damaged);
    QTest::newRow("sqlite: disk full") << false << "13" << false << true << int(K::Full);
    QTest::newRow("sqlite: read-only") << false << "8" << false << true << int(K::ReadOnly);
    QTest::newRow("sqlite: not a database") << false << "26" << false << true << int(K::NotAnArchive);
    QTest::newRow("sqlite: busy while stopping") << false << "5" << true << true << int(K::Stopped);
    QTest::newRow("postgresql: cancelled by a stop") << true << "57014" << true << true << int(K::Stopped);
    QTest::newRow("postgresql: statement timeout") << true << "57014" << false << true << int(K::TimedOut);
    QTest::newRow("postgresql: lock timeout") << true << "55P03" << false << true << int(K::Locked);
    QTest::newRow("postgresql: disk full") << true << "53100" << false << true << int(K::Full);
    QTest::newRow("postgresql: read-only session") << true << "25006" << false << true << int(K::ReadOnly);
    QTest::newRow("postgresql: no right to write") << true << "42501" << false << true << int(K::ReadOnly);
    QTest::newRow("postgresql: password") << true << "28P01" << false << true << int(K::LoginRefused);
    QTest::newRow("postgresql: no such database") << true << "3D000" << false << true << int(K::Missing);
    QTest::newRow("postgresql: shutdown") << true << "57P01" << false << true << int(K::Unreachable);
    QTest::newRow("postgresql: connection lost") << true << "" << false << false << int(K::Unreachable);
    QTest::newRow("postgresql: data corrupted") << true << "XX001" << false << true << int(K::Damaged);
    QTest::newRow("postgresql: anything else") << true << "23505" << false << true << int(K::Other);
}

void TestArchiving::errorKinds()
{
    QFETCH(bool, postgres);
    QFETCH(QString, code);
    QFETCH(bool, stop);
    QFETCH(bool, open);
    QFETCH(int, kind);
    const QSqlError e(QStringLiteral("driver"), QStringLiteral("database words"), QSqlError::StatementError,
                      code);
    const ArchiveError a = archiveErrorOf(e, postgres, stop, open);
    QCOMPARE(int(a.kind), kind);
    QCOMPARE(a.detail, stop ? QString() : QStringLiteral("database words"));
}

void TestArchiving::errorIsOneLine()
{
    // libpq's message for a connection the server ended runs over three lines.
    const QSqlError lost(
        QStringLiteral("QPSQL: Unable to create query"),
        QStringLiteral("FATAL:  terminating connection due to administrator command\n"
                       "server closed the connection unexpectedly\n\tThis probably means the "
                       "server terminated abnormally\n"),
        QSqlError::StatementError, QStringLiteral("57P01"));
    const ArchiveError e = archiveErrorOf(lost, true, false, false);
    QCOMPARE(e.text(),
             QStringLiteral("no se puede conectar con el archivo histórico: FATAL: terminating connection "
                            "due to administrator command server closed the connection unexpectedly "
                            "This probably means the server terminated abnormally"));
    QCOMPARE(ArchiveError::of(ArchiveError::Kind::Damaged, QStringLiteral("database disk image is malformed"))
                 .text(),
             QStringLiteral("el archivo histórico está dañado: database disk image is malformed"));
    QCOMPARE(ArchiveError::of(ArchiveError::Kind::Stopped).text(),
             QStringLiteral("detenido; el archivo histórico quedó como estaba"));
    // A refused connection carries no code: the words say what it was.
    const QSqlError password(
        QStringLiteral("QPSQL: Unable to connect"),
        QStringLiteral("connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  "
                       "password authentication failed for user \"red\"\n"),
        QSqlError::ConnectionError);
    QCOMPARE(openErrorOf(password, true).kind, ArchiveError::Kind::LoginRefused);
    const QSqlError nobody(
        QStringLiteral("QPSQL: Unable to connect"),
        QStringLiteral("connection to server at \"192.0.2.1\", port 5432 failed: timeout expired\n"),
        QSqlError::ConnectionError);
    QCOMPARE(openErrorOf(nobody, true).kind, ArchiveError::Kind::Unreachable);
}

QTEST_GUILESS_MAIN(TestArchiving)
#include "tst_archiving.moc"
