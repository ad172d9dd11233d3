// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archiving.h"

#include <QTemporaryDir>
#include <QTest>

// The texts the operator's trace and the command line's standard error show after a merge, and the one step
// that both run.
class TestArchiving : public QObject
{
    Q_OBJECT

private slots:
    void serialFromDigits_data();
    void serialFromDigits();
    void summary_data();
    void summary();
    void conflictLinesAreCapped();
    void archiveDownloadOpensMergesAndCloses();
    void archiveDownloadReportsABadSetting();
};

void TestArchiving::serialFromDigits_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<qint64>("serial"); // -1: none
    QTest::newRow("configuration read") << QByteArray("02080057") << qint64(2080057);
    QTest::newRow("above a float's exact range") << QByteArray("99999999") << qint64(99999999);
    QTest::newRow("no read yet") << QByteArray(8, '\0') << qint64(-1);
    QTest::newRow("a nibble above 9") << QByteArray("0208005:") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    QTest::newRow("18 digits") << QByteArray("999999999999999999") << qint64(999999999999999999);
    QTest::newRow("too long for a number") << QByteArray("99999999999999999999") << qint64(-1);
}

void TestArchiving::serialFromDigits()
{
    QFETCH(QByteArray, digits);
    QFETCH(qint64, serial);
    const std::optional<qint64> s = ::serialFromDigits(digits);
    QCOMPARE(s.value_or(-1), serial);
}

void TestArchiving::summary_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("already");
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<QString>("text");
    QTest::newRow("first download") << 4000 << 0 << 0 << "historico: 4000 registros nuevos, 0 ya archivados";
    QTest::newRow("overlap") << 288 << 3712 << 0 << "historico: 288 registros nuevos, 3712 ya archivados";
    QTest::newRow("with conflicts") << 0 << 3998 << 2
                                    << "historico: 0 registros nuevos, 3998 ya archivados, 2 en conflicto";
}

void TestArchiving::summary()
{
    QFETCH(int, added);
    QFETCH(int, already);
    QFETCH(int, conflicts);
    MergeCounts c;
    c.added = added;
    c.alreadyArchived = already;
    c.conflicts.resize(std::size_t(conflicts));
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
    QString error;
    std::optional<MergeCounts> c = archiveDownload(url, 2080157, DownloadInfo(), {r}, &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->added, 1);
    c = archiveDownload(url, 2080157, DownloadInfo(), {r}, &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->alreadyArchived, 1);
}

void TestArchiving::archiveDownloadReportsABadSetting()
{
    QString error;
    QVERIFY(!archiveDownload(QStringLiteral("postgresql://red:clave@db/e"), 1, DownloadInfo(), {}, &error));
    QVERIFY(error.startsWith(QLatin1String("historico: ")));
    QVERIFY(!error.contains(QLatin1String("clave")));
}

QTEST_GUILESS_MAIN(TestArchiving)
#include "tst_archiving.moc"
