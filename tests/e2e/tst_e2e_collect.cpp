// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/cliprocess.h"
#include "support/pgserver.h"
#include "support/ser2netprocess.h"
#include "support/simprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// One logger of the network: a simulator on a pseudo-terminal, reached there or through ser2net.
struct Station
{
    QString name;
    QString serial;
    int records = 0;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Ser2netProcess> server;
    bool good = true;
    // Beyond this drift the collector sets the logger's clock (the simulator's runs from 2016 on).
    std::optional<int> setClock;

    QString port() const { return server ? server->url() : sim->devicePath(); }
};

QStringList simArguments(const QString &serial, int records, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--records"),  QString::number(records),
                       QStringLiteral("--serial"),   serial,
                       QStringLiteral("--location"), QStringLiteral("Estacion ") + serial} +
           more;
}

QByteArray listOf(const std::vector<std::unique_ptr<Station>> &stations)
{
    QByteArray text = "; the test's network\n";
    for (const auto &s : stations) {
        text += "[" + s->name.toUtf8() + "]\nport = " + s->port().toUtf8() + "\n";
        if (s->setClock)
            text += "set_clock = " + QByteArray::number(*s->setClock) + "\n";
    }
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file under root, relative to it, sorted.
QStringList filesUnder(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

QHash<QString, QJsonObject> byKey(const QByteArray &json, const QString &key)
{
    QHash<QString, QJsonObject> rows;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        rows.insert(v.toObject().value(key).toString(), v.toObject());
    return rows;
}

} // namespace

// telelog-cli collect over a network of simulated loggers, some behind a serial device server, into a
// PostgreSQL archive: what each station brings, the faulty ones, a second run, a list with faults, a stop.
class TestE2eCollect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void twelveStationsOnceIntoPostgres();
    void aListWithFaultsIsRefusedWithItsLines();
    void aStopMidRunLeavesNoPartialFileAndTellsInterrupted();

private:
    QString freshPgUrl();

    std::unique_ptr<PgServer> m_pg;
    QString m_pgSkip;
    int m_databases = 0;
};

void TestE2eCollect::initTestCase()
{
    if (!PgServer::available(&m_pgSkip))
        return;
    m_pg = std::make_unique<PgServer>();
    QString error;
    QVERIFY2(m_pg->start(&error), qPrintable(error));
}

void TestE2eCollect::cleanupTestCase()
{
    m_pg.reset();
}

QString TestE2eCollect::freshPgUrl()
{
    const QString name = QStringLiteral("red_%1").arg(++m_databases);
    QString error;
    if (!m_pg->createDatabase(name, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return m_pg->url(name);
}

void TestE2eCollect::twelveStationsOnceIntoPostgres()
{
    if (!m_pg)
        QSKIP(qPrintable(m_pgSkip));
    if (Ser2netProcess::program().isEmpty())
        QSKIP("ser2net is not installed (Debian package ser2net): no serial device server to test against");
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 1; i <= 12; ++i) {
        auto s = std::make_unique<Station>();
        s->name = QStringLiteral("estacion-%1").arg(i, 2, 10, QLatin1Char('0'));
        s->serial = QStringLiteral("020801%1").arg(i, 2, 10, QLatin1Char('0'));
        s->records = 100 + 37 * i;
        QStringList fault;
        if (i == 1)
            s->setClock = 30;
        if (i == 5) {
            fault = {QStringLiteral("--silent")};
            s->good = false;
        } else if (i == 9) {
            // Past block 100, so that the stall comes half-way through the download.
            fault = {QStringLiteral("--silence-after-block"), QStringLiteral("100")};
            s->records = 3000;
            s->good = false;
        }
        s->sim = std::make_unique<SimProcess>(simArguments(s->serial, s->records, fault));
        QVERIFY(s->sim->started());
        if (i % 3 == 0) {
            const auto mode = i == 12 ? Ser2netProcess::Mode::Rfc2217 : Ser2netProcess::Mode::Raw;
            s->server = std::make_unique<Ser2netProcess>(s->sim->devicePath(), mode);
            QVERIFY2(s->server->started(), qPrintable(s->server->log()));
        }
        stations.push_back(std::move(s));
    }
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("estaciones.ini"));
    QVERIFY(writeFile(list, listOf(stations)));
    const QString root = dir.filePath(QStringLiteral("datos"));
    CliProcess cli;
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), freshPgUrl());
    const QStringList collect{QStringLiteral("collect"),
                              QStringLiteral("--stations"),
                              list,
                              QStringLiteral("--root"),
                              root,
                              QStringLiteral("--once"),
                              QStringLiteral("--jobs"),
                              QStringLiteral("4")};

    QCOMPARE(cli.run(collect, 120000), 8);
    const QStringList lines = cli.errLines();
    for (const auto &s : stations) {
        const QStringList mine = lines.filter(QStringLiteral("collect: ") + s->name + u':');
        // Tried once each: --once does not retry.
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine.first().contains(QStringLiteral(": hecho")), s->good);
    }
    // The clock is set only where the station asks for it, after its files and its merge.
    QCOMPARE(lines.filter(QStringLiteral("reloj puesto en hora")).size(), 1);
    QVERIFY(lines.filter(QStringLiteral("reloj puesto en hora"))
                .first()
                .contains(QStringLiteral("estacion-01: hecho (serie 02080101): %1 registros nuevos")
                              .arg(stations[0]->records)));
    QCOMPARE(stations[0]->sim->events().filter(QStringLiteral("write ok")).size(), 1);
    QVERIFY2(lines.filter("estacion-05: falló: ningún registrador respondió").size() == 1,
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(QRegularExpression("estacion-09: falló .*silencio tras el bloque 101")).size() == 1,
             qPrintable(lines.join('\n')));
    QCOMPARE(lines.last(), QStringLiteral("telelog-cli: collect: 2 de 12 estaciones fallaron"));

    // Every record of every good station once; nothing of the faulty two.
    QCOMPARE(cli.run({QStringLiteral("archive"), QStringLiteral("stats"), QStringLiteral("--json")}), 0);
    QHash<QString, QJsonObject> archived = byKey(cli.out(), QStringLiteral("serial"));
    QCOMPARE(archived.size(), 10);
    QStringList expectedFiles;
    const QString year = QString::number(QDate::currentDate().year());
    for (const auto &s : stations) {
        QCOMPARE(archived.contains(s->serial), s->good);
        if (!s->good)
            continue;
        QCOMPARE(archived.value(s->serial).value(QStringLiteral("records")).toInteger(), s->records);
        const QString stem = s->serial + u'/' + year + QStringLiteral("/Estacion ") + s->serial + u' ' +
                             QDate::currentDate().toString(QStringLiteral("d_M_yyyy"));
        expectedFiles << stem + QStringLiteral(".CSV") << stem + QStringLiteral(".rgt");
    }
    expectedFiles.sort();
    QCOMPARE(filesUnder(root), expectedFiles);

    QCOMPARE(cli.run(collect, 120000), 8);
    // Nothing new the second time; the files of the first run stay, the second's beside them.
    QCOMPARE(cli.run({QStringLiteral("collect"), QStringLiteral("--stations"), list,
                      QStringLiteral("--status"), QStringLiteral("--json")}),
             0);
    const QHash<QString, QJsonObject> status = byKey(cli.out(), QStringLiteral("station"));
    QCOMPARE(status.size(), 12);
    for (const auto &s : stations) {
        const QJsonObject row = status.value(s->name);
        QCOMPARE(row.value(QStringLiteral("outcome")).toString(),
                 s->good ? QStringLiteral("ok") : QStringLiteral("failed"));
        QCOMPARE(row.value(QStringLiteral("records_new")).toInt(), 0);
        if (s->good) {
            QCOMPARE(row.value(QStringLiteral("serial")).toString(), s->serial);
            // The memory the clock's setting erased holds nothing the second time, and the clock is right.
            QCOMPARE(row.value(QStringLiteral("records_duplicate")).toInt(), s->setClock ? 0 : s->records);
            QVERIFY(row.value(QStringLiteral("clock_drift_s")).isDouble());
            if (s->setClock)
                QVERIFY(std::abs(row.value(QStringLiteral("clock_drift_s")).toInt()) <= *s->setClock);
            QVERIFY(row.value(QStringLiteral("error")).isNull());
        } else {
            QVERIFY(!row.value(QStringLiteral("error")).toString().isEmpty());
        }
        QVERIFY(
            QDateTime::fromString(row.value(QStringLiteral("started")).toString(), Qt::ISODate).isValid());
    }
    QCOMPARE(cli.run({QStringLiteral("archive"), QStringLiteral("stats"), QStringLiteral("--json")}), 0);
    archived = byKey(cli.out(), QStringLiteral("serial"));
    for (const auto &s : stations) {
        if (s->good)
            QCOMPARE(archived.value(s->serial).value(QStringLiteral("records")).toInteger(), s->records);
    }
    QCOMPARE(filesUnder(root).size(), 2 * expectedFiles.size());
}

void TestE2eCollect::aListWithFaultsIsRefusedWithItsLines()
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("estaciones.ini"));
    QVERIFY(writeFile(list, "[norte]\nport = /dev/ttyUSB0\nschedule = 25:00\n[sur]\nbaud = 9600\n"));
    CliProcess cli;
    const QString root = dir.filePath(QStringLiteral("datos"));
    QCOMPARE(cli.run({QStringLiteral("collect"), QStringLiteral("--stations"), list, QStringLiteral("--root"),
                      root, QStringLiteral("--once")}),
             2);
    const QStringList lines = cli.errLines();
    QVERIFY2(lines.filter(list + QStringLiteral(": línea 3: ")).size() == 1, qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(list + QStringLiteral(": línea 5: ")).size() == 1, qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(list + QStringLiteral(": línea 4: ")).size() == 1, qPrintable(lines.join('\n')));
    // Refused before anything ran.
    QVERIFY(!QFileInfo::exists(root));
}

void TestE2eCollect::aStopMidRunLeavesNoPartialFileAndTellsInterrupted()
{
    if (!m_pg)
        QSKIP(qPrintable(m_pgSkip));
    // One quick station, two at the line's own pace that a stop finds half-way.
    SimProcess quick(simArguments(QStringLiteral("02080201"), 200));
    SimProcess slow1(simArguments(QStringLiteral("02080202"), 200, {QStringLiteral("--pace")}));
    SimProcess slow2(simArguments(QStringLiteral("02080203"), 200, {QStringLiteral("--pace")}));
    QVERIFY(quick.started() && slow1.started() && slow2.started());
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("estaciones.ini"));
    QVERIFY(writeFile(list, "[rapida]\nport = " + quick.devicePath().toUtf8() +
                                "\n[lenta-1]\nport = " + slow1.devicePath().toUtf8() +
                                "\n[lenta-2]\nport = " + slow2.devicePath().toUtf8() + "\n"));
    const QString root = dir.filePath(QStringLiteral("datos"));
    CliProcess cli;
    cli.setEnv(QStringLiteral("TELELOG_ARCHIVE"), freshPgUrl());
    QVERIFY(cli.start({QStringLiteral("collect"), QStringLiteral("--stations"), list,
                       QStringLiteral("--root"), root, QStringLiteral("--once")}));
    QVERIFY2(cli.waitForErr("rapida: hecho", 60000), cli.err().constData());
    QVERIFY(slow1.events().isEmpty() || !slow1.events().contains(QStringLiteral("download ok")));
    cli.signal(SIGTERM);
    QVERIFY(cli.finish(15000));
    QCOMPARE(cli.exitStatus(), 143);
    const QStringList lines = cli.errLines();
    QVERIFY2(lines.filter("lenta-1: interrumpido").size() == 1, qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter("lenta-2: interrumpido").size() == 1, qPrintable(lines.join('\n')));

    // Only the quick station's two files, whole; nothing of the others, not even a file half-written.
    const QStringList files = filesUnder(root);
    QCOMPARE(files.size(), 2);
    for (const QString &f : files)
        QVERIFY2(f.startsWith(QStringLiteral("02080201/")), qPrintable(f));
    QCOMPARE(QFileInfo(QDir(root).filePath(files.filter(".rgt").value(0))).size(), qint64(262144));

    QCOMPARE(cli.run({QStringLiteral("archive"), QStringLiteral("stats"), QStringLiteral("--json")}), 0);
    const QHash<QString, QJsonObject> archived = byKey(cli.out(), QStringLiteral("serial"));
    QCOMPARE(archived.size(), 1);
    QCOMPARE(archived.value(QStringLiteral("02080201")).value(QStringLiteral("records")).toInteger(), 200);

    QCOMPARE(cli.run({QStringLiteral("collect"), QStringLiteral("--stations"), list,
                      QStringLiteral("--status"), QStringLiteral("--json")}),
             0);
    const QHash<QString, QJsonObject> status = byKey(cli.out(), QStringLiteral("station"));
    QCOMPARE(status.value("rapida").value("outcome").toString(), QStringLiteral("ok"));
    QCOMPARE(status.value("lenta-1").value("outcome").toString(), QStringLiteral("interrupted"));
    QCOMPARE(status.value("lenta-2").value("outcome").toString(), QStringLiteral("interrupted"));
    // The text form tells the same, in 80 columns.
    QCOMPARE(
        cli.run({QStringLiteral("collect"), QStringLiteral("--stations"), list, QStringLiteral("--status")}),
        0);
    const QStringList text = QString::fromUtf8(cli.out()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(text.filter(QRegularExpression("^lenta-1 +02080202 +interrumpido")).size() == 1);
    for (const QString &line : text)
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

QTEST_GUILESS_MAIN(TestE2eCollect)
#include "tst_e2e_collect.moc"
