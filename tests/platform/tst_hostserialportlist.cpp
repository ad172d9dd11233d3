// SPDX-License-Identifier: GPL-3.0-or-later
// The stable by-id name of a serial device: the link of the host's folder that leads to the same device.

#include "hostporttable.h"
#include "hostserialportlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestHostSerialPortList : public QObject
{
    Q_OBJECT
private slots:
    void stableLink_data();
    void stableLink();
    void everyHostDeviceListed();
};

void TestHostSerialPortList::stableLink_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("link");
    QTest::newRow("adapter with a link") << QStringLiteral("ttyUSB0") << QStringLiteral("usb-FTDI_A5XK-if00");
    QTest::newRow("second adapter") << QStringLiteral("ttyUSB1") << QStringLiteral("usb-Prolific_99-if00");
    QTest::newRow("device reached through a link")
        << QStringLiteral("serial0") << QStringLiteral("usb-Prolific_99-if00");
    QTest::newRow("device without a link") << QStringLiteral("ttyS0") << QString();
    QTest::newRow("no such device") << QStringLiteral("ttyUSB7") << QString();
}

void TestHostSerialPortList::stableLink()
{
    QFETCH(QString, device);
    QFETCH(QString, link);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir dev(dir.path());
    for (const char *name : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
        QFile file(dev.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(dev.filePath(QStringLiteral("ttyUSB1")), dev.filePath(QStringLiteral("serial0"))));
    QVERIFY(dev.mkpath(QStringLiteral("serial/by-id")));
    const QString byId = dev.filePath(QStringLiteral("serial/by-id"));
    // Relative links, as udev makes them.
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), byId + QStringLiteral("/usb-FTDI_A5XK-if00")));
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB1"), byId + QStringLiteral("/usb-Prolific_99-if00")));
    QVERIFY(QFile::link(QStringLiteral("../../gone"), byId + QStringLiteral("/usb-Dangling-if00")));

    const QString found = HostSerialPortList::stableLinkTo(dev.filePath(device), byId);
    QCOMPARE(found, link.isEmpty() ? QString() : byId + u'/' + link);
}

void TestHostSerialPortList::everyHostDeviceListed()
{
    // Whatever this host has: every device once, each with its path, in the probing order.
    const QList<SerialPortEntry> entries = HostSerialPortList().available();
    QStringList paths;
    for (const SerialPortEntry &entry : entries) {
        QVERIFY(!entry.path.isEmpty());
        paths.append(entry.path);
    }
    QCOMPARE(HostPortTable::orderDevices(paths), paths);
    QCOMPARE(paths.removeDuplicates(), 0);
}

QTEST_GUILESS_MAIN(TestHostSerialPortList)
#include "tst_hostserialportlist.moc"
