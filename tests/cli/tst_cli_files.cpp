// SPDX-License-Identifier: GPL-3.0-or-later
// The files telelog-cli writes: a group of files under the first number free for all of them, never replacing
// an earlier one, even when another program takes a name at the same moment; names the user gives replacing
// older files; and the guards that keep a command from writing over its own base file or its other output,
// however the name leads there.

#include "session/outputfiles.h"
#include "clitest.h"
#include "data/recordfixture.h"

#include <QTest>

namespace {

const QString kCsv = QStringLiteral("/datos/Norte 7_9_2016.CSV");
const QString kRgt = QStringLiteral("/datos/Norte 7_9_2016.rgt");

QList<OutputFile> download()
{
    return {{kRgt, QByteArray("image")}, {kCsv, QByteArray("csv")}};
}

// Records of 7 September of the year given (two digits, BCD) in rows 6 to 20.
QByteArray baseImage(quint8 year = 0x16)
{
    QByteArray bytes(4096 * 64, '\xFF');
    Record record;
    record.bytes[5] = year;
    for (int at = 6 * 64; at < 21 * 64; at += 32)
        bytes.replace(at, 32, QByteArray(reinterpret_cast<const char *>(record.bytes.data()), 32));
    return bytes;
}

} // namespace

class TestCliFiles : public QObject
{
    Q_OBJECT
private slots:
    void firstFreeNumber_data();
    void firstFreeNumber();
    void failureKeepsWhatWasWritten();
    void replacingNamesGiven();
    void exportBesideTheBaseFileNeverReplaces();
    void exportOfTwoBaseFilesOfOneStation();
    void guardsSeeThroughLinks_data();
    void guardsSeeThroughLinks();
};

void TestCliFiles::firstFreeNumber_data()
{
    QTest::addColumn<QStringList>("standing");
    QTest::addColumn<QStringList>("takenByAnother");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("removed");

    const QString csv2 = QStringLiteral("/datos/Norte 7_9_2016_2.CSV");
    const QString rgt2 = QStringLiteral("/datos/Norte 7_9_2016_2.rgt");
    const QString csv3 = QStringLiteral("/datos/Norte 7_9_2016_3.CSV");
    const QString rgt3 = QStringLiteral("/datos/Norte 7_9_2016_3.rgt");
    QTest::newRow("first download of the day")
        << QStringList{} << QStringList{} << QStringList{kRgt, kCsv} << QStringList{};
    QTest::newRow("second download of the day")
        << QStringList{kRgt, kCsv} << QStringList{} << QStringList{rgt2, csv2} << QStringList{};
    QTest::newRow("the third") << QStringList{kRgt, kCsv, rgt2, csv2} << QStringList{}
                               << QStringList{rgt3, csv3} << QStringList{};
    // The image alone was removed, the CSV kept: the pair still takes a number of its own.
    QTest::newRow("only the CSV is left")
        << QStringList{kCsv} << QStringList{} << QStringList{rgt2, csv2} << QStringList{kRgt};
    QTest::newRow("only the image is left")
        << QStringList{kRgt} << QStringList{} << QStringList{rgt2, csv2} << QStringList{};
    // Another run took the CSV's name between this run's two writes: this one moves on, taking its image
    // back.
    QTest::newRow("another program takes the CSV's name first")
        << QStringList{kRgt, kCsv} << QStringList{csv2} << QStringList{rgt3, csv3} << QStringList{rgt2};
}

void TestCliFiles::firstFreeNumber()
{
    QFETCH(QStringList, standing);
    QFETCH(QStringList, takenByAnother);
    QFETCH(QStringList, written);
    QFETCH(QStringList, removed);
    MemoryFiles files;
    for (const QString &name : standing)
        files.files.insert(name, "earlier download");
    files.takenByAnother = takenByAnother;

    const OutputWrite result = writeUnderFreeNumber(files, download());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.written, written);
    QCOMPARE(files.files.value(written.at(0)), QByteArray("image"));
    QCOMPARE(files.files.value(written.at(1)), QByteArray("csv"));
    QCOMPARE(files.removed, removed);
    // Nothing earlier was replaced, and nothing of this run is left under another number.
    for (const QString &name : standing)
        QCOMPARE(files.files.value(name), QByteArray("earlier download"));
    for (const QString &name : takenByAnother)
        QCOMPARE(files.files.value(name), files.otherBytes);
    QCOMPARE(files.files.size(), standing.size() + takenByAnother.size() + 2);
}

void TestCliFiles::failureKeepsWhatWasWritten()
{
    MemoryFiles files;
    files.namedFailures = true;
    files.files.insert(kRgt, "earlier");
    files.files.insert(kCsv, "earlier");
    files.failWritesTo = {QStringLiteral("/datos/Norte 7_9_2016_2.CSV")};
    const OutputWrite result = writeUnderFreeNumber(files, download());
    QVERIFY(!result.ok);
    // The image written before the CSV failed stays, so that the download is not lost.
    QCOMPARE(result.written, QStringList{QStringLiteral("/datos/Norte 7_9_2016_2.rgt")});
    QCOMPARE(files.files.value(QStringLiteral("/datos/Norte 7_9_2016_2.rgt")), QByteArray("image"));
    QCOMPARE(result.error,
             QStringLiteral("no se puede escribir /datos/Norte 7_9_2016_2.CSV: error de escritura"));
    QVERIFY(files.removed.isEmpty());
}

void TestCliFiles::replacingNamesGiven()
{
    MemoryFiles files;
    files.files.insert(kRgt, "earlier");
    files.files.insert(kCsv, "earlier");
    OutputWrite result = writeReplacing(files, download());
    QVERIFY(result.ok);
    QCOMPARE(result.written, (QStringList{kRgt, kCsv}));
    QCOMPARE(files.files.value(kRgt), QByteArray("image"));
    QCOMPARE(files.files.value(kCsv), QByteArray("csv"));

    files.failWritesTo = {kCsv};
    result = writeReplacing(files, download());
    QVERIFY(!result.ok);
    QCOMPARE(result.written, QStringList{kRgt});
    QCOMPARE(files.files.value(kCsv), QByteArray("csv"));
}

void TestCliFiles::exportBesideTheBaseFileNeverReplaces()
{
    CliTest t;
    const QString base = QStringLiteral("/datos/equipo.rgt");
    t.files.files.insert(base, baseImage());
    t.files.files.insert(QStringLiteral("/datos/equipo.CSV"), "an earlier export");
    QCOMPARE(t.run({QStringLiteral("export"), base}), 0);
    QCOMPARE(t.outText(), QStringLiteral("/datos/equipo_2.CSV\n"));
    QCOMPARE(t.files.files.value(QStringLiteral("/datos/equipo.CSV")), QByteArray("an earlier export"));
    QVERIFY(
        t.files.files.value(QStringLiteral("/datos/equipo_2.CSV")).startsWith(" Equipo Registrador VINTOR"));
    QCOMPARE(t.run({QStringLiteral("export"), base}), 0);
    QCOMPARE(t.outText(), QStringLiteral("/datos/equipo_3.CSV\n"));

    // A name given is the user's to replace.
    QCOMPARE(
        t.run({QStringLiteral("export"), base, QStringLiteral("--csv"), QStringLiteral("/datos/equipo.CSV")}),
        0);
    QVERIFY(
        t.files.files.value(QStringLiteral("/datos/equipo.CSV")).startsWith(" Equipo Registrador VINTOR"));
    QCOMPARE(t.files.files.size(), 4);
}

void TestCliFiles::exportOfTwoBaseFilesOfOneStation()
{
    // Names with dots of their own: each base file keeps its whole name, so neither CSV takes the other's.
    CliTest t;
    const QStringList bases{QStringLiteral("/datos/estacion.2024.rgt"),
                            QStringLiteral("/datos/estacion.2025.rgt")};
    t.files.files.insert(bases.at(0), baseImage(0x14));
    t.files.files.insert(bases.at(1), baseImage(0x15));
    QCOMPARE(t.run({QStringLiteral("export"), bases.at(0)}), 0);
    QCOMPARE(t.outText(), QStringLiteral("/datos/estacion.2024.CSV\n"));
    QCOMPARE(t.run({QStringLiteral("export"), bases.at(1)}), 0);
    QCOMPARE(t.outText(), QStringLiteral("/datos/estacion.2025.CSV\n"));
    QCOMPARE(t.files.files.size(), 4);
    const QByteArray first = t.files.files.value(QStringLiteral("/datos/estacion.2024.CSV"));
    const QByteArray later = t.files.files.value(QStringLiteral("/datos/estacion.2025.CSV"));
    QVERIFY(first.contains("07/09/2014,") && !first.contains("07/09/2015,"));
    QVERIFY(later.contains("07/09/2015,") && !later.contains("07/09/2014,"));
}

void TestCliFiles::guardsSeeThroughLinks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // /datos/base.rgt is the base file; /enlaces/a-base.rgt leads to it, /otra leads to /datos, and
    // /enlaces/a-tabla.xls leads to /salida/tabla.xls.
    QTest::newRow("export: the CSV through a link to the base file")
        << QStringList{QStringLiteral("export"), QStringLiteral("/datos/base.rgt"), QStringLiteral("--csv"),
                       QStringLiteral("/enlaces/a-base.rgt")}
        << QStringLiteral("/enlaces/a-base.rgt reemplazaría el archivo base del que se obtiene");
    QTest::newRow("export: the table through a linked folder")
        << QStringList{QStringLiteral("export"), QStringLiteral("/datos/base.rgt"), QStringLiteral("--table"),
                       QStringLiteral("/otra/base.rgt")}
        << QStringLiteral("/otra/base.rgt reemplazaría el archivo base del que se obtiene");
    QTest::newRow("export: CSV and table one file through a link")
        << QStringList{QStringLiteral("export"),  QStringLiteral("/datos/base.rgt"),
                       QStringLiteral("--csv"),   QStringLiteral("/salida/tabla.xls"),
                       QStringLiteral("--table"), QStringLiteral("/enlaces/a-tabla.xls")}
        << QStringLiteral("el CSV y la tabla no pueden ser ambos /salida/tabla.xls");
    QTest::newRow("plot: the image through a link to the base file")
        << QStringList{QStringLiteral("plot"), QStringLiteral("/datos/base.rgt"), QStringLiteral("--png"),
                       QStringLiteral("/enlaces/a-base.rgt")}
        << QStringLiteral("/enlaces/a-base.rgt reemplazaría el archivo base del que se obtiene");
    QTest::newRow("download: the image through a link to the CSV")
        << QStringList{QStringLiteral("download"), QStringLiteral("--csv"),
                       QStringLiteral("/salida/tabla.xls"), QStringLiteral("--rgt"),
                       QStringLiteral("/enlaces/a-tabla.xls")}
        << QStringLiteral("el CSV y la imagen de memoria no pueden ser ambos /salida/tabla.xls");
}

void TestCliFiles::guardsSeeThroughLinks()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    CliTest t;
    t.files.files.insert(QStringLiteral("/datos/base.rgt"), baseImage());
    t.files.files.insert(QStringLiteral("/salida/tabla.xls"), "older table");
    t.files.links.insert(QStringLiteral("/enlaces/a-base.rgt"), QStringLiteral("/datos/base.rgt"));
    t.files.links.insert(QStringLiteral("/otra"), QStringLiteral("/datos"));
    t.files.links.insert(QStringLiteral("/enlaces/a-tabla.xls"), QStringLiteral("/salida/tabla.xls"));
    const auto before = t.files.files;
    QCOMPARE(t.run(arguments), 2);
    QCOMPARE(t.errLines().value(0), QStringLiteral("telelog-cli: %1: %2").arg(arguments.first(), message));
    QCOMPARE(t.files.files, before);
    QVERIFY(t.out.isEmpty());
    // Refused before any port is opened.
    QVERIFY(t.bus.line(1) == nullptr || t.bus.line(1)->written.isEmpty());
}

QTEST_GUILESS_MAIN(TestCliFiles)
#include "tst_cli_files.moc"
