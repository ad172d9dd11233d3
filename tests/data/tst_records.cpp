// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/memorywalk.h"
#include "data/records.h"

#include "recordfixture.h"

#include <QTest>

#include <memory>

// The decoded records are what the archive and the charts keep: they must say exactly what the exported
// lines say, and the raw bytes beside them must render those lines again.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void valuesOfAKnownRecord();
    void linesAreTheExportedBody_data();
    void linesAreTheExportedBody();
    void hour24IsTheNextDaysMidnight();
    void invalidClockGivesNoRecord();
    void rawBytesRenderTheLineAgain_data();
    void rawBytesRenderTheLineAgain();
    void positionsNameRowAndHalf();

private:
    std::unique_ptr<Memoria> m;
};

void TestRecords::init()
{
    m = std::make_unique<Memoria>();
    m->fill(0xFF);
}

void TestRecords::valuesOfAKnownRecord()
{
    putRecord(*m, 6, 0, Record());
    const std::vector<DecodedRecord> recs = decodeRecords(*m, kMemo, 0);
    QCOMPARE(recs.size(), std::size_t(1));
    const DecodedRecord &r = recs.front();
    QCOMPARE(r.date, QDate(2016, 9, 7));
    QCOMPARE(r.secondsOfDay, 12 * 3600 + 30 * 60 + 45);
    QCOMPARE(r.moment(), QDateTime(QDate(2016, 9, 7), QTime(12, 30, 45), Qt::UTC));
    QCOMPARE(r.humedad, 38.0f);
    QCOMPARE(r.temperatura, 25.0f);
    QCOMPARE(r.direccion, 180.0f);
    QCOMPARE(r.nombreDireccion, QByteArray("S"));
    QCOMPARE(r.velocidad, 5.0f);
    QCOMPARE(r.radiacion, 0.8f);
    QCOMPARE(r.presion, 100.7f);
    QCOMPARE(r.lluvia, 0.6f);
    QVERIFY(!r.evaporation);
    QCOMPARE(r.line, QByteArray("07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n"));
}

void TestRecords::linesAreTheExportedBody_data()
{
    QTest::addColumn<float>("nserie");
    QTest::newRow("ten columns") << 2070001.0f;
    QTest::newRow("evaporation model") << 2080057.0f;
}

void TestRecords::linesAreTheExportedBody()
{
    QFETCH(float, nserie);
    // Rows before 6 and from 8000 on, an invalid clock and hour 24 mixed with ordinary records.
    for (int row = 0; row < 40; ++row)
        for (int half = 0; half < 2; ++half) {
            Record rec = Record().set(19, QByteArray(1, char(row))).set(24, QByteArray(1, char(half + 3)));
            if (row % 7 == 3)
                rec.set(3, QByteArray(1, char(0x45))); // day 45: not a date
            if (row % 5 == 1)
                rec.set(0, QByteArray(1, char(0x24)));
            putRecord(*m, row, half, rec);
        }
    putRecord(*m, 8000, 0, Record());

    ProcesoState walkState;
    QByteArray body;
    walkMemoria(*m, 8001, nserie, walkState, body, {}, {});

    ProcesoState recordState;
    QByteArray joined;
    int count = 0;
    walkRecords(*m, 8001, nserie, recordState, [&](const DecodedRecord &r) {
        joined += r.line;
        QCOMPARE(r.evaporation, isEvaporationModel(nserie));
        ++count;
    });
    QCOMPARE(joined, body);
    QCOMPARE(count, int(body.count('\n')));
    QVERIFY(count > 40);
    QVERIFY(recordState.renglon.isEmpty());
}

void TestRecords::hour24IsTheNextDaysMidnight()
{
    putRecord(*m, 6, 1, Record().set(0, QByteArray("\x24\x00\x00", 3)));
    const std::vector<DecodedRecord> recs = decodeRecords(*m, kMemo, 0);
    QCOMPARE(recs.size(), std::size_t(1));
    QCOMPARE(recs.front().date, QDate(2016, 9, 8));
    QCOMPARE(recs.front().secondsOfDay, 0);
    QVERIFY(recs.front().line.startsWith("08/09/2016,00:00:00,"));
}

void TestRecords::invalidClockGivesNoRecord()
{
    putRecord(*m, 6, 0, Record().set(4, QByteArray(1, char(0x00)))); // month 0
    putRecord(*m, 6, 1, Record());
    const std::vector<DecodedRecord> recs = decodeRecords(*m, kMemo, 0);
    QCOMPARE(recs.size(), std::size_t(1));
    QCOMPARE(recs.front().half, 1);
}

void TestRecords::rawBytesRenderTheLineAgain_data()
{
    QTest::addColumn<float>("nserie");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<int>("at");
    QTest::newRow("plain") << 0.0f << QByteArray() << 0;
    QTest::newRow("evaporation") << 2080057.0f << QByteArray("\x01\x02", 2) << 23;
    QTest::newRow("hour 24") << 0.0f << QByteArray("\x24", 1) << 0;
    QTest::newRow("direction without name") << 0.0f << QByteArray("\x55", 1) << 12;
    QTest::newRow("negative temperature") << 0.0f << QByteArray("\x00\x10", 2) << 10;
}

void TestRecords::rawBytesRenderTheLineAgain()
{
    QFETCH(float, nserie);
    QFETCH(QByteArray, patch);
    QFETCH(int, at);
    putRecord(*m, 9, 1, Record().set(at, patch));
    const std::vector<DecodedRecord> recs = decodeRecords(*m, kMemo, nserie);
    QCOMPARE(recs.size(), std::size_t(1));
    QVERIFY(!recs.front().line.isEmpty());
    QCOMPARE(renderRecordLine(recs.front().raw, nserie), recs.front().line);
}

void TestRecords::positionsNameRowAndHalf()
{
    putRecord(*m, 4098, 1, Record());
    putRecord(*m, 7, 0, Record());
    const std::vector<DecodedRecord> recs = decodeRecords(*m, kMemo, 0);
    QCOMPARE(recs.size(), std::size_t(2));
    QCOMPARE(recs[0].row, 7);
    QCOMPARE(recs[0].half, 0);
    QCOMPARE(recs[1].row, 4098);
    QCOMPARE(recs[1].half, 1);
    QCOMPARE(std::vector<quint8>(recs[1].raw.begin(), recs[1].raw.end()),
             std::vector<quint8>(m->row(4098) + 32, m->row(4098) + 64));
    // One record past the last row walked is not decoded.
    QCOMPARE(decodeRecords(*m, 4097, 0).size(), std::size_t(1));
}

QTEST_APPLESS_MAIN(TestRecords)
#include "tst_records.moc"
