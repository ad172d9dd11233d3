// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostporttable.h"
#include "ondemandporttable.h"

#include <QTest>

class TestHostPortTable : public QObject
{
    Q_OBJECT
private slots:
    void orderDevices_data();
    void orderDevices();
    void fromEnvironment_data();
    void fromEnvironment();
    void splitPortList_data();
    void splitPortList();
    void numbersHoldUntilTheNextScan();
    void onDemandTableMadeAtTheFirstQuestion();
    void describePort_data();
    void describePort();
    void cleanup();
};

void TestHostPortTable::orderDevices_data()
{
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("ordered");

    QTest::newRow("empty") << QStringList{} << QStringList{};
    QTest::newRow("adapters before built-in ports")
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyACM0"}
        << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1"};
    QTest::newRow("numbers compared as numbers")
        << QStringList{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyS1", "/dev/ttyS31"}
        << QStringList{"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyS31"};
    QTest::newRow("adapters in numeric order")
        << QStringList{"/dev/ttyUSB10", "/dev/ttyUSB9", "/dev/ttyACM1", "/dev/ttyS3"}
        << QStringList{"/dev/ttyACM1", "/dev/ttyUSB9", "/dev/ttyUSB10", "/dev/ttyS3"};
    QTest::newRow("leading zeros and longer numbers")
        << QStringList{"/dev/ttyS100", "/dev/ttyS020", "/dev/ttyS3"}
        << QStringList{"/dev/ttyS3", "/dev/ttyS020", "/dev/ttyS100"};
    QTest::newRow("other built-in kinds stay after the adapters")
        << QStringList{"/dev/ttyAMA0", "/dev/ttyUSB1", "/dev/rfcomm0", "/dev/ttyS0"}
        << QStringList{"/dev/ttyUSB1", "/dev/rfcomm0", "/dev/ttyAMA0", "/dev/ttyS0"};
}

void TestHostPortTable::orderDevices()
{
    QFETCH(QStringList, found);
    QFETCH(QStringList, ordered);
    QCOMPARE(HostPortTable::orderDevices(found), ordered);
}

void TestHostPortTable::fromEnvironment_data()
{
    QTest::addColumn<QByteArray>("ports");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("path");

    const QByteArray list = "/dev/pts/3::/dev/ttyUSB0";
    QTest::newRow("first entry") << list << 1 << "/dev/pts/3";
    QTest::newRow("empty entry is no device") << list << 2 << "";
    QTest::newRow("third entry") << list << 3 << "/dev/ttyUSB0";
    QTest::newRow("past the list") << list << 4 << "";
    QTest::newRow("port 0") << list << 0 << "";
    QTest::newRow("negative port") << list << -1 << "";
    QTest::newRow("port 12 of a twelve-entry list")
        << QByteArray("a:b:c:d:e:f:g:h:i:j:k:/dev/last") << 12 << "/dev/last";
    QTest::newRow("set but empty") << QByteArray("") << 1 << "";
}

void TestHostPortTable::fromEnvironment()
{
    QFETCH(QByteArray, ports);
    QFETCH(int, n);
    QFETCH(QString, path);
#ifdef Q_OS_WIN
    QSKIP("Windows ports are COMn whatever the environment says");
#endif
    qputenv("TELELOG_PORTS", ports);
    QCOMPARE(HostPortTable().devicePath(n), path);
}

void TestHostPortTable::splitPortList_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("colons") << QStringLiteral("/dev/pts/3::/dev/ttyUSB0")
                            << QStringList{"/dev/pts/3", "", "/dev/ttyUSB0"};
    QTest::newRow("semicolons keep the colons of by-path names")
        << QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0;;/dev/ttyS0")
        << QStringList{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "", "/dev/ttyS0"};
    QTest::newRow("one by-path name") << QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-port0;")
                                      << QStringList{"/dev/serial/by-path/pci-0000:00:14.0-port0", ""};
    QTest::newRow("one plain path") << QStringLiteral("/dev/ttyS0") << QStringList{"/dev/ttyS0"};
    QTest::newRow("one network address, no semicolon needed")
        << QStringLiteral("tcp://10.1.2.3:4001") << QStringList{"tcp://10.1.2.3:4001"};
    QTest::newRow("an IPv6 address") << QStringLiteral("rfc2217://[::1]:4001")
                                     << QStringList{"rfc2217://[::1]:4001"};
    QTest::newRow("addresses and devices by semicolons")
        << QStringLiteral("/dev/ttyUSB0;tcp://10.1.2.3:4001;;rfc2217://station:2217")
        << QStringList{"/dev/ttyUSB0", "tcp://10.1.2.3:4001", "", "rfc2217://station:2217"};
}

void TestHostPortTable::splitPortList()
{
    QFETCH(QString, value);
    QFETCH(QStringList, entries);
    QCOMPARE(HostPortTable::splitPortList(value), entries);
}

void TestHostPortTable::numbersHoldUntilTheNextScan()
{
#ifdef Q_OS_WIN
    QSKIP("Windows ports are COMn whatever the host lists");
#endif
    qputenv("TELELOG_PORTS", "/dev/first:/dev/second");
    HostPortTable table;
    // An adapter plugged in after the scan does not make port 1 another device.
    qputenv("TELELOG_PORTS", "/dev/plugged:/dev/first:/dev/second");
    QCOMPARE(table.devicePath(1), QStringLiteral("/dev/first"));
    QCOMPARE(table.devicePath(3), QString());

    const QStringList trace = table.rescan();
    QCOMPARE(table.devicePath(1), QStringLiteral("/dev/plugged"));
    QCOMPARE(table.devicePath(3), QStringLiteral("/dev/second"));
    // Not host devices: the trace has nothing to add to their paths.
    QCOMPARE(trace, (QStringList{QStringLiteral("COM 1: /dev/plugged"), QStringLiteral("COM 2: /dev/first"),
                                 QStringLiteral("COM 3: /dev/second")}));

    // A network address is a port like any other, and the trace names it.
    qputenv("TELELOG_PORTS", "tcp://10.1.2.3:4001;/dev/first");
    QCOMPARE(table.rescan(), (QStringList{QStringLiteral("COM 1: tcp://10.1.2.3:4001"),
                                          QStringLiteral("COM 2: /dev/first")}));
    QCOMPARE(table.devicePath(1), QStringLiteral("tcp://10.1.2.3:4001"));
}

void TestHostPortTable::onDemandTableMadeAtTheFirstQuestion()
{
#ifdef Q_OS_WIN
    QSKIP("Windows ports are COMn whatever the host lists");
#endif
    int made = 0;
    OnDemandPortTable table([&made] {
        ++made;
        return std::make_unique<HostPortTable>();
    });
    qputenv("TELELOG_PORTS", "/dev/first:/dev/second");
    QCOMPARE(made, 0);
    // Taken when first asked for, then held as a table made then would hold it.
    QCOMPARE(table.devicePath(2), QStringLiteral("/dev/second"));
    qputenv("TELELOG_PORTS", "/dev/plugged:/dev/first");
    QCOMPARE(table.devicePath(1), QStringLiteral("/dev/first"));
    QCOMPARE(made, 1);
    QCOMPARE(table.rescan().size(), 2);
    QCOMPARE(table.devicePath(1), QStringLiteral("/dev/plugged"));
    QCOMPARE(made, 1);
}

void TestHostPortTable::describePort_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<QString>("line");
    QTest::newRow("all known") << "FT232R USB UART"
                               << "FTDI"
                               << "A10K3ZQ8"
                               << "COM 3: /dev/ttyUSB0 (FT232R USB UART, FTDI, A10K3ZQ8)";
    QTest::newRow("no serial number") << "USB-Serial Controller"
                                      << "Prolific"
                                      << ""
                                      << "COM 3: /dev/ttyUSB0 (USB-Serial Controller, Prolific)";
    QTest::newRow("only a maker") << ""
                                  << "FTDI"
                                  << ""
                                  << "COM 3: /dev/ttyUSB0 (FTDI)";
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << ""
                                   << "COM 3: /dev/ttyUSB0";
    QTest::newRow("blanks are nothing") << " "
                                        << ""
                                        << ""
                                        << "COM 3: /dev/ttyUSB0";
}

void TestHostPortTable::describePort()
{
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(QString, serialNumber);
    QFETCH(QString, line);
    QCOMPARE(HostPortTable::describePort(3, QStringLiteral("/dev/ttyUSB0"), description, manufacturer,
                                         serialNumber),
             line);
}

void TestHostPortTable::cleanup()
{
    qunsetenv("TELELOG_PORTS");
}

QTEST_GUILESS_MAIN(TestHostPortTable)
#include "tst_hostporttable.moc"
