// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/numberformat.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

class TestNumberFormat : public QObject
{
    Q_OBJECT

private slots:
    void roundHalfAway_data();
    void roundHalfAway();
    void roundHalfAwayAgreesWithDigitText_data();
    void roundHalfAwayAgreesWithDigitText();
    void storeRounded();
    void renderNumber_data();
    void renderNumber();
    void renderNumberOutsideTheReadingRanges_data();
    void renderNumberOutsideTheReadingRanges();
    void dateAndTimeText_data();
    void dateAndTimeText();
    void timeValues_data();
    void timeValues();
};

// Exact comparison of doubles, shown with all their digits when they differ.
static QByteArray exact(double v)
{
    return QByteArray::number(v, 'g', 17);
}

void TestNumberFormat::roundHalfAway_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");

    QTest::newRow("radiation raw 3250") << 3250 * 2.66 / 1000 << 2 << 8.65;
    QTest::newRow("0.125") << 0.125 << 2 << 0.13;
    QTest::newRow("-0.125") << -0.125 << 2 << -0.13;
    QTest::newRow("-7.5 to whole") << -7.5 << 0 << -8.0;
    QTest::newRow("2.5 to whole") << 2.5 << 0 << 3.0;
    QTest::newRow("1.005 held below") << 1.005 << 2 << 1.01;
    QTest::newRow("12.344") << 12.344 << 2 << 12.34;
    QTest::newRow("carry 9.995") << 9.995 << 2 << 10.0;
    QTest::newRow("carry 99.95") << 99.95 << 1 << 100.0;
    QTest::newRow("0.5 to whole") << 0.5 << 0 << 1.0;
    QTest::newRow("0.4 to whole") << 0.4 << 0 << 0.0;
    QTest::newRow("0.004 to 2") << 0.004 << 2 << 0.0;
    QTest::newRow("0.0004 to 2") << 0.0004 << 2 << 0.0;
    QTest::newRow("direction 255") << 255 * 2.25 << 1 << 573.8;
    QTest::newRow("pressure 1023") << (1023 + 98) * 0.899 << 1 << 1007.8;
    QTest::newRow("humidity 63.855") << (700 * 0.004 - 0.82) * 32.25 << 0 << 64.0;
    QTest::newRow("already exact") << 100.7 << 1 << 100.7;
    QTest::newRow("zero") << 0.0 << 2 << 0.0;
    QTest::newRow("large") << 123456.5 << 0 << 123457.0;
    QTest::newRow("beyond 15 digits") << 1e20 << 2 << 1e20;
}

void TestNumberFormat::roundHalfAway()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    QCOMPARE(exact(::roundHalfAway(value, decimals)), exact(expected));
}

// Rounding done the long way: the 15 significant digits of |v| as text, the kept digits raised by one when
// the next digit is 5 or more, and the count read back as a decimal number.
static double roundedByDigitText(double v, int decimals)
{
    if (v == 0)
        return 0;
    const QByteArray text = QByteArray::number(std::fabs(v), 'e', 14);
    const QByteArray digits = text.left(1) + text.mid(2, 14);
    const int exponent = text.mid(text.indexOf('e') + 1).toInt();
    const int kept = exponent + 1 + decimals;
    if (kept < 0)
        return 0;
    qlonglong count = digits.left(kept).toLongLong();
    if (digits.at(kept) >= '5')
        ++count;
    const double magnitude = (QByteArray::number(count) + "e-" + QByteArray::number(decimals)).toDouble();
    return v < 0 ? -magnitude : magnitude;
}

void TestNumberFormat::roundHalfAwayAgreesWithDigitText_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<std::function<double(int)>>("formula");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    using F = std::function<double(int)>;
    QTest::newRow("humidity") << 0 << F([](int raw) { return (raw * 0.004 - 0.82) * 32.25; }) << -32768
                              << 65535;
    QTest::newRow("temperature") << 2 << F([](int raw) { return (raw * 0.004 - 1.5) * 25; }) << 0 << 65535;
    QTest::newRow("live temperature")
        << 1 << F([](int raw) { return raw * 0.004 * 25 - 37.5; }) << -32768 << 32767;
    QTest::newRow("direction") << 1 << F([](int b) { return b * 2.25; }) << 0 << 255;
    QTest::newRow("wind speed") << 1 << F([](int raw) { return (raw * 0.004 - 0.5) * 50; }) << 0 << 65535;
    QTest::newRow("live wind speed") << 1 << F([](int raw) { return raw * 0.004 * 50 - 25; }) << -32768
                                     << 32767;
    QTest::newRow("radiation") << 2 << F([](int raw) { return raw * 2.66 / 1000; }) << 0 << 65535;
    QTest::newRow("live radiation") << 3 << F([](int raw) { return raw * 0.004 * 0.66; }) << -32768 << 32767;
    QTest::newRow("pressure") << 1 << F([](int raw) { return (raw + 98) * 0.899; }) << 0 << 65535;
    QTest::newRow("rainfall") << 1 << F([](int raw) { return raw * 0.2; }) << -32768 << 32767;
    QTest::newRow("evaporation") << 2 << F([](int raw) { return raw * 0.01; }) << 0 << 65535;
    QTest::newRow("live evaporation") << 2 << F([](int raw) { return raw / 100.0; }) << -32768 << 32767;
    QTest::newRow("halves") << 0 << F([](int k) { return k + 0.5; }) << -5000 << 5000;
    QTest::newRow("thousandths to 2") << 2 << F([](int k) { return k / 1000.0; }) << -20000 << 20000;
    QTest::newRow("ten-thousandths to 3") << 3 << F([](int k) { return k / 10000.0; }) << -20000 << 20000;
}

void TestNumberFormat::roundHalfAwayAgreesWithDigitText()
{
    QFETCH(int, decimals);
    QFETCH(std::function<double(int)>, formula);
    QFETCH(int, first);
    QFETCH(int, last);
    for (int raw = first; raw <= last; ++raw) {
        const double v = formula(raw);
        const double got = ::roundHalfAway(v, decimals);
        const double expected = roundedByDigitText(v, decimals);
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("raw %1: %2 rounds to %3, expected %4")
                                 .arg(raw)
                                 .arg(v, 0, 'g', 17)
                                 .arg(got, 0, 'g', 17)
                                 .arg(expected, 0, 'g', 17)));
    }
}

void TestNumberFormat::storeRounded()
{
    QCOMPARE(::storeRounded(3250 * 2.66 / 1000, 2), 8.65f);
    QCOMPARE(::storeRounded(-7.5, 0), -8.0f);
}

void TestNumberFormat::renderNumber_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("25.00") << 25.00f << QByteArray(" 25");
    QTest::newRow("0.80") << 0.80f << QByteArray(" .8");
    QTest::newRow("100.7") << 100.7f << QByteArray(" 100.7");
    QTest::newRow("-7.50") << -7.50f << QByteArray("-7.5");
    QTest::newRow("-26") << -26.0f << QByteArray("-26");
    QTest::newRow("0.792") << 0.792f << QByteArray(" .792");
    QTest::newRow("-0.5") << -0.5f << QByteArray("-.5");
    QTest::newRow("1007.8") << 1007.8f << QByteArray(" 1007.8");
    QTest::newRow("88.1") << 88.1f << QByteArray(" 88.1");
    QTest::newRow("573.8") << 573.8f << QByteArray(" 573.8");
    QTest::newRow("8.65") << 8.65f << QByteArray(" 8.65");
    QTest::newRow("1.25") << 1.25f << QByteArray(" 1.25");
    QTest::newRow("0.25") << 0.25f << QByteArray(" .25");
    QTest::newRow("60") << 60.0f << QByteArray(" 60");
    QTest::newRow("-57.5") << -57.5f << QByteArray("-57.5");
    QTest::newRow("0.001") << 0.001f << QByteArray(" .001");
    QTest::newRow("59004.1") << 59004.1f << QByteArray(" 59004.1");
    QTest::newRow("1234567") << 1234567.0f << QByteArray(" 1234567");
    QTest::newRow("9999999") << 9999999.0f << QByteArray(" 9999999");
    QTest::newRow("zero") << 0.0f << QByteArray(" 0");
    QTest::newRow("negative zero") << -0.0f << QByteArray(" 0");
}

void TestNumberFormat::renderNumber()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    QCOMPARE(::renderNumber(value), text);
}

void TestNumberFormat::renderNumberOutsideTheReadingRanges_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("1e10") << 1e10f << QByteArray(" 10000000000");
    QTest::newRow("-1e10") << -1e10f << QByteArray("-10000000000");
    QTest::newRow("1e-5") << 1e-5f << QByteArray(" .00001");
    QTest::newRow("1e30") << 1e30f << QByteArray(" 1000000000000000000000000000000");
    QTest::newRow("-2.5e-30") << float(-2.5e-30) << QByteArray("-.0000000000000000000000000000025");
    QTest::newRow("largest float") << std::numeric_limits<float>::max()
                                   << QByteArray(" 340282300000000000000000000000000000000");
    QTest::newRow("smallest float") << std::numeric_limits<float>::denorm_min()
                                    << (QByteArray(" .") + QByteArray(44, '0') + "1401298");
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << QByteArray(" nan");
    QTest::newRow("inf") << std::numeric_limits<float>::infinity() << QByteArray(" inf");
    QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << QByteArray("-inf");
}

void TestNumberFormat::renderNumberOutsideTheReadingRanges()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    QCOMPARE(::renderNumber(value), text);
}

void TestNumberFormat::dateAndTimeText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << QStringLiteral("C");
    QTest::newRow("Arabic (Egypt)") << QStringLiteral("ar_EG");
    QTest::newRow("German") << QStringLiteral("de_DE");
    QTest::newRow("US English") << QStringLiteral("en_US");
}

void TestNumberFormat::dateAndTimeText()
{
    QFETCH(QString, locale);
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    const QString date = dateText(QDate(2016, 9, 7));
    const QString time = timeText(QTime(5, 3, 9));
    const QString afternoon = timeText(QTime(17, 45, 0));
    QLocale::setDefault(previous);
    QCOMPARE(date, QStringLiteral("07/09/2016"));
    QCOMPARE(time, QStringLiteral("05:03:09"));
    QCOMPARE(afternoon, QStringLiteral("17:45:00"));
}

void TestNumberFormat::timeValues_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QTime>("timeOfDay");
    QTest::addColumn<int>("wholeDays");

    QTest::newRow("midnight") << timeValue(0, 0, 0) << QTime(0, 0, 0) << 0;
    QTest::newRow("12:30:45") << timeValue(12, 30, 45) << QTime(12, 30, 45) << 0;
    QTest::newRow("23:59:59") << timeValue(23, 59, 59) << QTime(23, 59, 59) << 0;
    QTest::newRow("hour 24") << timeValue(24, 0, 0) << QTime(0, 0, 0) << 1;
    QTest::newRow("hour 29") << timeValue(29, 59, 59) << QTime(5, 59, 59) << 1;
    QTest::newRow("a hair below midnight") << 1.0 - 1e-9 << QTime(0, 0, 0) << 1;
    QTest::newRow("half a second") << 0.6 / 86400 << QTime(0, 0, 1) << 0;
    QTest::newRow("before day zero") << -0.25 << QTime(18, 0, 0) << -1;
}

void TestNumberFormat::timeValues()
{
    QFETCH(double, days);
    QFETCH(QTime, timeOfDay);
    QFETCH(int, wholeDays);
    QCOMPARE(::timeOfDay(days), timeOfDay);
    QCOMPARE(::wholeDays(days), wholeDays);
}

QTEST_APPLESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
