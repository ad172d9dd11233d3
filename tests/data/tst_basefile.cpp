// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/basefilecopy.h"

#include <QTest>

#include <memory>
#include <vector>

class TestBaseFile : public QObject
{
    Q_OBJECT

private slots:
    void copy_data();
    void copy();
    void lineBreaksAndZerosArePlainBytes();
    void progressFollowsEveryRow();
    void recordsImageLaysRecordsFromRowSix();
    void recordsImageKeepsItsSize();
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

void TestBaseFile::recordsImageLaysRecordsFromRowSix()
{
    std::vector<QByteArray> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(QByteArray(32, char(i + 1)));
    // A short record fills only its own bytes and moves none of the next.
    records[2] = QByteArray(10, '\x33');
    const QByteArray image = recordsImage(records);
    QCOMPARE(image.size(), qsizetype(kBaseFileBytes));
    const qsizetype start = kFirstRecordRow * Memoria::Cols;
    QCOMPARE(image.left(start), QByteArray(start, '\xFF'));
    QCOMPARE(image.mid(start, 32), QByteArray(32, '\x01'));
    QCOMPARE(image.mid(start + 32, 32), QByteArray(32, '\x02'));
    QCOMPARE(image.mid(start + 64, 10), QByteArray(10, '\x33'));
    QCOMPARE(image.mid(start + 74, 22), QByteArray(22, '\xFF'));
    QCOMPARE(image.mid(start + 96, 32), QByteArray(32, '\x04'));
    QCOMPARE(image.mid(start + 128, 32), QByteArray(32, '\x05'));
    QCOMPARE(image.mid(start + 160), QByteArray(image.size() - start - 160, '\xFF'));
}

void TestBaseFile::recordsImageKeepsItsSize()
{
    // More records than an image holds: the image keeps its size and the first kImageRecords.
    std::vector<QByteArray> records(std::size_t(kImageRecords) + 3, QByteArray(40, '\x11'));
    records.back() = QByteArray(32, '\x22');
    const QByteArray image = recordsImage(records);
    QCOMPARE(image.size(), qsizetype(kBaseFileBytes));
    QVERIFY(!image.contains(QByteArray(1, '\x22')));
    QCOMPARE(image.mid(kFirstRecordRow * Memoria::Cols), QByteArray(kImageRecords * 32, '\x11'));
}

QTEST_APPLESS_MAIN(TestBaseFile)
#include "tst_basefile.moc"
