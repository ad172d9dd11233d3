// SPDX-License-Identifier: GPL-3.0-or-later
// The telelog-cli executable on memory images from the logger simulator: its CSV and table files byte for
// byte the window's for the same base file, and its exit statuses when a file cannot be read or written.

#include "cliprocess.h"
#include "simprocess.h"
#include "tmpfsmount.h"
#include "windowexport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <system_error>

#include <unistd.h>

#ifndef TELELOG_E2E_DATA
#error "TELELOG_E2E_DATA must name the folder of the expected files"
#endif

namespace {

// Runs the program as a child process and judges it by exit status, standard output, standard
// error and the files left in a temporary folder. Most tests first have dumpMemory make a base
// file with the simulator, pass its path to CliProcess::run and read the results back with
// readFile. What they expect comes from WindowExport fed with the same bytes, from a stored table,
// or from messages spelled out in full. The tests share nothing but the fixed export time below,
// so they can run in any order.
const QDate kDay(2016, 9, 7);
const QTime kTime(21, 4, 5);
// The same instant as kDay and kTime: the program gets it as text, WindowExport gets the pair.
// They must be changed together, because the CSV carries the time of the export and is compared
// byte for byte.
const QString kExportTime = QStringLiteral("2016-09-07T21:04:05");

// A file that cannot be opened reads as empty, just like an empty one. A test that compares two
// reads therefore also needs a check that one of them holds something, or two missing files would
// compare equal.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as a failure, as does a file that does not open. WriteOnly truncates, so a
// file already at the path is replaced.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The simulator's memory image, as its download would send it.
bool dumpMemory(const QStringList &simArguments, const QString &path)
{
    QProcess dump;
    dump.start(SimProcess::program(), simArguments + QStringList{QStringLiteral("--dump-memory"), path});
    // The image must have its full size, 4096 blocks of 64 bytes, which is 262144. waitForFinished
    // also returns false when the simulator could not be started or runs for more than 10 s, so a
    // bad dump stops the test here and not in a confusing comparison later.
    return dump.waitForFinished(10000) && dump.exitCode() == 0 && QFile(path).size() == 4096 * 64;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot ending in _data first, to fill the table
// of rows for the slot of the same name without that ending.
class TestE2eCliExport : public QObject
{
    Q_OBJECT
private slots:
    void sameAsTheWindow_data();
    void sameAsTheWindow();
    void tableAsDecodedApart();
    void unwritableFolderKeepsOlderFile();
    void missingBaseFile();
    void linksDoNotGetPastTheGuards_data();
    void linksDoNotGetPastTheGuards();
    void twoBaseFilesOfOneStation();
    void portsOfThisHost();
};

// An empty serial means that --serial is left out, so both ways of exporting are covered for an
// ordinary and for an evaporation data set.
void TestE2eCliExport::sameAsTheWindow_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QString>("serial");
    QTest::newRow("ordinary logger") << QStringList{QStringLiteral("--records"), QStringLiteral("2000")}
                                     << QStringLiteral("02080057");
    QTest::newRow("full memory, no serial given")
        << QStringList{QStringLiteral("--records"), QStringLiteral("9000")} << QString();
    QTest::newRow("evaporation model")
        << QStringList{QStringLiteral("--evaporation"), QStringLiteral("--records"), QStringLiteral("3000")}
        << QStringLiteral("02080050");
    QTest::newRow("evaporation data, no serial given")
        << QStringList{QStringLiteral("--evaporation"), QStringLiteral("--records"), QStringLiteral("3000")}
        << QString();
}

// The program and WindowExport start from the same base file, serial and export time, so a
// difference in the results can come only from the two export paths.
void TestE2eCliExport::sameAsTheWindow()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, serial);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("equipo.rgt"));
    QVERIFY(dumpMemory(simulator, base));

    CliProcess cli;
    QStringList arguments{QStringLiteral("export"),        base,
                          QStringLiteral("--csv"),         dir.filePath(QStringLiteral("datos.CSV")),
                          QStringLiteral("--table"),       dir.filePath(QStringLiteral("tabla.xls")),
                          QStringLiteral("--export-time"), kExportTime};
    // Passing an empty --serial would be a different case from not passing it; the rows without a
    // serial test the latter.
    if (!serial.isEmpty())
        arguments << QStringLiteral("--serial") << serial;
    QCOMPARE(cli.run(arguments), 0);
    QCOMPARE(cli.err(), QByteArray());
    // The paths written are listed one per line, the CSV before the table, spelled as they were
    // given.
    QCOMPARE(QString::fromUtf8(cli.out()), dir.filePath(QStringLiteral("datos.CSV")) + u'\n' +
                                               dir.filePath(QStringLiteral("tabla.xls")) + u'\n');

    // 0.0f stands for no serial given. A float holds whole numbers exactly up to 16777216, so
    // "02080057" becomes 2080057 without rounding.
    const WindowExport window(readFile(base), serial.isEmpty() ? 0.0f : serial.toFloat(), kDay, kTime);
    const QByteArray csv = readFile(dir.filePath(QStringLiteral("datos.CSV")));
    // Guards against two empty or nearly empty results passing as equal: the shortest row asks for
    // 2000 records, well above 1000 lines.
    QVERIFY(csv.count("\r\n") > 1000);
    // The sizes are compared first because a difference in length is easier to read in a failure
    // than two long byte arrays.
    QCOMPARE(csv.size(), window.csv.size());
    QCOMPARE(csv, window.csv);
    const QByteArray table = readFile(dir.filePath(QStringLiteral("tabla.xls")));
    QCOMPARE(table.size(), window.table.size());
    QCOMPARE(table, window.table);
    // Only what was asked for, and no file left half-way.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("datos.CSV"), QStringLiteral("equipo.rgt"),
                          QStringLiteral("tabla.xls")}));
}

// Compares the table with a stored one, so that an error shared by the program and the window's
// code would still show. The export time is not fixed here, so the table must not depend on when
// the test runs.
void TestE2eCliExport::tableAsDecodedApart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("equipo.rgt"));
    QVERIFY(dumpMemory({QStringLiteral("--evaporation"), QStringLiteral("--records"), QStringLiteral("300")},
                       base));
    // Without --csv or --table the CSV goes beside the base file; a table is asked for here, so only it is
    // written.
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    // Relative names are resolved against the working directory set above. "tabla" has no
    // extension and must not be given one, as the read below expects that exact name.
    QCOMPARE(cli.run({QStringLiteral("export"), QStringLiteral("equipo.rgt"), QStringLiteral("--table"),
                      QStringLiteral("tabla"), QStringLiteral("--serial"), QStringLiteral("02080050")}),
             0);
    // Decoded by tests/e2e/data/decode_table.py, apart from the program.
    const QByteArray expected = readFile(QStringLiteral(TELELOG_E2E_DATA "/tabla_evaporacion.xls"));
    // Without this a missing data file and a missing table would both read as empty and compare
    // equal.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("tabla"))), expected);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("equipo.CSV"))));
}

// An export that fails must leave the file already at its destination as it was, with no temporary
// file beside it.
void TestE2eCliExport::unwritableFolderKeepsOlderFile()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString base = temp.filePath(QStringLiteral("equipo.rgt"));
    QVERIFY(dumpMemory({QStringLiteral("--records"), QStringLiteral("500")}, base));
    const QString folder = temp.filePath(QStringLiteral("destino"));
    QVERIFY(QDir().mkpath(folder));
    // Permissions do not stop the superuser: a read-only file system of its own does.
    std::unique_ptr<TmpfsMount> mount;
    if (geteuid() == 0) {
        // Mounted before the older file is written, since a mount hides what the folder held
        // before. Being declared after temp, it is also destroyed before the temporary folder is
        // removed.
        mount = std::make_unique<TmpfsMount>(folder);
        if (!mount->mounted())
            QSKIP("no tmpfs could be mounted here");
    }
    const QString csv = folder + QStringLiteral("/datos.CSV");
    const QByteArray older = "an older export\r\n";
    QVERIFY(writeFile(csv, older));
    // The folder is closed to writing only once the older file is in it. Read and execute
    // permission without write still lets the file be read and listed, but nothing be created or
    // renamed there.
    if (mount)
        QVERIFY(mount->makeReadOnly());
    else
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    CliProcess cli;
    const int status = cli.run({QStringLiteral("export"), base, QStringLiteral("--csv"), csv});
    // Restored before the first check, because a failing QCOMPARE returns at once and would leave
    // a folder that the temporary directory cannot empty.
    if (!mount)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(status, 5);
    const QStringList lines = cli.errLines();
    QCOMPARE(lines.size(), 1);
    // Only the start is compared: the system's reason differs between a read-only file system and
    // a denied permission.
    QVERIFY2(
        lines.first().startsWith(QStringLiteral("telelog-cli: export: no se puede escribir %1: ").arg(csv)),
        qPrintable(lines.first()));
    QVERIFY(cli.out().isEmpty());
    QCOMPARE(readFile(csv), older);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("datos.CSV")});
}

void TestE2eCliExport::missingBaseFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QCOMPARE(cli.run({QStringLiteral("export"), QStringLiteral("no-existe.rgt")}), 5);
    // The program's own reason, then the host's words as the C library gives them in this locale.
    const QString host = QString::fromLocal8Bit(std::generic_category().message(ENOENT));
    QCOMPARE(cli.errLines(),
             QStringList{QStringLiteral("telelog-cli: export: no se puede leer no-existe.rgt: "
                                        "no existe (%1)")
                             .arg(host)});
    // A failed read must not leave an empty CSV behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void TestE2eCliExport::linksDoNotGetPastTheGuards_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // In the folder: base.rgt, l2.rgt -> base.rgt, and enlace -> the folder itself.
    QTest::newRow("plot: the image over a link to the base file")
        << QStringList{QStringLiteral("plot"), QStringLiteral("base.rgt"), QStringLiteral("--png"),
                       QStringLiteral("l2.rgt")}
        << QStringLiteral("telelog-cli: plot: l2.rgt reemplazaría el archivo base del que se obtiene");
    QTest::newRow("export: the CSV through a linked folder")
        << QStringList{QStringLiteral("export"), QStringLiteral("base.rgt"), QStringLiteral("--csv"),
                       QStringLiteral("enlace/base.rgt")}
        << QStringLiteral(
               "telelog-cli: export: enlace/base.rgt reemplazaría el archivo base del que se obtiene");
    QTest::newRow("export: the table over a link to the base file")
        << QStringList{QStringLiteral("export"), QStringLiteral("base.rgt"), QStringLiteral("--table"),
                       QStringLiteral("l2.rgt")}
        << QStringLiteral("telelog-cli: export: l2.rgt reemplazaría el archivo base del que se obtiene");
    // Neither file exists yet, so the two names can be found equal only by resolving their
    // folders: enlace/datos.CSV and datos.CSV lie in the same one. The command is refused without
    // a port being given.
    QTest::newRow("download: the image through a linked folder onto the CSV")
        << QStringList{QStringLiteral("download"), QStringLiteral("--csv"), QStringLiteral("datos.CSV"),
                       QStringLiteral("--rgt"), QStringLiteral("enlace/datos.CSV")}
        << QStringLiteral(
               "telelog-cli: download: el CSV y la imagen de memoria no pueden ser ambos datos.CSV");
}

// Each row names one file by two paths. The command must be refused with status 2 before it
// writes, leaving the base file and the links as they were.
void TestE2eCliExport::linksDoNotGetPastTheGuards()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("base.rgt"));
    QVERIFY(dumpMemory({QStringLiteral("--records"), QStringLiteral("300")}, base));
    const QByteArray image = readFile(base);
    QVERIFY(QFile::link(base, dir.filePath(QStringLiteral("l2.rgt"))));
    QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("enlace"))));
    CliProcess cli;
    cli.setWorkingDirectory(dir.path());
    QCOMPARE(cli.run(arguments), 2);
    // value(0) gives an empty string when nothing was printed, so the comparison fails cleanly
    // where first() would be out of range.
    QCOMPARE(cli.errLines().value(0), message);
    QCOMPARE(readFile(base), image);
    // Saving by replacing the file would turn the link into an ordinary file while base.rgt stayed
    // intact, so the link is checked apart from the contents.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("l2.rgt"))).isSymLink());
    // enlace is missing from the expected list because it leads to a folder and the filter asks
    // for files. System is included so that a link left without a target would show too.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{QStringLiteral("base.rgt"), QStringLiteral("l2.rgt")}));
}

void TestE2eCliExport::twoBaseFilesOfOneStation()
{
    // Two years of one station, exported beside their base files: two CSV files, each of its own year.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The dot inside the name is the point: only the last extension may be replaced. Cutting at
    // the first dot would give estacion.CSV for both base files, and the second export would
    // overwrite the first.
    const QString first = dir.filePath(QStringLiteral("estacion.2024.rgt"));
    const QString second = dir.filePath(QStringLiteral("estacion.2025.rgt"));
    QVERIFY(dumpMemory({QStringLiteral("--records"), QStringLiteral("300"), QStringLiteral("--records-start"),
                        QStringLiteral("2014-03-01T00:00:00")},
                       first));
    QVERIFY(dumpMemory({QStringLiteral("--records"), QStringLiteral("300"), QStringLiteral("--records-start"),
                        QStringLiteral("2015-03-01T00:00:00")},
                       second));
    CliProcess cli;
    QCOMPARE(cli.run({QStringLiteral("export"), first, QStringLiteral("--export-time"), kExportTime}), 0);
    QCOMPARE(cli.run({QStringLiteral("export"), second, QStringLiteral("--export-time"), kExportTime}), 0);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.CSV")}, QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("estacion.2024.CSV"), QStringLiteral("estacion.2025.CSV")}));
    const QByteArray csv2024 = readFile(dir.filePath(QStringLiteral("estacion.2024.CSV")));
    const QByteArray csv2025 = readFile(dir.filePath(QStringLiteral("estacion.2025.CSV")));
    // The records are of 2014 and 2015, whatever the file names say. Each CSV must hold its own
    // year and not the other's.
    QVERIFY(csv2024.contains("/03/2014,") && !csv2024.contains("/03/2015,"));
    QVERIFY(csv2025.contains("/03/2015,") && !csv2025.contains("/03/2014,"));
}

// Two separate runs are compared, so the set of devices must stay the same between them.
void TestE2eCliExport::portsOfThisHost()
{
    // Whatever devices this host has (none is fine): the lines and the JSON array name the same ones.
    CliProcess lines;
    QCOMPARE(lines.run({QStringLiteral("ports")}), 0);
    QVERIFY(lines.err().isEmpty());
    CliProcess json;
    QCOMPARE(json.run({QStringLiteral("ports"), QStringLiteral("--json")}), 0);
    QVERIFY(json.err().isEmpty());
    QJsonParseError error;
    // No output at all is not valid JSON, so a host without devices must still print an empty
    // array.
    const QJsonDocument doc = QJsonDocument::fromJson(json.out(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(doc.isArray());
    const QStringList rows = QString::fromUtf8(lines.out()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), doc.array().size());
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows.at(i).split(u'\t');
        // Empty fields are kept by split, so a row has five even when a device lacks some of the
        // details.
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields.first(), doc.array().at(i).toObject().value(QStringLiteral("path")).toString());
    }
}

// The class is declared in a source file, so the moc output has to be included after it for its
// meta-object to be built.
QTEST_MAIN(TestE2eCliExport)
#include "tst_e2e_cli_export.moc"
