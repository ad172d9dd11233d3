// SPDX-License-Identifier: GPL-3.0-or-later
// The command line itself: the overview, the version, each command's help, and every kind of bad usage ending
// with status 2, one line saying what is wrong and the usage.

#include "clitest.h"
#include "platform/qttranslation.h"

#include <QRegularExpression>
#include <QTest>

class TestCliUsage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void overview_data();
    void overview();
    void version();
    void commandHelp_data();
    void commandHelp();
    void badUsage_data();
    void badUsage();
};

// The parser's own errors are Spanish only with Qt's translation, which telelog-cli installs at start.
void TestCliUsage::initTestCase()
{
    QVERIFY2(installQtSpanish(*QCoreApplication::instance()), "the host has no Spanish translation of Qt");
}

void TestCliUsage::overview_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << QStringLiteral("--help");
    QTest::newRow("-h") << QStringLiteral("-h");
}

void TestCliUsage::overview()
{
    QFETCH(QString, option);
    CliTest t;
    QCOMPARE(t.run({option}), 0);
    // The text itself, every command's summary and the line breaks of an 80-column terminal included.
    const QString expected =
        QStringLiteral("Uso: telelog-cli ORDEN [opciones]\n"
                       "El registrador de datos de la estación meteorológica desde una terminal:\n"
                       "descargas, configuración y lecturas en vivo por la línea serie, y archivos base\n"
                       "convertidos en CSV sin registrador.\n"
                       "\n"
                       "Órdenes:\n"
                       "  ports     Lista los dispositivos serie del sistema con sus nombres estables\n"
                       "  probe     Busca el puerto en el que responde el registrador\n"
                       "  config    Muestra la configuración del registrador y el desfase de su reloj\n"
                       "  download  Descarga toda la memoria en el CSV y la imagen en bruto\n"
                       "  export    Convierte un archivo base (.rgt) en el CSV y la tabla de la ventana\n"
                       "  plot      Dibuja los gráficos de un archivo base (.rgt) o del archivo\n"
                       "            histórico en una imagen PNG\n"
                       "  live      Muestra las lecturas en vivo, hasta --count tramas o Ctrl+C\n"
                       "  archive   El archivo histórico: registros por estación, o un periodo en CSV\n"
                       "  serve     El archivo histórico en un navegador: páginas y API JSON\n"
                       "\n"
                       "Opciones:\n"
                       "  -h, --help     Muestra esta ayuda.\n"
                       "  -v, --version  Muestra la versión.\n"
                       "\n"
                       "Ejecute 'telelog-cli ORDEN --help' para ver las opciones de una orden.\n"
                       "Estado de salida: 0 hecho, 2 uso incorrecto, 3 ningún registrador respondió, 4\n"
                       "el intercambio falló después de que el registrador respondiera, 5 no se pudo\n"
                       "leer o escribir un archivo, 6 falló el archivo histórico, 7 falló el módulo de\n"
                       "dibujo, 8 el servicio web no pudo escuchar en su dirección, 130 y 143 detenido\n"
                       "por SIGINT y SIGTERM.\n");
    QCOMPARE(t.outText(), expected);
    for (const QString &line : t.outText().split(u'\n'))
        QVERIFY2(line.size() < 80, qPrintable(line));
    QVERIFY(t.err.isEmpty());
}

void TestCliUsage::version()
{
    CliTest t;
    QCOMPARE(t.run({QStringLiteral("--version")}), 0);
    QCOMPARE(t.outText(), QStringLiteral("telelog-cli " TELELOG_VERSION "\n"));
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+")).match(QStringLiteral(TELELOG_VERSION)).hasMatch());
    QVERIFY(t.err.isEmpty());
}

void TestCliUsage::commandHelp_data()
{
    QTest::addColumn<QString>("command");
    for (const CommandSpec &spec : commandTable())
        QTest::newRow(qPrintable(spec.name)) << spec.name;
}

void TestCliUsage::commandHelp()
{
    QFETCH(QString, command);
    CliTest t;
    QCOMPARE(t.run({command, QStringLiteral("--help")}), 0);
    const QString text = t.outText();
    QVERIFY2(text.startsWith(QStringLiteral("Uso: telelog-cli %1").arg(command)), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Opciones:\n")));
    QVERIFY(!text.contains(QStringLiteral("Options:")));
    QVERIFY(text.contains(QStringLiteral("--help")));
    // Options that only tests use stay out of the help.
    QVERIFY(!text.contains(QStringLiteral("export-time")));
    QVERIFY(t.err.isEmpty());
    // Help runs nothing.
    QVERIFY(t.files.files.isEmpty());
}

void TestCliUsage::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("usage");

    const QString top = QStringLiteral("Uso: telelog-cli ORDEN [opciones]");
    const QString exportUsage = QStringLiteral(
        "Uso: telelog-cli export ARCHIVO.rgt [--csv ARCHIVO] [--table ARCHIVO] [--serial NÚMERO]");
    const QString portsUsage = QStringLiteral("Uso: telelog-cli ports [--json]");
    QTest::newRow("no command") << QStringList{} << QStringLiteral("telelog-cli: falta la orden") << top;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("fetch")}
                                     << QStringLiteral("telelog-cli: orden desconocida «fetch»") << top;
    QTest::newRow("option before the command")
        << QStringList{QStringLiteral("--quiet"), QStringLiteral("ports")}
        << QStringLiteral("telelog-cli: Opción desconocida «quiet».") << top;
    QTest::newRow("unknown option of a command")
        << QStringList{QStringLiteral("ports"), QStringLiteral("--csv"), QStringLiteral("x")}
        << QStringLiteral("telelog-cli: ports: Opción desconocida «csv».") << portsUsage;
    QTest::newRow("surplus argument")
        << QStringList{QStringLiteral("ports"), QStringLiteral("/dev/ttyS0")}
        << QStringLiteral("telelog-cli: ports: argumento inesperado «/dev/ttyS0»") << portsUsage;
    QTest::newRow("missing base file")
        << QStringList{QStringLiteral("export")}
        << QStringLiteral("telelog-cli: export: falta el argumento ARCHIVO.rgt") << exportUsage;
    QTest::newRow("two base files") << QStringList{QStringLiteral("export"), QStringLiteral("a.rgt"),
                                                   QStringLiteral("b.rgt")}
                                    << QStringLiteral("telelog-cli: export: argumento inesperado «b.rgt»")
                                    << exportUsage;
    QTest::newRow("option without its value")
        << QStringList{QStringLiteral("export"), QStringLiteral("a.rgt"), QStringLiteral("--csv")}
        << QStringLiteral("telelog-cli: export: Falta valor tras «--csv».") << exportUsage;
    QTest::newRow("empty file name")
        << QStringList{QStringLiteral("export"), QStringLiteral("a.rgt"), QStringLiteral("--table=")}
        << QStringLiteral("telelog-cli: export: --csv y --table requieren un nombre de archivo")
        << exportUsage;
    for (const char *serial : {"2080057", "020800570", "0208005A", "-2080057", ""}) {
        QTest::addRow("serial number '%s'", serial)
            << QStringList{QStringLiteral("export"), QStringLiteral("a.rgt"), QStringLiteral("--serial"),
                           QString::fromLatin1(serial)}
            << QStringLiteral(
                   "telelog-cli: export: --serial requiere los ocho dígitos del número de serie, como en "
                   "02080057, no «%1»")
                   .arg(QString::fromLatin1(serial))
            << exportUsage;
    }
    QTest::newRow("export time not ISO")
        << QStringList{QStringLiteral("export"), QStringLiteral("a.rgt"), QStringLiteral("--export-time"),
                       QStringLiteral("7/9/2016 12:00")}
        << QStringLiteral("telelog-cli: export: --export-time requiere yyyy-MM-ddTHH:mm:ss") << exportUsage;
    QTest::newRow("CSV over the base file")
        << QStringList{QStringLiteral("export"), QStringLiteral("datos/a.rgt"), QStringLiteral("--csv"),
                       QStringLiteral("datos/../datos/a.rgt")}
        << QStringLiteral(
               "telelog-cli: export: datos/../datos/a.rgt reemplazaría el archivo base del que se obtiene")
        << exportUsage;
    QTest::newRow("table over the base file")
        << QStringList{QStringLiteral("export"), QStringLiteral("a.rgt"), QStringLiteral("--table"),
                       QStringLiteral("./a.rgt")}
        << QStringLiteral("telelog-cli: export: ./a.rgt reemplazaría el archivo base del que se obtiene")
        << exportUsage;
    QTest::newRow("CSV and table on one name")
        << QStringList{QStringLiteral("export"), QStringLiteral("a.rgt"),   QStringLiteral("--csv"),
                       QStringLiteral("t"),      QStringLiteral("--table"), QStringLiteral("./t")}
        << QStringLiteral("telelog-cli: export: el CSV y la tabla no pueden ser ambos t") << exportUsage;
    const QString downloadUsage =
        QStringLiteral("Uso: telelog-cli download [--port RUTA] [--csv ARCHIVO] "
                       "[--rgt ARCHIVO] [--quiet] [--no-archive] [--then-set-clock]");
    const QString liveUsage =
        QStringLiteral("Uso: telelog-cli live [--port RUTA] [--count N] [--every SEGUNDOS] [--json]");
    // The image beside a CSV never takes the CSV's own name; two spellings of one path are refused.
    QTest::newRow("download: one path spelt two ways")
        << QStringList{QStringLiteral("download"), QStringLiteral("--csv"),
                       QStringLiteral("/tmp/../tmp/a.rgt"), QStringLiteral("--rgt"),
                       QStringLiteral("/tmp/a.rgt")}
        << QStringLiteral("telelog-cli: download: el CSV y la imagen de memoria no pueden ser ambos "
                          "/tmp/../tmp/a.rgt")
        << downloadUsage;
    QTest::newRow("download: the same name given twice")
        << QStringList{QStringLiteral("download"), QStringLiteral("--csv"), QStringLiteral("x"),
                       QStringLiteral("--rgt"), QStringLiteral("./x")}
        << QStringLiteral("telelog-cli: download: el CSV y la imagen de memoria no pueden ser ambos x")
        << downloadUsage;
    QTest::newRow("download: empty file name")
        << QStringList{QStringLiteral("download"), QStringLiteral("--rgt=")}
        << QStringLiteral("telelog-cli: download: --csv y --rgt requieren un nombre de archivo")
        << downloadUsage;
    // The CSV would replace a memory image X.rgt with text, and the image would go to X.rgt.rgt.
    for (const char *name : {"datos.rgt", "/datos/equipo.RGT"}) {
        QTest::addRow("download: CSV named %s", name)
            << QStringList{QStringLiteral("download"), QStringLiteral("--csv"), QString::fromLatin1(name)}
            << QStringLiteral(
                   "telelog-cli: download: %1 es el nombre de una imagen de memoria (.rgt), no de un CSV")
                   .arg(QString::fromLatin1(name))
            << downloadUsage;
    }
    // An unset variable in a script (--port "$PUERTO") must not send the command probing every port.
    const QList<std::pair<const char *, QString>> portCommands = {
        {"probe", QStringLiteral("Uso: telelog-cli probe [--port RUTA]")},
        {"config", QStringLiteral("Uso: telelog-cli config [--port RUTA] [--json]")},
        {"download", downloadUsage},
        {"live", liveUsage}};
    for (const auto &[command, usage] : portCommands) {
        QTest::addRow("%s: --port without a path", command)
            << QStringList{QString::fromLatin1(command), QStringLiteral("--port"), QString()}
            << QStringLiteral(
                   "telelog-cli: %1: --port requiere la ruta del dispositivo serie, como /dev/ttyUSB0; "
                   "sin --port se sondean los puertos")
                   .arg(QString::fromLatin1(command))
            << usage;
    }
    for (const char *every : {"-1", "uno", "86401", "nan", "inf"}) {
        QTest::addRow("live: every '%s'", every)
            << QStringList{QStringLiteral("live"), QStringLiteral("--every"), QString::fromLatin1(every)}
            << QStringLiteral(
                   "telelog-cli: live: --every requiere los segundos entre dos tramas mostradas, de 0 a "
                   "86400, no «%1»")
                   .arg(QString::fromLatin1(every))
            << liveUsage;
    }
    QTest::newRow("download: a positional argument")
        << QStringList{QStringLiteral("download"), QStringLiteral("/dev/ttyUSB0")}
        << QStringLiteral("telelog-cli: download: argumento inesperado «/dev/ttyUSB0»") << downloadUsage;
    QTest::newRow("download: --port without its path")
        << QStringList{QStringLiteral("download"), QStringLiteral("--port")}
        << QStringLiteral("telelog-cli: download: Falta valor tras «--port».") << downloadUsage;
    for (const char *count : {"0", "-3", "tres", ""}) {
        QTest::addRow("live: count '%s'", count)
            << QStringList{QStringLiteral("live"), QStringLiteral("--count"), QString::fromLatin1(count)}
            << QStringLiteral("telelog-cli: live: --count requiere un número de tramas desde 1, no «%1»")
                   .arg(QString::fromLatin1(count))
            << liveUsage;
    }
    QTest::newRow("config: unknown option")
        << QStringList{QStringLiteral("config"), QStringLiteral("--set-clock")}
        << QStringLiteral("telelog-cli: config: Opción desconocida «set-clock».")
        << QStringLiteral("Uso: telelog-cli config [--port RUTA] [--json]");
    QTest::newRow("default CSV name is the base file's")
        << QStringList{QStringLiteral("export"), QStringLiteral("a.CSV")}
        << QStringLiteral("telelog-cli: export: a.CSV reemplazaría el archivo base del que se obtiene")
        << exportUsage;
}

void TestCliUsage::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QString, usage);
    CliTest t;
    t.files.files.insert(QStringLiteral("a.rgt"), QByteArray(64, '\x12'));
    QCOMPARE(t.run(arguments), 2);
    QCOMPARE(t.errLines(), (QStringList{message, usage}));
    QVERIFY(t.out.isEmpty());
    // Bad usage writes nothing.
    QCOMPARE(t.files.files.keys(), QStringList{QStringLiteral("a.rgt")});
}

QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_cli_usage.moc"
