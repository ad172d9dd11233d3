// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkport.h"

#include <QTest>

// How a port is written as the address of a serial device server, and every way of writing it wrong.
class TestNetworkPort : public QObject
{
    Q_OBJECT
private slots:
    void isAddress_data();
    void isAddress();
    void wellFormed_data();
    void wellFormed();
    void malformed_data();
    void malformed();
};

void TestNetworkPort::isAddress_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("address");
    QTest::newRow("a device") << "/dev/ttyUSB0" << false;
    QTest::newRow("a by-path name with colons")
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0" << false;
    QTest::newRow("a Windows port") << "COM3" << false;
    QTest::newRow("a relative path with a colon") << "tty:1" << false;
    QTest::newRow("raw") << "tcp://10.1.2.3:4001" << true;
    QTest::newRow("telnet") << "rfc2217://station:4001" << true;
    QTest::newRow("an unknown scheme is an address all the same") << "udp://10.1.2.3:4001" << true;
    QTest::newRow("nothing before the scheme mark") << "://10.1.2.3:4001" << false;
    QTest::newRow("a folder that holds the mark") << "/tmp/a://b" << false;
}

void TestNetworkPort::isAddress()
{
    QFETCH(QString, path);
    QFETCH(bool, address);
    QCOMPARE(NetworkPort::isAddress(path), address);
}

void TestNetworkPort::wellFormed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("raw on an IPv4 address")
        << "tcp://10.1.2.3:4001" << false << "10.1.2.3" << 4001 << "10.1.2.3:4001";
    QTest::newRow("telnet on a name") << "rfc2217://estacion-sur.example:2217" << true
                                      << "estacion-sur.example" << 2217 << "estacion-sur.example:2217";
    QTest::newRow("IPv6 in brackets") << "tcp://[::1]:4001" << false << "::1" << 4001 << "[::1]:4001";
    QTest::newRow("a full IPv6 address")
        << "rfc2217://[fe80::1:2:3:4]:7000" << true << "fe80::1:2:3:4" << 7000 << "[fe80::1:2:3:4]:7000";
    QTest::newRow("scheme in capitals") << "TCP://localhost:1" << false << "localhost" << 1 << "localhost:1";
    QTest::newRow("the highest port") << "tcp://h:65535" << false << "h" << 65535 << "h:65535";
}

void TestNetworkPort::wellFormed()
{
    QFETCH(QString, path);
    QFETCH(bool, rfc2217);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, endpoint);
    QString error = QStringLiteral("untouched");
    const std::optional<NetworkPort> parsed = NetworkPort::parse(path, &error);
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(parsed->framing == NetworkPort::Framing::Rfc2217, rfc2217);
    QCOMPARE(parsed->host, host);
    QCOMPARE(int(parsed->port), port);
    QCOMPARE(parsed->endpoint(), endpoint);
}

void TestNetworkPort::malformed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("no port") << "tcp://10.1.2.3"
                             << "«tcp://10.1.2.3»: falta el puerto TCP (tcp://SERVIDOR:PUERTO o "
                                "rfc2217://SERVIDOR:PUERTO)";
    QTest::newRow("an empty port") << "tcp://10.1.2.3:"
                                   << "«tcp://10.1.2.3:»: falta el puerto TCP (tcp://SERVIDOR:PUERTO o "
                                      "rfc2217://SERVIDOR:PUERTO)";
    QTest::newRow("port 0") << "tcp://10.1.2.3:0"
                            << "«tcp://10.1.2.3:0»: el puerto TCP debe ser un número de 1 a 65535";
    QTest::newRow("port 65536") << "tcp://h:65536"
                                << "«tcp://h:65536»: el puerto TCP debe ser un número de 1 a 65535";
    QTest::newRow("a named port") << "tcp://h:telnet"
                                  << "«tcp://h:telnet»: el puerto TCP debe ser un número de 1 a 65535";
    QTest::newRow("a path after the port")
        << "tcp://h:4001/"
        << "«tcp://h:4001/»: el puerto TCP debe ser un número de 1 a 65535";
    QTest::newRow("no host") << "rfc2217://:4001"
                             << "«rfc2217://:4001»: falta el servidor (tcp://SERVIDOR:PUERTO o "
                                "rfc2217://SERVIDOR:PUERTO)";
    QTest::newRow("IPv6 without brackets")
        << "tcp://::1:4001"
        << "«tcp://::1:4001»: una dirección IPv6 se escribe entre corchetes, como tcp://[::1]:4001";
    QTest::newRow("an unclosed bracket")
        << "tcp://[::1:4001"
        << "«tcp://[::1:4001»: falta el corchete que cierra la dirección IPv6";
    QTest::newRow("IPv4 in brackets") << "tcp://[10.1.2.3]:4001"
                                      << "«tcp://[10.1.2.3]:4001»: «10.1.2.3» no es una dirección IPv6";
    QTest::newRow("brackets without a port")
        << "tcp://[::1]"
        << "«tcp://[::1]»: falta el puerto TCP (tcp://SERVIDOR:PUERTO o rfc2217://SERVIDOR:PUERTO)";
    QTest::newRow("user information")
        << "tcp://admin@h:4001"
        << "«tcp://admin@h:4001»: «admin@h» no es un nombre de servidor ni una dirección IP";
    QTest::newRow("a blank in the name")
        << "tcp://mi servidor:4001"
        << "«tcp://mi servidor:4001»: «mi servidor» no es un nombre de servidor ni una dirección IP";
    QTest::newRow("an empty label")
        << "tcp://a..b:4001"
        << "«tcp://a..b:4001»: «a..b» no es un nombre de servidor ni una dirección IP";
    QTest::newRow("another scheme")
        << "telnet://h:23"
        << "«telnet://h:23»: tipo de puerto de red desconocido «telnet://» (tcp://SERVIDOR:PUERTO o "
           "rfc2217://SERVIDOR:PUERTO)";
    QTest::newRow("a device path")
        << "/dev/ttyUSB0"
        << "«/dev/ttyUSB0» no es la dirección de un puerto de red (tcp://SERVIDOR:PUERTO o "
           "rfc2217://SERVIDOR:PUERTO)";
}

void TestNetworkPort::malformed()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QString why;
    QVERIFY(!NetworkPort::parse(path, &why));
    QCOMPARE(why, error);
    QVERIFY(!NetworkPort::parse(path));
}

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
