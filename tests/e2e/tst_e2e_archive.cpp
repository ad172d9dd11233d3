// SPDX-License-Identifier: GPL-3.0-or-later
// e2etest.h uses SerialChannel without including it.
#include "link/serialchannel.h"

#include "archive/archive.h"
#include "cliprocess.h"
#include "data/csvexport.h"
#include "e2etest.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file shows up as a failed
// comparison in the test.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The memory the simulator serves for these options, as it dumps it.
QByteArray simImage(const QStringList &options, const QString &path)
{
    QProcess sim;
    // A separate run with the same options as the serving simulator: it writes its memory to the
    // path and ends. A start that fails, 30 seconds without an end or an exit code other than 0
    // gives empty bytes.
    sim.start(SimProcess::program(), options + QStringList{QStringLiteral("--dump-memory"), path});
    if (!sim.waitForFinished(30000) || sim.exitCode() != 0)
        return {};
    return readFile(path);
}

} // namespace

// Two downloads from the simulated logger through the real window and a pseudo-terminal: the raw image beside
// each CSV is the logger's memory, the archive holds each record once, and it exports the CSV's own lines.
class TestE2eArchive : public QObject
{
    Q_OBJECT
private slots:
    void downloadsKeepTheRawImageAndTheHistory();
    void windowAndCommandLineKeepOneStation_data();
    void windowAndCommandLineKeepOneStation();
};

void TestE2eArchive::downloadsKeepTheRawImageAndTheHistory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The location has an apostrophe and double quotes, which delimit text in SQL and CSV, so it
    // shows whether they survive the way into the archive and back.
    const QStringList options{QStringLiteral("--records"),  QStringLiteral("3000"),
                              QStringLiteral("--serial"),   QStringLiteral("02080157"),
                              QStringLiteral("--location"), QStringLiteral("O'Higgins \"Sur\"")};
    // The simulator has to run first, since its device path is the only port the window is given.
    SimProcess sim(options);
    QVERIFY(sim.started());

    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    const QString csvPath = dir.filePath(QStringLiteral("datos.CSV"));
    const QString archivePath = dir.filePath(QStringLiteral("historico/archive.sqlite"));
    inicio &w = t.window();
    w.setArchiveSettings({true, archivePath});
    QVERIFY(w.startUp());
    // Channel 2 closing marks the end of the exchange at start-up; the serial number in the state
    // is read only after that.
    QTRY_VERIFY_WITH_TIMEOUT(!w.channel(2).isOpen(), 10000);
    QCOMPARE(w.state().Nserie, 2080157.0f);

    // Turns the closing question of a download into a signal that the spy can wait for: onShow
    // starts the timer with no delay, and it fires from the event loop.
    QTimer asked;
    asked.setSingleShot(true);
    QSignalSpy askedSpy(&asked, &QTimer::timeout);
    t.messages.onShow = [&](const QString &text) {
        if (text == QStringLiteral("Desea Abrir Archivo"))
            asked.start(0);
    };
    // The same download twice, to the same CSV. The second brings nothing new and must leave the
    // history as it was.
    for (int round = 0; round < 2; ++round) {
        t.dialogs.replies = {csvPath};
        t.button("Command13")->click();
        QVERIFY(askedSpy.wait(60000));
        // A click on a disabled button does nothing, so the next round must wait until the button
        // is enabled again.
        QTRY_VERIFY_WITH_TIMEOUT(t.button("Command13")->isEnabled(), 5000);
    }
    QCOMPARE(sim.errors(), QString());

    const QStringList trace = w.traceLines();
    QVERIFY(trace.contains(QStringLiteral("historico: 3000 registros nuevos, 0 ya archivados")));
    QVERIFY(trace.contains(QStringLiteral("historico: 0 registros nuevos, 3000 ya archivados")));

    const QByteArray image = readFile(dir.filePath(QStringLiteral("datos.rgt")));
    // Checked before the contents are compared: if neither file could be read, two empty arrays
    // would be equal.
    QCOMPARE(image.size(), qsizetype(262144));
    QCOMPARE(image, simImage(options, dir.filePath(QStringLiteral("dump.rgt"))));

    // The CSV's record lines: everything after the title line but its last, empty line.
    const QByteArray csv = readFile(csvPath);
    const QByteArray title = csvTitleLine(false);
    const qsizetype body = csv.indexOf(title);
    // Also fails when the title is not found, as indexOf then gives -1. Something must come before
    // the title.
    QVERIFY(body > 0);
    QVERIFY(csv.endsWith("\r\n\r\n"));
    // The slice starts at the title line and drops the last two bytes, the line end of the empty
    // last line. That leaves 3001 line ends, one for the title and 3000 for the records.
    const QByteArray lines = csv.mid(body, csv.size() - body - 2);
    QCOMPARE(lines.count('\n'), 3001);

    {
        // The block ends the life of the archive object before the same file is opened again below
        // through plain SQL.
        QString error;
        ArchiveResult<std::unique_ptr<Archive>> a =
            Archive::open(*parseArchiveUrl(archivePath, &error), Archive::Access::Read);
        QVERIFY2(a, qPrintable(a.error().text()));
        // No bounds are given, so the export covers the whole history and must equal the CSV byte
        // for byte, title line included.
        QCOMPARE(*(*a)->exportPeriod(QStringLiteral("02080157"), {}, {}), lines);
        const auto stations = (*a)->stations();
        QVERIFY2(stations, qPrintable(stations.error().text()));
        QCOMPARE(stations->size(), std::size_t(1));
        QCOMPARE(stations->front().records, qint64(3000));
        QCOMPARE(stations->front().location, QStringLiteral("O'Higgins \"Sur\""));
    }
    // The bytes as the logger sends them, padded with blanks to their 35 characters.
    {
        // A connection under its own name, apart from any other in the process. It and its query
        // live in this block because Qt wants no object using a connection when removeDatabase()
        // is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(archivePath);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Every download has its own row, also the one that brought no new records, so two rows
        // are expected.
        QVERIFY(q.exec(QStringLiteral("SELECT location_raw FROM downloads ORDER BY id")));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(q.next());
            // The location has 15 characters, so 20 blanks follow. The padding is kept in this
            // column, while stations() gives the location without it.
            QCOMPARE(q.value(0).toByteArray(), QByteArray("O'Higgins \"Sur\"").leftJustified(35));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

void TestE2eArchive::windowAndCommandLineKeepOneStation_data()
{
    QTest::addColumn<QString>("serial");
    QTest::newRow("02080057") << QStringLiteral("02080057");
    // The first serial that a single-precision float cannot hold: it would be archived as 16777216.
    QTest::newRow("16777217") << QStringLiteral("16777217");
    // As a float this would be 100000000, with nine digits and so no serial at all.
    QTest::newRow("99999999") << QStringLiteral("99999999");
}

// One logger downloaded by the window and then by telelog-cli into one archive: one station under the
// serial's own digits, each record once, the user and the location each in its own place.
void TestE2eArchive::windowAndCommandLineKeepOneStation()
{
    QFETCH(QString, serial);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim({QStringLiteral("--records"), QStringLiteral("500"), QStringLiteral("--serial"), serial,
                    QStringLiteral("--user"), QStringLiteral("Servicio Agua"), QStringLiteral("--location"),
                    QStringLiteral("Cerro Alto")});
    QVERIFY(sim.started());
    const QString archivePath = dir.filePath(QStringLiteral("archive.sqlite"));
    {
        // The window lives in this block only, so it is gone before telelog-cli opens the same
        // device and the same archive.
        E2eTest t;
        t.ports.paths = {sim.devicePath()};
        inicio &w = t.window();
        w.setArchiveSettings({true, archivePath});
        QVERIFY(w.startUp());
        QTRY_VERIFY_WITH_TIMEOUT(!w.channel(2).isOpen(), 10000);
        QTimer asked;
        asked.setSingleShot(true);
        QSignalSpy askedSpy(&asked, &QTimer::timeout);
        t.messages.onShow = [&](const QString &text) {
            if (text == QStringLiteral("Desea Abrir Archivo"))
                asked.start(0);
        };
        t.dialogs.replies = {dir.filePath(QStringLiteral("ventana.CSV"))};
        t.button("Command13")->click();
        QVERIFY(askedSpy.wait(60000));
        QVERIFY(w.traceLines().contains(QStringLiteral("historico: 500 registros nuevos, 0 ya archivados")));
    }

    CliProcess cli;
    // linea.CSV is a relative name and so lands in the temporary folder.
    cli.setWorkingDirectory(dir.path());
    // Points the command line at the archive the window has just filled; no argument of the call
    // names it.
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), archivePath);
    QCOMPARE(cli.run({QStringLiteral("download"), QStringLiteral("--port"), sim.devicePath(),
                      QStringLiteral("--csv"), QStringLiteral("linea.CSV")}),
             0);
    // All 500 records are recognised as already archived, which needs both programs to use the
    // same serial as key and to store the same contents: a difference would show as new or in
    // conflict.
    QCOMPARE(cli.errLines().last(),
             QStringLiteral("telelog-cli: download: archivo histórico: 0 registros nuevos, "
                            "500 ya archivados, 0 en conflicto"));

    QString error;
    ArchiveResult<std::unique_ptr<Archive>> a =
        Archive::open(*parseArchiveUrl(archivePath, &error), Archive::Access::Read);
    QVERIFY2(a, qPrintable(a.error().text()));
    const auto stations = (*a)->stations();
    QVERIFY2(stations, qPrintable(stations.error().text()));
    QCOMPARE(stations->size(), std::size_t(1));
    // The digits as text, so neither program may have taken them from the float, which would give
    // 16777216 for 16777217.
    QCOMPARE(stations->front().serial, serial);
    QCOMPARE(stations->front().records, qint64(500));
    QCOMPARE(stations->front().user, QStringLiteral("Servicio Agua"));
    QCOMPARE(stations->front().location, QStringLiteral("Cerro Alto"));
}

// Unlike a main without an application, this one creates the application object that the window,
// the timers and the waiting for signals need.
QTEST_MAIN(TestE2eArchive)
#include "tst_e2e_archive.moc"
