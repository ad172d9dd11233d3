#include "data/numberformat.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

class TestNumberFormat : public QObject
{
    Q_OBJECT

private slots:
    void roundHalfAway_data();
    void roundHalfAway();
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
