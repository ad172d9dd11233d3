// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stationlist.h"

#include <QTest>

// The collector's station list as an operator writes it: every fault refused with its line, before anything
// runs.
class TestStationList : public QObject
{
    Q_OBJECT
private slots:
    void aGoodList();
    void faults_data();
    void faults();
    void onePortTwice_data();
    void onePortTwice();
};

namespace {

// Device paths name one port when they are the same text, or the test says they lead to one device.
bool sameDevice(const QString &a, const QString &b)
{
    const auto device = [](const QString &p) {
        return p == QLatin1String("/dev/serial/by-id/usb-FTDI-if00") ? QStringLiteral("/dev/ttyUSB0") : p;
    };
    return device(a) == device(b);
}

} // namespace

void TestStationList::aGoodList()
{
    const StationList list = parseStationList("; la red del norte\n"
                                              "[estacion-norte]\n"
                                              "port = /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0\n"
                                              "\n"
                                              "# detrás de un servidor de puertos\n"
                                              "[estacion-sur]\r\n"
                                              "port = tcp://10.1.2.3:4001\r\n"
                                              "schedule = 04:30\r\n"
                                              "set_clock = 30\r\n"
                                              "[Estación Río Ñandú]\n"
                                              "  port=rfc2217://[::1]:4002  \n"
                                              "schedule=0:05\n",
                                              sameDevice);
    QCOMPARE(list.errors, QStringList{});
    QCOMPARE(list.stations.size(), 3);
    const StationEntry &north = list.stations.at(0);
    QCOMPARE(north.name, QStringLiteral("estacion-norte"));
    QCOMPARE(north.line, 2);
    QCOMPARE(north.port, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"));
    QVERIFY(!north.schedule);
    QVERIFY(!north.setClockSeconds);
    const StationEntry &south = list.stations.at(1);
    QCOMPARE(south.port, QStringLiteral("tcp://10.1.2.3:4001"));
    QCOMPARE(south.schedule, std::optional<QTime>(QTime(4, 30)));
    QCOMPARE(south.setClockSeconds, std::optional<int>(30));
    const StationEntry &river = list.stations.at(2);
    QCOMPARE(river.name, QStringLiteral("Estación Río Ñandú"));
    QCOMPARE(river.port, QStringLiteral("rfc2217://[::1]:4002"));
    QCOMPARE(river.schedule, std::optional<QTime>(QTime(0, 5)));
}

void TestStationList::faults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("unknown key") << QByteArray("[a]\nport = /dev/ttyUSB0\nschedul = 04:30\n")
                                 << QStringList{
                                        QStringLiteral("línea 3: clave desconocida «schedul» (se admiten "
                                                       "port, schedule y set_clock)")};
    QTest::newRow("no port") << QByteArray("[a]\nschedule = 04:30\n[b]\nport = /dev/ttyUSB1\n")
                             << QStringList{QStringLiteral("línea 1: la estación «a» no tiene port")};
    QTest::newRow("an empty port") << QByteArray("[a]\nport =\n")
                                   << QStringList{
                                          QStringLiteral("línea 2: port requiere la ruta de un dispositivo o "
                                                         "una dirección de red")};
    QTest::newRow("a bad time") << QByteArray("[a]\nport = /dev/ttyUSB0\nschedule = 24:00\n")
                                << QStringList{
                                       QStringLiteral("línea 3: schedule requiere una hora del día HH:MM, no "
                                                      "«24:00»")};
    QTest::newRow("a time with seconds")
        << QByteArray("[a]\nport = /dev/ttyUSB0\nschedule = 04:30:00\n")
        << QStringList{QStringLiteral("línea 3: schedule requiere una hora del día "
                                      "HH:MM, no «04:30:00»")};
    QTest::newRow("a negative drift")
        << QByteArray("[a]\nport = /dev/ttyUSB0\nset_clock = -5\n")
        << QStringList{QStringLiteral("línea 3: set_clock requiere los segundos de "
                                      "desvío, de 0 a 86400, no «-5»")};
    QTest::newRow("a key given twice")
        << QByteArray("[a]\nport = /dev/ttyUSB0\nport = /dev/ttyUSB1\n")
        << QStringList{QStringLiteral("línea 3: «port» ya se dio para la estación «a»")};
    QTest::newRow("a key outside a section")
        << QByteArray("port = /dev/ttyUSB0\n[a]\nport = /dev/ttyUSB1\n")
        << QStringList{QStringLiteral("línea 1: «port» está fuera de toda estación")};
    QTest::newRow("a bad network address") << QByteArray("[a]\nport = tcp://10.1.2.3\n")
                                           << QStringList{QStringLiteral("línea 2: ") + QStringLiteral("*")};
    QTest::newRow("two sections of one name")
        << QByteArray("[a]\nport = /dev/ttyUSB0\n[a]\nport = /dev/ttyUSB1\n")
        << QStringList{QStringLiteral("línea 3: la estación «a» ya está en la línea 1")};
    QTest::newRow("neither a key nor a heading")
        << QByteArray("[a]\nport /dev/ttyUSB0\n")
        << QStringList{QStringLiteral("línea 1: la estación «a» no tiene port"),
                       QStringLiteral("línea 2: se esperaba «clave = valor» o [nombre de estación]")};
    QTest::newRow("every fault at once, in the order of the lines")
        << QByteArray("[a]\nfoo = 1\n[b]\nport = /dev/ttyUSB0\nschedule = x\n[c]\nport = /dev/ttyUSB0\n")
        << QStringList{
               QStringLiteral("línea 1: la estación «a» no tiene port"),
               QStringLiteral("línea 2: clave desconocida «foo» (se admiten port, schedule y set_clock)"),
               QStringLiteral("línea 5: schedule requiere una hora del día HH:MM, no «x»"),
               QStringLiteral("línea 7: el puerto /dev/ttyUSB0 ya es el de la estación «b» (línea 4)")};
}

void TestStationList::faults()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, errors);
    const StationList list = parseStationList(text, sameDevice);
    // A row ending in "*" checks the line number only: the text is the network address's own.
    if (errors.size() == 1 && errors.first().endsWith(u'*')) {
        QCOMPARE(list.errors.size(), 1);
        QVERIFY2(list.errors.first().startsWith(errors.first().chopped(1)), qPrintable(list.errors.first()));
        return;
    }
    QCOMPARE(list.errors, errors);
}

void TestStationList::onePortTwice_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("refused");
    QTest::newRow("one device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0" << true;
    QTest::newRow("a link to the same device") << "/dev/ttyUSB0"
                                               << "/dev/serial/by-id/usb-FTDI-if00" << true;
    QTest::newRow("two devices") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB1" << false;
    QTest::newRow("one server port") << "tcp://10.1.2.3:4001"
                                     << "tcp://10.1.2.3:4001" << true;
    QTest::newRow("one server port, raw and telnet") << "tcp://10.1.2.3:4001"
                                                     << "rfc2217://10.1.2.3:4001" << true;
    QTest::newRow("the host's case") << "tcp://Estacion.Example:4001"
                                     << "tcp://estacion.example:4001" << true;
    QTest::newRow("one server, two ports") << "tcp://10.1.2.3:4001"
                                           << "tcp://10.1.2.3:4002" << false;
}

void TestStationList::onePortTwice()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, refused);
    const QByteArray text = "[uno]\nport = " + first.toUtf8() + "\n[dos]\nport = " + second.toUtf8() + "\n";
    const StationList list = parseStationList(text, sameDevice);
    if (!refused) {
        QCOMPARE(list.errors, QStringList{});
        return;
    }
    QCOMPARE(
        list.errors,
        QStringList{
            QStringLiteral("línea 4: el puerto %1 ya es el de la estación «uno» (línea 2)").arg(second)});
}

QTEST_APPLESS_MAIN(TestStationList)
#include "tst_cli_stationlist.moc"
