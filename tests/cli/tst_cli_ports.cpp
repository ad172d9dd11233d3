// SPDX-License-Identifier: GPL-3.0-or-later
// "telelog-cli ports": the host's serial devices one per line or as a JSON array, a host with none included.

#include "clitest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

SerialPortEntry adapter()
{
    SerialPortEntry e;
    e.path = QStringLiteral("/dev/ttyUSB0");
    e.byIdPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0");
    e.description = QStringLiteral("FT232R USB UART");
    e.manufacturer = QStringLiteral("FTDI");
    e.serialNumber = QStringLiteral("A5XK3RJT");
    return e;
}

SerialPortEntry builtIn()
{
    SerialPortEntry e;
    e.path = QStringLiteral("/dev/ttyS0");
    return e;
}

} // namespace

class TestCliPorts : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void json_data();
    void json();
};

void TestCliPorts::lines_data()
{
    QTest::addColumn<QList<SerialPortEntry>>("entries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no device") << QList<SerialPortEntry>{} << QString();
    QTest::newRow("adapter and built-in port")
        << QList<SerialPortEntry>{adapter(), builtIn()}
        << QStringLiteral("/dev/ttyUSB0\t/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0\t"
                          "FT232R USB UART\tFTDI\tA5XK3RJT\n"
                          "/dev/ttyS0\t-\t-\t-\t-\n");
}

void TestCliPorts::lines()
{
    QFETCH(QList<SerialPortEntry>, entries);
    QFETCH(QString, expected);
    CliTest t;
    t.portList.entries = entries;
    QCOMPARE(t.run({QStringLiteral("ports")}), 0);
    QCOMPARE(t.outText(), expected);
    QVERIFY(t.err.isEmpty());
}

void TestCliPorts::json_data()
{
    QTest::addColumn<QList<SerialPortEntry>>("entries");
    QTest::newRow("no device") << QList<SerialPortEntry>{};
    QTest::newRow("one device") << QList<SerialPortEntry>{adapter()};
    QTest::newRow("two devices, fields missing") << QList<SerialPortEntry>{builtIn(), adapter()};
}

void TestCliPorts::json()
{
    QFETCH(QList<SerialPortEntry>, entries);
    CliTest t;
    t.portList.entries = entries;
    QCOMPARE(t.run({QStringLiteral("ports"), QStringLiteral("--json")}), 0);
    QVERIFY(t.err.isEmpty());
    QVERIFY(t.out.endsWith('\n'));
    QCOMPARE(t.out.count('\n'), 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(t.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(doc.isArray());
    const QJsonArray array = doc.array();
    QCOMPARE(array.size(), entries.size());
    auto expect = [](const QString &text) {
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        QCOMPARE(o.keys(), (QStringList{QStringLiteral("by_id"), QStringLiteral("description"),
                                        QStringLiteral("manufacturer"), QStringLiteral("path"),
                                        QStringLiteral("serial_number")}));
        QCOMPARE(o.value(QStringLiteral("path")), QJsonValue(entries.at(i).path));
        QCOMPARE(o.value(QStringLiteral("by_id")), expect(entries.at(i).byIdPath));
        QCOMPARE(o.value(QStringLiteral("description")), expect(entries.at(i).description));
        QCOMPARE(o.value(QStringLiteral("manufacturer")), expect(entries.at(i).manufacturer));
        QCOMPARE(o.value(QStringLiteral("serial_number")), expect(entries.at(i).serialNumber));
    }
}

QTEST_GUILESS_MAIN(TestCliPorts)
#include "tst_cli_ports.moc"
