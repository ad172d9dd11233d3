#include "data/basefile.h"
#include "data/records.h"

#include "recordfixture.h"

#include <QTest>

#include <memory>

class TestBaseFile : public QObject
{
    Q_OBJECT

private slots:
    void copy_data();
    void copy();
    void lineBreaksAndZerosArePlainBytes();
    void progressFollowsEveryRow();
    void downloadImageReadsBackAsTheSameRecords();
    void rgtNameBesideTheCsv_data();
    void rgtNameBesideTheCsv();
};

static constexpr quint8 kUntouched = 0xA5;

// Bytes that change from one position to the next, so a shifted copy shows.
static QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype k = 0; k < size; ++k)
        bytes[k] = char((k * 7 + 3) % 251);
    return bytes;
}

void TestBaseFile::copy_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("100 bytes") << qsizetype(100);
    QTest::newRow("one full download") << qsizetype(4096 * 64);
    QTest::newRow("exactly rows 0..4098") << qsizetype(kBaseFileBytes);
    QTest::newRow("262,400 bytes") << qsizetype(262400);
}

void TestBaseFile::copy()
{
    QFETCH(qsizetype, size);
    const QByteArray content = pattern(size);
    auto m = std::make_unique<Memoria>();
    m->fill(kUntouched);
    copyBaseFile(*m, content, kMemo, {});

    const qsizetype reached = std::min<qsizetype>(size, kBaseFileBytes);
    for (int r = 0; r < Memoria::Rows; ++r) {
        for (int c = 0; c < Memoria::Cols; ++c) {
            const qsizetype k = qsizetype(r) * Memoria::Cols + c;
            quint8 expected = kUntouched;
            if (k < reached)
                expected = quint8(content[k]);
            else if (k == 0)
                expected = 0;
            if ((*m)(r, c) != expected)
                QFAIL(qPrintable(QStringLiteral("cell (%1, %2) is %3, expected %4")
                                     .arg(r)
                                     .arg(c)
                                     .arg((*m)(r, c))
                                     .arg(expected)));
        }
    }
}

void TestBaseFile::lineBreaksAndZerosArePlainBytes()
{
    const QByteArray content("\x00\x0D\x0A\xFF\x0A\x0D\x00\x1A", 8);
    auto m = std::make_unique<Memoria>();
    m->fill(kUntouched);
    copyBaseFile(*m, content, kMemo, {});
    for (int c = 0; c < content.size(); ++c)
        QCOMPARE((*m)(0, c), quint8(content[c]));
    QCOMPARE((*m)(0, 8), kUntouched);
}

void TestBaseFile::progressFollowsEveryRow()
{
    auto m = std::make_unique<Memoria>();
    QList<int> rows;
    copyBaseFile(*m, pattern(100), kMemo, [&rows](int r) { rows << r; });
    QCOMPARE(rows.size(), kMemo + 1);
    QCOMPARE(rows.first(), 0);
    QCOMPARE(rows.last(), kMemo);
}

void TestBaseFile::downloadImageReadsBackAsTheSameRecords()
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

void TestBaseFile::rgtNameBesideTheCsv_data()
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

void TestBaseFile::rgtNameBesideTheCsv()
{
    QFETCH(QString, csv);
    QTEST(rgtPathFor(csv), "rgt");
}

QTEST_APPLESS_MAIN(TestBaseFile)
#include "tst_basefile.moc"
