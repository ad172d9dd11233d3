// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/proceso.h"

#include "recordfixture.h"

#include <QTest>

class TestProceso : public QObject
{
    Q_OBJECT

private slots:
    void completeRecordLine();
    void readings_data();
    void readings();
    void directionNames_data();
    void directionNames();
    void clockFields_data();
    void clockFields();
    void fieldCounts_data();
    void fieldCounts();
    void secondHalfOfRow();
    void validThenErasedGivesOneLine();
    void erasedThenValidGivesOneLine();
    void zeroRecordsGiveNoLines();
    void firstRecordAfterStartUpGivesNoLine();
    void columnOutOfRange_data();
    void columnOutOfRange();
};

void TestProceso::completeRecordLine()
{
    ProcesoState st = primedState();
    feed(st, Record(), 2000001);
    QCOMPARE(st.renglon, QByteArray("07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n"));
    QCOMPARE(st.humedad, 38.0f);
    QCOMPARE(st.temperatura, 25.0f);
    QCOMPARE(st.direccion, 180.0f);
    QCOMPARE(st.velocidad, 5.0f);
    QCOMPARE(st.radiacion, 0.8f);
    QCOMPARE(st.presion, 100.7f);
    QCOMPARE(st.lluvia, 0.6f);
    QCOMPARE(st.fecha, QDate(2016, 9, 7));
    QVERIFY(st.valido);
}

void TestProceso::readings_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("field"); // index in the line, 0 = date
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("temperature raw 300") << 10 << QByteArray("\x01\x2C", 2) << 3 << QByteArray("-7.5");
    QTest::newRow("temperature raw 0") << 10 << QByteArray("\x00\x00", 2) << 3 << QByteArray("-37.5");
    QTest::newRow("humidity raw 0") << 8 << QByteArray("\x00\x00", 2) << 2 << QByteArray("-26");
    QTest::newRow("humidity raw 65535") << 8 << QByteArray("\xFF\xFF", 2) << 2 << QByteArray(" 8428");
    QTest::newRow("radiation raw 300") << 15 << QByteArray("\x01\x2C", 2) << 7 << QByteArray(" .8");
    QTest::newRow("radiation raw 3250") << 15 << QByteArray("\x0C\xB2", 2) << 7 << QByteArray(" 8.65");
    QTest::newRow("radiation raw 0") << 15 << QByteArray("\x00\x00", 2) << 7 << QByteArray(" 0");
    QTest::newRow("wind speed raw 0") << 13 << QByteArray("\x00\x00", 2) << 6 << QByteArray("-25");
    QTest::newRow("direction 80") << 12 << QByteArray("\x50", 1) << 4 << QByteArray(" 180");
    QTest::newRow("direction 85") << 12 << QByteArray("\x55", 1) << 4 << QByteArray(" 191.3");
    QTest::newRow("direction 255") << 12 << QByteArray("\xFF", 1) << 4 << QByteArray(" 573.8");
    QTest::newRow("pressure raw 1023") << 17 << QByteArray("\x03\xFF", 2) << 8 << QByteArray(" 1007.8");
    QTest::newRow("pressure raw 65535") << 17 << QByteArray("\xFF\xFF", 2) << 8 << QByteArray(" 59004.1");
    QTest::newRow("rainfall 255") << 19 << QByteArray("\xFF", 1) << 9 << QByteArray(" 51");
    QTest::newRow("rainfall 1") << 19 << QByteArray("\x01", 1) << 9 << QByteArray(" .2");
}

void TestProceso::readings()
{
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    QFETCH(int, field);
    QFETCH(QByteArray, expected);

    ProcesoState st = primedState();
    feed(st, Record().set(position, bytes), 0);
    QVERIFY(st.renglon.endsWith("\r\n"));
    const QList<QByteArray> fields = st.renglon.chopped(2).split(',');
    QCOMPARE(fields.size(), 10);
    QCOMPARE(fields.at(field), expected);
}

void TestProceso::directionNames_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QByteArray>("name");

    const char *names[] = {"NNO", "NO", "ONO", "O", "OSO", "SO", "SSO", "S",
                           "SSE", "SE", "ESE", "E", "ENE", "NE", "NNE", "N"};
    for (int i = 0; i < 16; ++i)
        QTest::addRow("byte %d", (i + 1) * 10) << (i + 1) * 10 << QByteArray(names[i]);
    for (int other : {0, 5, 85, 159, 161, 170, 250, 255})
        QTest::addRow("byte %d", other) << other << QByteArray("---");
}

void TestProceso::directionNames()
{
    QFETCH(int, byte);
    QFETCH(QByteArray, name);

    QCOMPARE(directionName(quint8(byte)), name);
    ProcesoState st = primedState();
    feed(st, Record().set(12, QByteArray(1, char(byte))), 0);
    QCOMPARE(st.renglon.split(',').at(5), name);
}

void TestProceso::clockFields_data()
{
    QTest::addColumn<QByteArray>("clock"); // positions 0..5: hour, minute, second, day, month, year
    QTest::addColumn<bool>("written");
    QTest::addColumn<QDate>("fecha");
    QTest::addColumn<double>("hora");
    QTest::addColumn<QByteArray>("stamp"); // date and time fields of the line

    const double noon = (12 * 3600 + 30 * 60 + 45) / 86400.0;
    QTest::newRow("ordinary") << QByteArray("\x12\x30\x45\x07\x09\x16", 6) << true << QDate(2016, 9, 7)
                              << noon << QByteArray("07/09/2016,12:30:45");
    QTest::newRow("hour 24 is the next midnight")
        << QByteArray("\x24\x00\x00\x07\x09\x16", 6) << true << QDate(2016, 9, 7) << 1.0
        << QByteArray("08/09/2016,00:00:00");
    QTest::newRow("hour 29") << QByteArray("\x29\x59\x59\x31\x12\x16", 6) << true << QDate(2016, 12, 31)
                             << (29 * 3600 + 59 * 60 + 59) / 86400.0 << QByteArray("01/01/2017,05:59:59");
    QTest::newRow("day 31 of February") << QByteArray("\x12\x30\x45\x31\x02\x16", 6) << true
                                        << QDate(2016, 3, 2) << noon << QByteArray("02/03/2016,12:30:45");
    QTest::newRow("month 13") << QByteArray("\x12\x30\x45\x07\x13\x16", 6) << true << QDate(2017, 1, 7)
                              << noon << QByteArray("07/01/2017,12:30:45");
    QTest::newRow("year 19") << QByteArray("\x12\x30\x45\x07\x09\x19", 6) << true << QDate(2019, 9, 7) << noon
                             << QByteArray("07/09/2019,12:30:45");
    QTest::newRow("year 00") << QByteArray("\x12\x30\x45\x07\x09\x00", 6) << false << QDate(1980, 1, 1) << 0.0
                             << QByteArray();
    QTest::newRow("year 20") << QByteArray("\x12\x30\x45\x07\x09\x20", 6) << true << QDate(2020, 9, 7) << noon
                             << QByteArray("07/09/2020,12:30:45");
    QTest::newRow("year 26") << QByteArray("\x12\x30\x45\x19\x12\x26", 6) << true << QDate(2026, 12, 19)
                             << noon << QByteArray("19/12/2026,12:30:45");
    QTest::newRow("year 99") << QByteArray("\x12\x30\x45\x07\x09\x99", 6) << true << QDate(2099, 9, 7) << noon
                             << QByteArray("07/09/2099,12:30:45");
    QTest::newRow("year A0") << QByteArray("\x12\x30\x45\x07\x09\xA0", 6) << false << QDate(1980, 1, 1) << 0.0
                             << QByteArray();
    QTest::newRow("year low digit A")
        << QByteArray("\x12\x30\x45\x07\x09\x2A", 6) << false << QDate(1980, 1, 1) << 0.0 << QByteArray();
    QTest::newRow("hour 30") << QByteArray("\x30\x30\x45\x07\x09\x16", 6) << false << QDate(1980, 1, 1) << 0.0
                             << QByteArray();
    QTest::newRow("minute 60") << QByteArray("\x12\x60\x45\x07\x09\x16", 6) << false << QDate(1980, 1, 1)
                               << 0.0 << QByteArray();
    QTest::newRow("second low digit A")
        << QByteArray("\x12\x30\x4A\x07\x09\x16", 6) << false << QDate(1980, 1, 1) << 0.0 << QByteArray();
    QTest::newRow("day 40") << QByteArray("\x12\x30\x45\x40\x09\x16", 6) << false << QDate(1980, 1, 1) << 0.0
                            << QByteArray();
    QTest::newRow("day 00") << QByteArray("\x12\x30\x45\x00\x09\x16", 6) << false << QDate(1980, 1, 1) << 0.0
                            << QByteArray();
    QTest::newRow("month 20") << QByteArray("\x12\x30\x45\x07\x20\x16", 6) << false << QDate(1980, 1, 1)
                              << 0.0 << QByteArray();
    QTest::newRow("month 00") << QByteArray("\x12\x30\x45\x07\x00\x16", 6) << false << QDate(1980, 1, 1)
                              << 0.0 << QByteArray();
    QTest::newRow("erased clock") << QByteArray(6, '\xFF') << false << QDate(1980, 1, 1) << 0.0
                                  << QByteArray();
}

void TestProceso::clockFields()
{
    QFETCH(QByteArray, clock);
    QFETCH(bool, written);
    QFETCH(QDate, fecha);
    QFETCH(double, hora);
    QFETCH(QByteArray, stamp);

    ProcesoState st = primedState();
    const Record rec = Record().set(0, clock);
    for (int p = 0; p < 6; ++p)
        proceso(st, p, rec.bytes[p], 0, {});
    // The date check happens at the year byte; the state then holds what the record stands for.
    QCOMPARE(st.fecha, fecha);
    QCOMPARE(st.hora, hora);
    for (int p = 6; p < 32; ++p)
        proceso(st, p, rec.bytes[p], 0, {});
    QCOMPARE(!st.renglon.isEmpty(), written);
    if (written)
        QVERIFY2(st.renglon.startsWith(stamp + ", 38,"), st.renglon.constData());
    QVERIFY(st.valido); // ready for the next record either way
}

void TestProceso::fieldCounts_data()
{
    QTest::addColumn<float>("nserie");
    QTest::addColumn<int>("fields");

    QTest::newRow("2079999") << 2079999.0f << 10;
    QTest::newRow("2080000") << 2080000.0f << 11;
    QTest::newRow("2080050") << 2080050.0f << 11;
    QTest::newRow("2080099") << 2080099.0f << 11;
    QTest::newRow("2080100") << 2080100.0f << 10;
}

void TestProceso::fieldCounts()
{
    QFETCH(float, nserie);
    QFETCH(int, fields);

    QCOMPARE(isEvaporationModel(nserie), fields == 11);
    ProcesoState st = primedState();
    feed(st, Record().set(20, QByteArray("\x11\x22\x33\x00\x7D", 5)), nserie);
    const QList<QByteArray> parts = st.renglon.chopped(2).split(',');
    QCOMPARE(parts.size(), fields);
    if (fields == 11)
        QCOMPARE(parts.last(), QByteArray(" 1.25"));
    else
        QCOMPARE(parts.last(), QByteArray(" .6"));
}

void TestProceso::secondHalfOfRow()
{
    ProcesoState first = primedState();
    ProcesoState second = primedState();
    const Record rec = Record().set(10, QByteArray("\x01\x2C", 2));
    feed(first, rec, 0, 0);
    feed(second, rec, 0, 1);
    QCOMPARE(second.renglon, first.renglon);
    QVERIFY(!second.renglon.isEmpty());
}

void TestProceso::validThenErasedGivesOneLine()
{
    ProcesoState st = primedState();
    feed(st, Record(), 0, 0);
    feed(st, Record::erased(), 0, 1);
    QCOMPARE(lines(st.renglon).size(), 1);
    QVERIFY(st.renglon.startsWith("07/09/2016,12:30:45,"));
}

void TestProceso::erasedThenValidGivesOneLine()
{
    ProcesoState st = primedState();
    feed(st, Record::erased(), 0, 0);
    feed(st, Record(), 0, 1);
    QCOMPARE(lines(st.renglon).size(), 1);
}

void TestProceso::zeroRecordsGiveNoLines()
{
    ProcesoState st = primedState();
    Record zero;
    zero.bytes.fill(0);
    for (int row = 0; row < 4; ++row) {
        feed(st, zero, 0, 0);
        feed(st, zero, 0, 1);
    }
    QVERIFY(st.renglon.isEmpty());
}

void TestProceso::firstRecordAfterStartUpGivesNoLine()
{
    ProcesoState st;
    QVERIFY(!st.valido);
    feed(st, Record(), 0);
    QVERIFY(st.renglon.isEmpty());
    feed(st, Record(), 0, 1);
    QCOMPARE(lines(st.renglon).size(), 1);
}

void TestProceso::columnOutOfRange_data()
{
    QTest::addColumn<int>("contj");
    QTest::newRow("-1") << -1;
    QTest::newRow("64") << 64;
    QTest::newRow("1000") << 1000;
}

void TestProceso::columnOutOfRange()
{
    QFETCH(int, contj);

    ProcesoState st = primedState();
    for (int p = 0; p < 31; ++p)
        proceso(st, p, Record().bytes[p], 0, {});
    const ProcesoState before = st;
    QStringList traced;
    const TraceFn trace = [&traced](const QString &line) { traced << line; };
    // Column 31 mod 32 would end the record; out of range it must not.
    proceso(st, contj, 0x00, 0, trace);
    QCOMPARE(traced, QStringList{QStringLiteral("error en matriz")});
    QCOMPARE(st.renglon, before.renglon);
    QCOMPARE(st.valido, before.valido);
    QCOMPARE(st.alto, before.alto);
    QCOMPARE(st.horas, before.horas);
    QCOMPARE(st.hora, before.hora);
    QCOMPARE(st.fecha, before.fecha);
    QCOMPARE(st.humedad, before.humedad);
    proceso(st, 31, 0x00, 0, trace);
    QCOMPARE(lines(st.renglon).size(), 1);
    QCOMPARE(traced.size(), 1);
}

QTEST_APPLESS_MAIN(TestProceso)
#include "tst_proceso.moc"
