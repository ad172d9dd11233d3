// SPDX-License-Identifier: GPL-3.0-or-later
// Which commands scan the host's serial ports: only those that look for the logger, and only without --port.
// The scan is counted where the program's port table is made.

#include "clitest.h"
#include "platform/ondemandporttable.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The host's list as a test gives it: two ports without a logger.
class ListedPorts : public PortTable
{
public:
    QString devicePath(int n) const override
    {
        return n >= 1 && n <= 2 ? QStringLiteral("/dev/telelog-test%1").arg(n) : QString();
    }
};

} // namespace

class TestCliPortScan : public QObject
{
    Q_OBJECT
private slots:
    void scans_data();
    void scans();
};

void TestCliPortScan::scans_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("scans");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << 0;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << 0;
    QTest::newRow("a command's help")
        << QStringList{QStringLiteral("download"), QStringLiteral("--help")} << 0 << 0;
    QTest::newRow("ports lists the devices, through its own list")
        << QStringList{QStringLiteral("ports")} << 0 << 0;
    QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("/datos/base.rgt")} << 0
                            << 0;
    QTest::newRow("plot") << QStringList{QStringLiteral("plot"), QStringLiteral("/datos/base.rgt"),
                                         QStringLiteral("--png"), QStringLiteral("/datos/base.png")}
                          << 7 << 0;
    // Whatever becomes of an archive that is not there yet (-1: any status).
    QTest::newRow("archive") << QStringList{QStringLiteral("archive"), QStringLiteral("stats")} << -1 << 0;
    for (const char *command : {"probe", "config", "download", "live"}) {
        QTest::addRow("%s --port", command)
            << QStringList{QString::fromLatin1(command), QStringLiteral("--port"),
                           QStringLiteral("/dev/ttyUSB7")}
            << 3 << 0;
        QTest::addRow("%s without --port", command) << QStringList{QString::fromLatin1(command)} << 3 << 1;
    }
}

void TestCliPortScan::scans()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(int, scans);
    CliTest t;
    t.files.files.insert(QStringLiteral("/datos/base.rgt"), QByteArray(4096 * 64, '\xFF'));
    int made = 0;
    OnDemandPortTable table([&made] {
        ++made;
        return std::make_unique<ListedPorts>();
    });
    t.ports = &table;
    QTemporaryDir archive;
    QVERIFY(archive.isValid());
    t.archive = {true, archive.filePath(QStringLiteral("archivo.sqlite"))};
    const int ended = t.run(arguments);
    if (status >= 0)
        QCOMPARE(ended, status);
    QCOMPARE(made, scans);
}

QTEST_GUILESS_MAIN(TestCliPortScan)
#include "tst_cli_portscan.moc"
