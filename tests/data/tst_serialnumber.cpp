// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/serialnumber.h"

#include <QTest>

// The serial number as a station's key: its eight characters as the logger reports them, whatever they hold.
class TestSerialNumber : public QObject
{
    Q_OBJECT
private slots:
    void fromBytes_data();
    void fromBytes();
    void fromText_data();
    void fromText();
};

// Each row pairs four raw bytes with every view of the number they must give. fromHex turns two
// digits into one byte, so each nibble is one character of the text: 02080057 is the bytes 02, 08,
// 00 and 57 hexadecimal.
void TestSerialNumber::fromBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("decimal"); // -1: not decimal
    QTest::addColumn<bool>("evaporation");
    // Zero for a serial with a nibble above 9 and also for the serial 00000000, so this value
    // alone does not tell the two apart; the decimal column does, with -1 against 0.
    QTest::addColumn<float>("decoderValue");

    QTest::newRow("evaporation model") << QByteArray::fromHex("02080057") << QStringLiteral("02080057")
                                       << qint64(2080057) << true << 2080057.0f;
    QTest::newRow("first evaporation model") << QByteArray::fromHex("02080000") << QStringLiteral("02080000")
                                             << qint64(2080000) << true << 2080000.0f;
    // The flag covers a span of numbers: 2080057 has it and 2080100 no longer does.
    QTest::newRow("just above the range") << QByteArray::fromHex("02080100") << QStringLiteral("02080100")
                                          << qint64(2080100) << false << 2080100.0f;
    // Above 2^24 a float cannot hold every number: the key stays the digits.
    QTest::newRow("16777217") << QByteArray::fromHex("16777217") << QStringLiteral("16777217")
                              << qint64(16777217) << false << 16777216.0f;
    // Floats of this size lie 8 apart, so 99999999 rounds to 100000000, which even has one digit
    // more. Text and decimal value must stay exact.
    QTest::newRow("99999999") << QByteArray::fromHex("99999999") << QStringLiteral("99999999")
                              << qint64(99999999) << false << 1e8f;
    QTest::newRow("zero is a station")
        << QByteArray::fromHex("00000000") << QStringLiteral("00000000") << qint64(0) << false << 0.0f;
    QTest::newRow("a nibble above 9")
        << QByteArray::fromHex("0208005A") << QStringLiteral("0208005A") << qint64(-1) << false << 0.0f;
    QTest::newRow("every nibble above 9")
        << QByteArray::fromHex("FEDCBAFF") << QStringLiteral("FEDCBAFF") << qint64(-1) << false << 0.0f;
}

void TestSerialNumber::fromBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(qint64, decimal);
    QFETCH(bool, evaporation);
    QFETCH(float, decoderValue);

    // at(i) needs four bytes to be there, which the eight hexadecimal digits of each row
    // guarantee.
    std::array<quint8, 4> raw{};
    for (int i = 0; i < 4; ++i)
        raw[std::size_t(i)] = quint8(bytes.at(i));
    const SerialNumber serial = SerialNumber::fromBytes(raw);
    QVERIFY(serial.isValid());
    QCOMPARE(serial.text(), text);
    // -1 can stand for no decimal value because eight decimal digits never give a negative number.
    QCOMPARE(serial.decimalValue().value_or(-1), decimal);
    QCOMPARE(serial.isEvaporationModel(), evaporation);
    QCOMPARE(serial.decoderValue(), decoderValue);
    // The text leads back to the same serial number.
    QCOMPARE(SerialNumber::fromText(text), std::optional<SerialNumber>(serial));
}

void TestSerialNumber::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept"); // empty: refused

    QTest::newRow("digits") << QStringLiteral("02080057") << QStringLiteral("02080057");
    // Accepted, but kept in upper case, so one station does not end up with two spellings of its
    // key.
    QTest::newRow("lower-case hexadecimal digit") << QStringLiteral("0208005a") << QStringLiteral("0208005A");
    QTest::newRow("seven characters") << QStringLiteral("0208005") << QString();
    QTest::newRow("nine characters") << QStringLiteral("020800570") << QString();
    QTest::newRow("a letter beyond F") << QStringLiteral("0208005G") << QString();
    // Eight characters long, as is the row with the sign, so a check of the length would let both
    // through. Each character has to be a hexadecimal digit.
    QTest::newRow("a blank") << QStringLiteral("0208 057") << QString();
    QTest::newRow("a sign") << QStringLiteral("-2080057") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestSerialNumber::fromText()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    const std::optional<SerialNumber> serial = SerialNumber::fromText(text);
    QCOMPARE(serial.has_value(), !kept.isEmpty());
    if (serial)
        QCOMPARE(serial->text(), kept);
    // A default-constructed serial is the invalid one, with an empty text. It differs from four
    // zero bytes, which make the valid station 00000000.
    QVERIFY(!SerialNumber().isValid());
    QCOMPARE(SerialNumber().text(), QString());
}

QTEST_APPLESS_MAIN(TestSerialNumber)
#include "tst_serialnumber.moc"
