// SPDX-License-Identifier: GPL-3.0-or-later
// Texts from the logger and the host reach a terminal or a log with their control characters written out:
// a newline or a tab in a location cannot forge a line or a field, an escape sequence cannot clear the
// screen.

#include "cli/configreport.h"
#include "cli/printable.h"
#include "clitest.h"

#include <QTest>

class TestCliText : public QObject
{
    Q_OBJECT
private slots:
    void printable_data();
    void printable();
    void configurationKeepsToItsLines();
    void portsKeepToTheirFields();
    void failureStaysOneLine();
};

void TestCliText::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Estación Norte") << QStringLiteral("Estación Norte");
    QTest::newRow("a forged line") << QStringLiteral("Norte\n02080058\t4032")
                                   << QStringLiteral("Norte\\n02080058\\t4032");
    QTest::newRow("carriage return") << QStringLiteral("ok\rNO") << QStringLiteral("ok\\rNO");
    QTest::newRow("clear the screen") << QStringLiteral("\x1b[2J\x1b[H") << QStringLiteral("\\e[2J\\e[H");
    QTest::newRow("bell, NUL, DEL") << QString::fromLatin1("a\x07"
                                                           "b\0c\x7f",
                                                           6)
                                    << QStringLiteral("a\\x07b\\x00c\\x7f");
    QTest::newRow("an eight-bit control sequence")
        << QStringLiteral("\u009b2J") << QStringLiteral("\\u009b2J");
    QTest::newRow("text turned around") << QStringLiteral("abc\u202Efed") << QStringLiteral("abc\\u202efed");
    QTest::newRow("an isolate") << QStringLiteral("\u2067x\u2069") << QStringLiteral("\\u2067x\\u2069");
    // So that a written-out control and the same characters typed stay apart.
    QTest::newRow("a backslash") << QStringLiteral("C:\\datos\\n") << QStringLiteral("C:\\\\datos\\\\n");
    QTest::newRow("degree sign and ñ")
        << QStringLiteral("Temp[ºC] Peñón") << QStringLiteral("Temp[ºC] Peñón");
    QTest::newRow("empty") << QString() << QString();
}

void TestCliText::printable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(::printable(text), shown);
}

void TestCliText::configurationKeepsToItsLines()
{
    Configuration record;
    record.serial = *SerialNumber::fromText(QStringLiteral("02080057"));
    record.texts = {QStringLiteral("Ana\x1b[2J"), QStringLiteral("Norte\nserial:           99999999"),
                    QStringLiteral("31\t20 S"), QStringLiteral("64 10 O"), QStringLiteral("410")};
    const QStringList lines = configurationText(record).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.at(0), QStringLiteral("serial:           02080057"));
    QCOMPARE(lines.at(1), QStringLiteral("user:             Ana\\e[2J"));
    QCOMPARE(lines.at(2), QStringLiteral("location:         Norte\\nserial:           99999999"));
    QCOMPARE(lines.at(3), QStringLiteral("latitude:         31\\t20 S"));
    // JSON has escapes of its own: the text stays as the logger sent it.
    QVERIFY(configurationJson(record).contains("\"location\":\"Norte\\nserial:           99999999\""));
}

void TestCliText::portsKeepToTheirFields()
{
    CliTest t;
    SerialPortEntry entry;
    entry.path = QStringLiteral("/dev/ttyUSB0");
    entry.description = QStringLiteral("USB\tUART\n/dev/ttyS9");
    entry.manufacturer = QStringLiteral("\x1b]0;titulo\x07");
    t.portList.entries = {entry};
    QCOMPARE(t.run({QStringLiteral("ports")}), 0);
    QCOMPARE(t.outText(), QStringLiteral("/dev/ttyUSB0\t-\tUSB\\tUART\\n/dev/ttyS9\t\\e]0;titulo\\x07\t-\n"));
}

void TestCliText::failureStaysOneLine()
{
    CliTest t;
    const QString base = QStringLiteral("/datos/a\nb\x1b[2J.rgt");
    QCOMPARE(t.run({QStringLiteral("export"), base}), 5);
    QCOMPARE(t.errLines(), QStringList{QStringLiteral(
                               "telelog-cli: export: no se puede leer /datos/a\\nb\\e[2J.rgt: no existe")});
}

QTEST_GUILESS_MAIN(TestCliText)
#include "tst_cli_text.moc"
