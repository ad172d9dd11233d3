// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

class TestHostFiles : public QObject
{
    Q_OBJECT
private slots:
    void readPrefix_data();
    void readPrefix();
    void readFailures_data();
    void readFailures();
    void writeAllReplaces();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();

private:
    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
};

void TestHostFiles::readPrefix_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("expected");

    QTest::newRow("larger than the limit") << 300000 << 262208 << 262208;
    QTest::newRow("smaller than the limit") << 1000 << 262208 << 1000;
    QTest::newRow("exactly the limit") << 4096 << 4096 << 4096;
    QTest::newRow("empty file") << 0 << 100 << 0;
}

void TestHostFiles::readPrefix()
{
    QFETCH(int, size);
    QFETCH(int, maxBytes);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    const QString path = dir.filePath(QStringLiteral("base.rgt"));
    put(path, bytes);

    QString error;
    const auto read = HostFiles().readPrefix(path, maxBytes, &error);
    QVERIFY2(read.has_value(), qPrintable(error));
    QCOMPARE(read->size(), expected);
    QCOMPARE(*read, bytes.left(expected));
}

void TestHostFiles::readFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("missing") << "missing.rgt";
}

void TestHostFiles::readFailures()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QString error;
    QVERIFY(!HostFiles().readPrefix(dir.filePath(name), 100, &error).has_value());
    QVERIFY(!error.isEmpty());
}

void TestHostFiles::writeAllReplaces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("datos.csv"));
    put(path, QByteArray(5000, 'o'));
    QString error;
    QVERIFY2(HostFiles().writeAll(path, "new\r\n", &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("new\r\n"));
}

void TestHostFiles::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("file-size limit reached mid-write") << false;
}

void TestHostFiles::failedWriteKeepsTheOldFile()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("datos.csv"));
    const QByteArray old = "old contents\r\n";
    put(path, old);

    QString error;
    bool written = false;
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        written = HostFiles().writeAll(path, QByteArray(1000, 'n'), &error);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // A disk that fills up half-way through the new contents.
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        written = HostFiles().writeAll(path, QByteArray(100000, 'n'), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
}

QTEST_GUILESS_MAIN(TestHostFiles)
#include "tst_hostfiles.moc"
