// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostregionalstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

class TestHostRegionalStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void missingReadsEmpty();
    void roundTrip_data();
    void roundTrip();
    void valuesAtTopLevel();
    void handWrittenFile_data();
    void handWrittenFile();
};

void TestHostRegionalStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestHostRegionalStore::init()
{
    QFile::remove(HostRegionalStore::location());
}

void TestHostRegionalStore::missingReadsEmpty()
{
    HostRegionalStore store;
    QCOMPARE(store.read(QStringLiteral("sDecimal")), QString());
}

void TestHostRegionalStore::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("iDigits") << "iDigits"
                             << "2";
    QTest::newRow("comma") << "sThousand"
                           << ",";
    QTest::newRow("point") << "sDecimal"
                           << ".";
    QTest::newRow("date pattern") << "sShortDate"
                                  << "dd/MM/yyyy";
    QTest::newRow("time pattern") << "sTimeFormat"
                                  << "HH:mm:ss";
    QTest::newRow("semicolon") << "sList"
                               << ";";
    QTest::newRow("blank") << "sMonThousandSep"
                           << " ";
    QTest::newRow("comma inside text") << "sMonDecimalSep"
                                       << "a,b";
}

void TestHostRegionalStore::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QVERIFY(HostRegionalStore().write(name, value));
    // A fresh store reads what is on disk, as the next start of the program does.
    QCOMPARE(HostRegionalStore().read(name), value);
    QVERIFY(QFile::exists(HostRegionalStore::location()));
}

void TestHostRegionalStore::valuesAtTopLevel()
{
    HostRegionalStore store;
    QVERIFY(store.write(QStringLiteral("sDecimal"), QStringLiteral(".")));
    QVERIFY(store.write(QStringLiteral("iDigits"), QStringLiteral("2")));
    QVERIFY(HostRegionalStore::location().endsWith(QLatin1String("/TeleLog/International.ini")));
    QFile file(HostRegionalStore::location());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.startsWith("[General]"), text.constData());
    QVERIFY2(text.contains("sDecimal=."), text.constData());
    QVERIFY2(text.contains("iDigits=2"), text.constData());
}

void TestHostRegionalStore::handWrittenFile_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");

    QTest::newRow("unquoted comma") << QByteArray("sList=,") << ",";
    QTest::newRow("comma inside text") << QByteArray("sList=a,b") << "a,b";
    QTest::newRow("quoted comma") << QByteArray("sList=\",\"") << ",";
}

// The file stands for the user's regional settings, so it may be edited by hand.
void TestHostRegionalStore::handWrittenFile()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    QFile file(HostRegionalStore::location());
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QSettings keeps a parsed copy of a file while its size and time stay the same: a comment line of its
    // own length gives every row a file of its own size.
    static int row = 0;
    file.write("[General]\n" + line + "\n" + QByteArray(++row, ';') + "\n");
    file.close();
    QCOMPARE(HostRegionalStore().read(QStringLiteral("sList")), value);
}

QTEST_GUILESS_MAIN(TestHostRegionalStore)
#include "tst_hostregionalstore.moc"
