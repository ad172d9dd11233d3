// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/stationserial.h"

#include <QTest>

// A station's name is the eight characters its logger reports: every nibble kept, leading zeros too.
class TestStationSerial : public QObject
{
    Q_OBJECT

private slots:
    void fromAConfigurationRead_data();
    void fromAConfigurationRead();
    void typedByAPerson_data();
    void typedByAPerson();
    void evaporationModel_data();
    void evaporationModel();
};

void TestStationSerial::fromAConfigurationRead_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<QString>("serial"); // empty: none
    QTest::newRow("decimal") << QByteArray("02080057") << "02080057";
    // The logger's characters are '0' plus the nibble, so 10 arrives as ':', the character after
    // '9', and has to become A. In the next row '?' is '0' plus 15, which is F.
    QTest::newRow("a nibble above 9") << QByteArray("0208005:") << "0208005A";
    QTest::newRow("every nibble F") << QByteArray("????????") << "FFFFFFFF";
    QTest::newRow("all zero") << QByteArray("00000000") << "00000000";
    QTest::newRow("above a float's exact range") << QByteArray("16777217") << "16777217";
    // Zero bytes lie below the character '0' and are no digits, unlike the eight '0' characters
    // above, which name a station.
    QTest::newRow("no read yet") << QByteArray(8, '\0') << "";
    // 0x10 and 0x15 are outside '0' to '?', so the whole value is refused. The literal is split
    // because a hexadecimal escape takes in every hexadecimal digit that follows it.
    QTest::newRow("BCD bytes of a clock write") << QByteArray("\x10\x15\x30"
                                                              "00000",
                                                              8)
                                                << "";
    QTest::newRow("seven") << QByteArray("0208005") << "";
    QTest::newRow("nine") << QByteArray("020800570") << "";
}

void TestStationSerial::fromAConfigurationRead()
{
    QFETCH(QByteArray, digits);
    QFETCH(QString, serial);
    // An empty string can stand for no serial because a serial always has eight characters.
    QCOMPARE(serialFromReadDigits(digits).value_or(QString()), serial);
}

void TestStationSerial::typedByAPerson_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("serial"); // empty: refused
    QTest::newRow("eight digits") << "02080057"
                                  << "02080057";
    QTest::newRow("lower case hexadecimal") << "0208005a"
                                            << "0208005A";
    QTest::newRow("zeros") << "00000000"
                           << "00000000";
    // The missing leading zero is not filled in: typed text must have all eight characters.
    QTest::newRow("seven digits, as a number would be written") << "2080057"
                                                                << "";
    QTest::newRow("not hexadecimal") << "0208005G"
                                     << "";
    // Eight characters with the blank. It is not trimmed, and being no hexadecimal digit it gets
    // the text refused.
    QTest::newRow("a blank") << "0208005 "
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestStationSerial::typedByAPerson()
{
    QFETCH(QString, text);
    QFETCH(QString, serial);
    QCOMPARE(parseSerialText(text).value_or(QString()), serial);
}

void TestStationSerial::evaporationModel_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("evaporation");
    QTest::addColumn<float>("decoder");
    QTest::newRow("first of the range") << "02080000" << true << 2080000.0f;
    // The evaporation models run from 2080000 to 2080099, both included; the two rows that follow
    // lie one step outside on either side.
    QTest::newRow("last of the range") << "02080099" << true << 2080099.0f;
    QTest::newRow("just past it") << "02080100" << false << 2080100.0f;
    QTest::newRow("just before it") << "02079999" << false << 2079999.0f;
    // The digits begin like those of the range, but with an A among them there is no number to
    // compare, so it is no evaporation model and the decoder gets 0.
    QTest::newRow("a hexadecimal nibble") << "0208005A" << false << 0.0f;
    QTest::newRow("zeros") << "00000000" << false << 0.0f;
}

void TestStationSerial::evaporationModel()
{
    QFETCH(QString, serial);
    QFETCH(bool, evaporation);
    QFETCH(float, decoder);
    QCOMPARE(isEvaporationSerial(serial), evaporation);
    // The decoder takes the serial as a float. 0 stands both for a serial that is not decimal and
    // for 00000000, so it must not be turned back into a station's name.
    QCOMPARE(decoderSerial(serial), decoder);
}

QTEST_APPLESS_MAIN(TestStationSerial)
#include "tst_stationserial.moc"
