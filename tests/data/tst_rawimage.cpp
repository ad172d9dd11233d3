// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/basefilecopy.h"
#include "data/rawimage.h"
#include "data/records.h"

#include "recordfixture.h"

#include <QTest>

#include <memory>

// The raw image kept beside every CSV must read back as a base file into the very records the CSV holds, and
// its name must never be the CSV's own.
class TestRawImage : public QObject
{
    Q_OBJECT

private slots:
    void readsBackAsTheSameRecords();
    void nameBesideTheCsv_data();
    void nameBesideTheCsv();
};

void TestRawImage::readsBackAsTheSameRecords()
{
    auto downloaded = std::make_unique<Memoria>();
    downloaded->fill(0xFF);
    for (int row = 6; row < 4096; row += 97)
        putRecord(*downloaded, row, row % 2, Record().set(0, QByteArray::fromHex("10")));
    putRecord(*downloaded, 4095, 1, Record().set(0, QByteArray::fromHex("23")));
    // Rows past the download hold whatever an earlier base file left: they are no part of the image.
    putRecord(*downloaded, 4097, 0, Record());

    const QByteArray image = downloadImage(*downloaded);
    QCOMPARE(image.size(), qsizetype(262144));
    QCOMPARE(quint8(image.at(4095 * 64 + 32)), quint8(0x23));

    auto read = std::make_unique<Memoria>();
    read->fill(0xFF);
    copyBaseFile(*read, image, kMemo, {});
    const std::vector<DecodedRecord> before = decodeRecords(*downloaded, 4095, 0);
    const std::vector<DecodedRecord> after = decodeRecords(*read, kMemo, 0);
    QCOMPARE(after.size(), before.size());
    QVERIFY(before.size() > 40);
    for (std::size_t i = 0; i < before.size(); ++i)
        QCOMPARE(after[i].line, before[i].line);
}

void TestRawImage::nameBesideTheCsv_data()
{
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("rgt");
    QTest::newRow("proposed name, no extension") << "/home/op/Estacion Norte 7_9_2016"
                                                 << "/home/op/Estacion Norte 7_9_2016.rgt";
    QTest::newRow("upper-case extension") << "/home/op/Finca 5_3_2017.CSV"
                                          << "/home/op/Finca 5_3_2017.rgt";
    QTest::newRow("lower-case extension") << "datos.csv"
                                          << "datos.rgt";
    QTest::newRow("dots in the name") << "/home/op/Estacion 7.9.2016"
                                      << "/home/op/Estacion 7.9.2016.rgt";
    QTest::newRow("a CSV named .rgt keeps its name") << "/home/op/datos.rgt"
                                                     << "/home/op/datos.rgt.rgt";
}

void TestRawImage::nameBesideTheCsv()
{
    QFETCH(QString, csv);
    QTEST(rgtPathFor(csv), "rgt");
}

QTEST_APPLESS_MAIN(TestRawImage)
#include "tst_rawimage.moc"
