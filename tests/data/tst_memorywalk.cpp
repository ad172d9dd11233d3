// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/memorywalk.h"

#include "recordfixture.h"

#include <QTest>

#include <memory>

class TestMemoryWalk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstSixRowsAreDropped();
    void recordsInRowOrderFirstHalfFirst();
    void lastRowIsMemo();
    void erasedMemoryGivesNoLines();
    void rowsFrom8000AreNotKept();
    void progressFollowsEveryRow();
    void memoBeyondTheImageIsClamped();

private:
    std::unique_ptr<Memoria> m;
    ProcesoState st;
    QByteArray body;

    QByteArray walk(int memo, float nserie = 0)
    {
        body.clear();
        walkMemoria(*m, memo, nserie, st, body, {}, {});
        return body;
    }
};

// A record whose rainfall byte tells the rows apart in the text.
static Record recordOfRow(int row)
{
    return Record().set(19, QByteArray(1, char(row % 250)));
}

static QByteArray lineOf(const Record &rec)
{
    ProcesoState st = primedState();
    feed(st, rec, 0);
    return st.renglon;
}

void TestMemoryWalk::init()
{
    m = std::make_unique<Memoria>();
    m->fill(0xFF);
    st = ProcesoState();
}

void TestMemoryWalk::firstSixRowsAreDropped()
{
    for (int row = 0; row < 6; ++row) {
        putRecord(*m, row, 0, recordOfRow(row));
        putRecord(*m, row, 1, recordOfRow(row));
    }
    putRecord(*m, 6, 1, recordOfRow(6));
    QCOMPARE(walk(kMemo), lineOf(recordOfRow(6)));
    QVERIFY(st.renglon.isEmpty());
}

void TestMemoryWalk::recordsInRowOrderFirstHalfFirst()
{
    const Record a = recordOfRow(1).set(3, QByteArray("\x01", 1));
    const Record b = recordOfRow(2).set(3, QByteArray("\x02", 1));
    const Record c = recordOfRow(3).set(3, QByteArray("\x03", 1));
    putRecord(*m, 10, 0, a);
    putRecord(*m, 10, 1, b);
    putRecord(*m, 11, 1, c);
    QCOMPARE(walk(kMemo), lineOf(a) + lineOf(b) + lineOf(c));
}

void TestMemoryWalk::lastRowIsMemo()
{
    putRecord(*m, kMemo, 0, recordOfRow(kMemo));
    putRecord(*m, kMemo + 1, 0, recordOfRow(kMemo + 1));
    QCOMPARE(walk(kMemo), lineOf(recordOfRow(kMemo)));
}

void TestMemoryWalk::erasedMemoryGivesNoLines()
{
    QVERIFY(walk(kMemo).isEmpty());
    m->fill(0x00);
    QVERIFY(walk(kMemo).isEmpty());
}

void TestMemoryWalk::rowsFrom8000AreNotKept()
{
    putRecord(*m, 7999, 0, recordOfRow(7999));
    putRecord(*m, 8000, 0, recordOfRow(8000));
    QCOMPARE(walk(9000), lineOf(recordOfRow(7999)));
}

void TestMemoryWalk::progressFollowsEveryRow()
{
    QList<int> rows;
    walkMemoria(*m, kMemo, 0, st, body, [&rows](int r) { rows << r; }, {});
    QCOMPARE(rows.size(), kMemo + 1);
    for (int r = 0; r <= kMemo; ++r)
        QCOMPARE(rows.at(r), r);
}

void TestMemoryWalk::memoBeyondTheImageIsClamped()
{
    int lastRow = -1;
    walkMemoria(*m, 50000, 0, st, body, [&lastRow](int r) { lastRow = r; }, {});
    QCOMPARE(lastRow, Memoria::Rows - 1);
}

QTEST_APPLESS_MAIN(TestMemoryWalk)
#include "tst_memorywalk.moc"
