// SPDX-License-Identifier: GPL-3.0-or-later
// "telelog-cli export": a base file turned into the CSV and the table file byte for byte as the window writes
// them for the same file, evaporation column and export time; and the ways the files can fail.

#include "clitest.h"
#include "data/recordfixture.h"
#include "windowexport.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

const QString kBase = QStringLiteral("/base/equipo.rgt");
const QString kCsv = QStringLiteral("/salida/equipo.CSV");
const QString kTable = QStringLiteral("/salida/equipo.xls");
const QDate kDay(2017, 3, 5);
const QTime kTime(23, 59, 58);

// Records of every row the window walks, their clocks and readings drawn at random but valid as BCD, so that
// nearly every record gives a line.
QByteArray randomRecords(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    auto bcd = [&](int below) {
        const int v = int(random.bounded(below));
        return char((v / 10) << 4 | v % 10);
    };
    for (qsizetype at = 0; at + 32 <= size; at += 32) {
        for (int p = 0; p < 32; ++p)
            bytes[at + p] = char(random.bounded(256));
        bytes[at + 0] = bcd(30);
        bytes[at + 1] = bcd(60);
        bytes[at + 2] = bcd(60);
        bytes[at + 3] = char(bcd(39) | (random.bounded(40) == 0 ? 0 : 1));
        bytes[at + 4] = bcd(19);
        bytes[at + 5] = bcd(20);
    }
    return bytes;
}

QByteArray uniformRecords(qsizetype size)
{
    QByteArray bytes(size, '\xFF');
    const Record record;
    for (qsizetype at = 0; at + 32 <= size; at += 32)
        bytes.replace(at, 32, QByteArray(reinterpret_cast<const char *>(record.bytes.data()), 32));
    return bytes;
}

QByteArray noise(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

} // namespace

class TestCliExport : public QObject
{
    Q_OBJECT
private slots:
    void sameAsTheWindow_data();
    void sameAsTheWindow();
    void outputsChosen_data();
    void outputsChosen();
    void exportTimeForTests();
    void baseFileUnreadable();
    void writeFailsKeepsOlderFile();
};

void TestCliExport::sameAsTheWindow_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QString>("serial");

    const QList<std::pair<const char *, QByteArray>> images = {
        {"complete download, random valid records", randomRecords(4096 * 64, 11)},
        {"the same record everywhere", uniformRecords(4096 * 64)},
        {"noise", noise(4096 * 64, 7)},
        {"erased memory", QByteArray(4096 * 64, '\xFF')},
        {"short file", randomRecords(100, 5)},
        {"empty file", QByteArray()},
        {"longer than the image", randomRecords(4101 * 64, 3)},
    };
    const QList<std::pair<const char *, QString>> serials = {
        {"no serial", QString()},
        {"ordinary logger", QStringLiteral("02079999")},
        {"first evaporation model", QStringLiteral("02080000")},
        {"evaporation model", QStringLiteral("02080050")},
        {"last evaporation model", QStringLiteral("02080099")},
        {"past the evaporation range", QStringLiteral("02080100")},
    };
    for (const auto &[imageName, image] : images) {
        for (const auto &[serialName, serial] : serials)
            QTest::addRow("%s, %s", imageName, serialName) << image << serial;
    }
}

void TestCliExport::sameAsTheWindow()
{
    QFETCH(QByteArray, base);
    QFETCH(QString, serial);
    const float Nserie = serial.isEmpty() ? 0.0f : serial.toFloat();
    const WindowExport window(base, Nserie, kDay, kTime);
    QVERIFY(!window.csv.isEmpty());
    QVERIFY(!window.table.isEmpty());

    CliTest t;
    t.clock.date = kDay;
    t.clock.tod = kTime;
    t.files.files.insert(kBase, base);
    QStringList arguments{QStringLiteral("export"),  kBase, QStringLiteral("--csv"), kCsv,
                          QStringLiteral("--table"), kTable};
    if (!serial.isEmpty())
        arguments << QStringLiteral("--serial") << serial;
    QCOMPARE(t.run(arguments), 0);
    QVERIFY2(t.err.isEmpty(), t.err.constData());
    QCOMPARE(t.outText(), kCsv + u'\n' + kTable + u'\n');

    const QByteArray csv = t.files.files.value(kCsv);
    QCOMPARE(csv.size(), window.csv.size());
    QCOMPARE(csv, window.csv);
    const QByteArray table = t.files.files.value(kTable);
    QCOMPARE(table.size(), window.table.size());
    QCOMPARE(table, window.table);
    // The header of an export that read no configuration, stamped with the clock's moment.
    QVERIFY(
        csv.startsWith(" Equipo Registrador VINTOR \r\nproceso realizado el 05/03/2017  a las 23:59:58\r\n"
                       "\r\nDatos de configuracion\r\nFecha,Hora,"));
    QCOMPARE(csv.contains("Eva parcial[mm]"), isEvaporationModel(Nserie));
}

void TestCliExport::outputsChosen_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("CSV only") << QStringList{QStringLiteral("--csv"), kCsv} << QStringList{kCsv};
    QTest::newRow("table only") << QStringList{QStringLiteral("--table"), kTable} << QStringList{kTable};
    QTest::newRow("neither: the CSV beside the base file")
        << QStringList{} << QStringList{QStringLiteral("/base/equipo.CSV")};
}

void TestCliExport::outputsChosen()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, written);
    CliTest t;
    t.files.files.insert(kBase, uniformRecords(4096 * 64));
    QCOMPARE(t.run(QStringList{QStringLiteral("export"), kBase} + options), 0);
    QStringList expectedFiles = written + QStringList{kBase};
    expectedFiles.sort();
    QCOMPARE(t.files.files.keys(), expectedFiles);
    QCOMPARE(t.outText(), written.join(u'\n') + u'\n');
    for (const QString &path : written)
        QVERIFY(t.files.files.value(path).startsWith(path.endsWith(QStringLiteral(".xls")) ? "Fecha,Hora,Temp"
                                                                                           : " Equipo"));
}

void TestCliExport::exportTimeForTests()
{
    CliTest t;
    t.files.files.insert(kBase, QByteArray(4096 * 64, '\xFF'));
    QCOMPARE(t.run({QStringLiteral("export"), kBase, QStringLiteral("--csv"), kCsv,
                    QStringLiteral("--export-time"), QStringLiteral("2016-09-07T08:09:10")}),
             0);
    QVERIFY(t.files.files.value(kCsv).contains("proceso realizado el 07/09/2016  a las 08:09:10\r\n"));
}

void TestCliExport::baseFileUnreadable()
{
    CliTest t;
    QCOMPARE(
        t.run({QStringLiteral("export"), QStringLiteral("/base/otro.rgt"), QStringLiteral("--csv"), kCsv}),
        5);
    QCOMPARE(t.errLines(),
             QStringList{QStringLiteral("telelog-cli: export: no se puede leer /base/otro.rgt: no existe")});
    QVERIFY(t.files.files.isEmpty());
    QVERIFY(t.out.isEmpty());
}

void TestCliExport::writeFailsKeepsOlderFile()
{
    CliTest t;
    t.files.files.insert(kBase, uniformRecords(4096 * 64));
    t.files.files.insert(kCsv, "an older export\r\n");
    t.files.failWrite = true;
    QCOMPARE(t.run({QStringLiteral("export"), kBase, QStringLiteral("--csv"), kCsv, QStringLiteral("--table"),
                    kTable}),
             5);
    QCOMPARE(t.errLines(),
             QStringList{QStringLiteral(
                 "telelog-cli: export: no se puede escribir /salida/equipo.CSV: error de escritura")});
    QCOMPARE(t.files.files.value(kCsv), QByteArray("an older export\r\n"));
    // The first failure ends the command: the table is not tried.
    QVERIFY(!t.files.files.contains(kTable));
    QVERIFY(t.out.isEmpty());
}

QTEST_MAIN(TestCliExport)
#include "tst_cli_export.moc"
