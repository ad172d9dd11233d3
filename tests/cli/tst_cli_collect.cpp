// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive.h"
#include "clitest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

namespace {

// The tests index the status rows in this order. The third name is longer than the text table's
// name column, so that the cut is exercised.
const QByteArray kList = "[norte]\nport = tcp://10.1.2.3:4001\n"
                         "[sur]\nport = tcp://10.1.2.3:4002\nschedule = 04:30\nset_clock = 30\n"
                         "[estacion-con-un-nombre-muy-largo-de-verdad]\nport = /dev/ttyUSB0\n";

// Names the same red.ini under which the tests put their list into the fake files.
QStringList statusArguments(bool json)
{
    QStringList a{QStringLiteral("collect"), QStringLiteral("--stations"), QStringLiteral("red.ini"),
                  QStringLiteral("--status")};
    if (json)
        a.append(QStringLiteral("--json"));
    return a;
}

} // namespace

// telelog-cli collect before it collects: a station list refused line by line, and --status from the
// archive's runs.
class TestCliCollect : public QObject
{
    Q_OBJECT
private slots:
    void aListWithFaultsIsRefusedLineByLine_data();
    void aListWithFaultsIsRefusedLineByLine();
    void statusOfStationsNeverCollected();
    void statusTellsTheLastRunOfEachStation();
};

void TestCliCollect::aListWithFaultsIsRefusedLineByLine_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("faults") << QByteArray(
                                   "[norte]\nport = /dev/ttyUSB0\nschedule = 4.30\n[sur]\nbaud = 9600\n")
                            << QStringList{QStringLiteral("red.ini: línea 3: "),
                                           QStringLiteral("red.ini: línea 5: "),
                                           QStringLiteral("red.ini: línea 4: ")};
    QTest::newRow("one port twice") << QByteArray("[a]\nport = tcp://h:1\n[b]\nport = tcp://h:1\n")
                                    << QStringList{QStringLiteral("red.ini: línea 4: ")};
    // A list with only a comment has no line to blame, so this message carries no line number.
    QTest::newRow("no station") << QByteArray("; nothing yet\n")
                                << QStringList{QStringLiteral("red.ini: la lista no tiene ninguna estación")};
}

// Passes the options of a real collection, so that only the faulty list keeps it from running.
void TestCliCollect::aListWithFaultsIsRefusedLineByLine()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, lines);
    CliTest t;
    t.files.files.insert(QStringLiteral("red.ini"), list);
    QCOMPARE(t.run({QStringLiteral("collect"), QStringLiteral("--stations"), QStringLiteral("red.ini"),
                    QStringLiteral("--once"), QStringLiteral("--root"), QStringLiteral("/datos")}),
             2);
    const QStringList err = t.errLines();
    // Equal counts, together with exactly one match for each expected start, pair messages and
    // faults one to one. Their order is not checked.
    QCOMPARE(err.size(), lines.size());
    for (const QString &line : lines)
        QVERIFY2(err.filter(QStringLiteral("telelog-cli: collect: ") + line).size() == 1,
                 qPrintable(err.join('\n')));
    // Nothing ran: no folder made, no file written.
    QVERIFY(t.files.folders.isEmpty());
    // The one file is red.ini, put there by the test.
    QCOMPARE(t.files.files.size(), 1);
}

void TestCliCollect::statusOfStationsNeverCollected()
{
    // The archive is a real SQLite file outside the fake files, so it needs a real folder, removed
    // when dir goes out of scope.
    QTemporaryDir dir;
    CliTest t;
    t.archive = ArchiveSettings{true, dir.filePath(QStringLiteral("ninguno.sqlite"))};
    t.files.files.insert(QStringLiteral("red.ini"), kList);
    // A station without runs is an answer, not a failure, so the status is 0 even though the
    // archive file doesn't exist.
    QCOMPARE(t.run(statusArguments(true)), 0);
    const QJsonArray rows = QJsonDocument::fromJson(t.out).array();
    // Output that is not a JSON array parses to an empty one and fails here.
    QCOMPARE(rows.size(), 3);
    for (const QJsonValue &row : rows) {
        QCOMPARE(row[QStringLiteral("outcome")].toString(), QStringLiteral("never"));
        // isNull is false for a missing key, so the key must be present with an explicit null.
        QVERIFY(row[QStringLiteral("started")].isNull());
        QVERIFY(row[QStringLiteral("serial")].isNull());
    }
    QCOMPARE(rows[0][QStringLiteral("station")].toString(), QStringLiteral("norte"));
    // A status creates no archive.
    QVERIFY(!QFileInfo::exists(t.archive.url));
}

// Stores two runs for norte, one for sur and none for the third station, then reads the same
// archive as JSON and as text. Only the later run of norte may show.
void TestCliCollect::statusTellsTheLastRunOfEachStation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("red.sqlite"));
    {
        // The enclosing block destroys this handle before the status opens the same file.
        auto archive =
            Archive::open(ArchiveTarget{ArchiveTarget::Kind::Sqlite, path}, Archive::Access::Create);
        QVERIFY(archive);
        CollectionRun first;
        first.station = QStringLiteral("norte");
        first.serial = QStringLiteral("02080057");
        first.port = QStringLiteral("tcp://10.1.2.3:4001");
        // A fixed offset of 3600 seconds gives the +01:00 expected in the JSON, without depending
        // on daylight saving rules.
        first.started = QDateTime(QDate(2026, 12, 18), QTime(4, 0), QTimeZone(3600));
        first.ended = first.started.addSecs(70);
        first.recordsNew = 4000;
        first.clockDriftS = -12;
        QVERIFY((*archive)->recordCollection(first));
        // The copy carries over the serial, port and drift of -12, which is why the failed run is
        // expected to show them too.
        CollectionRun second = first;
        // One day later, 2026-12-19 at 04:00, which makes this the last run of norte.
        second.started = first.started.addDays(1);
        second.ended = second.started.addSecs(9);
        second.outcome = CollectionRun::Outcome::Failed;
        second.recordsNew = 0;
        // Longer than 80 columns on purpose: the text output has to wrap it, while the JSON keeps
        // it as one string.
        second.error = QStringLiteral("el registrador quedó en silencio tras el bloque 101 de 4096 en "
                                      "tcp://10.1.2.3:4001 (5 s sin un byte); no se escribió ningún archivo");
        QVERIFY((*archive)->recordCollection(second));
        // Serial and drift stay unset, and must come out as null in the JSON and the serial as a
        // dash in the text.
        CollectionRun sur;
        sur.station = QStringLiteral("sur");
        sur.port = QStringLiteral("tcp://10.1.2.3:4002");
        sur.started = second.started;
        sur.ended = second.started.addSecs(2);
        sur.outcome = CollectionRun::Outcome::Interrupted;
        sur.error = QStringLiteral("detenido por SIGTERM");
        QVERIFY((*archive)->recordCollection(sur));
    }
    CliTest t;
    t.archive = ArchiveSettings{true, path};
    t.files.files.insert(QStringLiteral("red.ini"), kList);
    QCOMPARE(t.run(statusArguments(true)), 0);
    const QJsonArray rows = QJsonDocument::fromJson(t.out).array();
    QCOMPARE(rows.size(), 3);
    const QJsonObject norte = rows[0].toObject();
    QCOMPARE(norte.value("station").toString(), QStringLiteral("norte"));
    // The first run kept the default outcome, so "failed" can only come from the second.
    QCOMPARE(norte.value("outcome").toString(), QStringLiteral("failed"));
    QCOMPARE(norte.value("serial").toString(), QStringLiteral("02080057"));
    QCOMPARE(norte.value("started").toString(), QStringLiteral("2026-12-19T04:00:00+01:00"));
    QCOMPARE(norte.value("records_new").toInt(), 0);
    QCOMPARE(norte.value("clock_drift_s").toInt(), -12);
    QVERIFY(norte.value("error").toString().startsWith(QStringLiteral("el registrador quedó en silencio")));
    const QJsonObject sur = rows[1].toObject();
    QCOMPARE(sur.value("outcome").toString(), QStringLiteral("interrupted"));
    QVERIFY(sur.value("serial").isNull());
    QVERIFY(sur.value("clock_drift_s").isNull());
    QCOMPARE(rows[2].toObject().value("outcome").toString(), QStringLiteral("never"));

    // run() clears the buffers first, so the text checked below holds nothing of the JSON.
    QCOMPARE(t.run(statusArguments(false)), 0);
    const QStringList text = t.outText().split(u'\n', Qt::SkipEmptyParts);
    // Counted after decoding from UTF-8, so an accented letter takes one column and not two.
    for (const QString &line : text)
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // Entry 0 is the line above the stations. value() gives an empty string when the output is too
    // short, so the check fails instead of reading past the end. The text drops the seconds and
    // the offset.
    QVERIFY2(
        text.value(1).contains(QRegularExpression("^norte +02080057 +falló +2026-12-19 04:00 +0 -12 s$")),
        qPrintable(text.value(1)));
    // The failure on the lines below its station, whole.
    QVERIFY(text.value(2).startsWith(QStringLiteral("    el registrador quedó en silencio")));
    // simplified() turns line breaks and indents into single spaces, so the end of the sentence is
    // found wherever it was wrapped.
    QVERIFY(t.outText().simplified().contains(
        QStringLiteral("(5 s sin un byte); no se escribió ningún archivo")));
    QVERIFY(text.filter(QRegularExpression("^sur +- +interrumpido")).size() == 1);
    // The long name is cut to 15 characters and a tilde, 16 in all, and nothing may follow "nunca"
    // on the line.
    QVERIFY(text.filter(QRegularExpression("^estacion-con-un~ +- +nunca$")).size() == 1);
}

// Nothing here draws, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestCliCollect)
#include "tst_cli_collect.moc"
