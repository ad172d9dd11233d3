// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archivesettings.h"
#include "collector.h"
#include "printable.h"
#include "stationlist.h"
#include "stationrunner.h"
#include "subcommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <memory>

namespace {

// Builds the collect command, which reads a station list and then either shows the last archived
// run of each listed station or downloads the stations through a Collector. runCollect() checks
// the options, readList() turns the file into a StationList, and status() or collect() takes over
// from there. status() opens the archive for reading, while collect() ties the collector to its
// runner, the stop requests and the journal, then turns the way it ended into an exit status. The
// station name is the key that joins list, archive and collector.
const QString kStations = QStringLiteral("stations");
// Each option name is used both where the option is declared and where it is looked up;
// QCommandLineParser reports an undeclared name as not set, so the two must not drift apart.
const QString kRoot = QStringLiteral("root");
const QString kOnce = QStringLiteral("once");
const QString kJobs = QStringLiteral("jobs");
const QString kStatus = QStringLiteral("status");
const QString kJson = QStringLiteral("json");

// A station list is a short text an operator writes; a file far larger is no list.
constexpr qint64 kListBytes = 1 << 20;
// runCollect() enforces this upper limit; the Collector itself only raises a count below 1.
constexpr int kMostJobs = 64;
// The help text of --jobs states this number by hand, so a change here needs one there.
constexpr int kDefaultJobs = 4;

// The key goes into the JSON output as it is and also selects the text in outcomeText(), so
// changing one of these words changes both.
QString outcomeKey(CollectionRun::Outcome outcome)
{
    // No default branch, so a compiler that checks enum switches can point out an outcome added
    // later.
    switch (outcome) {
    case CollectionRun::Outcome::Ok:
        return QStringLiteral("ok");
    case CollectionRun::Outcome::Failed:
        return QStringLiteral("failed");
    case CollectionRun::Outcome::Interrupted:
        return QStringLiteral("interrupted");
    }
    return QString();
}

// Every key not listed here, "never" and the empty string included, reads as never collected. A
// new outcome therefore needs a line here as well as in outcomeKey().
QString outcomeText(const QString &key)
{
    if (key == QLatin1String("ok"))
        return QStringLiteral("hecho");
    if (key == QLatin1String("failed"))
        return QStringLiteral("falló");
    if (key == QLatin1String("interrupted"))
        return QStringLiteral("interrumpido");
    return QStringLiteral("nunca");
}

QString driftText(qint64 seconds)
{
    // Negative numbers bring their own sign and zero gets none: 120 gives "+120 s", -5 gives "-5
    // s" and 0 gives "0 s".
    return (seconds > 0 ? QStringLiteral("+") : QString()) + QString::number(seconds) + QStringLiteral(" s");
}

// The line of one run for the journal.
QString runLine(const CollectionRun &run, const QStringList &notes)
{
    QString line = run.station + QStringLiteral(": ") + outcomeText(outcomeKey(run.outcome));
    if (!run.serial.isEmpty())
        line += QStringLiteral(" (serie %1)").arg(run.serial);
    // The counts appear only for a run that succeeded; a failed or interrupted one shows its error
    // text in their place.
    if (run.outcome == CollectionRun::Outcome::Ok)
        line += QStringLiteral(": %1 registros nuevos, %2 ya archivados, %3 en conflicto")
                    .arg(run.recordsNew)
                    .arg(run.recordsDuplicate)
                    .arg(run.recordsConflicting);
    else
        line += QStringLiteral(": ") + run.error;
    // This tests whether a drift was measured, not its value, so a measured drift of 0 is still
    // reported.
    if (run.clockDriftS)
        line += QStringLiteral("; deriva del reloj %1").arg(driftText(*run.clockDriftS));
    for (const QString &note : notes)
        line += QStringLiteral("; ") + note;
    return line;
}

// Returns no list after reporting the reason, and sets *status on each of those paths; on success
// *status is left as it was.
std::optional<StationList> readList(Invocation &run, ExitStatus *status)
{
    const QString path = run.args.value(kStations);
    // The option can be given with an empty value, which the isSet() check in runCollect() lets
    // through.
    if (path.isEmpty()) {
        *status = run.usageError(QStringLiteral("--stations requiere la lista de estaciones"));
        return std::nullopt;
    }
    QString error;
    // One byte more than the limit is requested, so a file that is too large shows itself without
    // being read whole: 1048577 bytes back means over 1 MiB, 1048576 still passes.
    const std::optional<QByteArray> text = run.env.files->readPrefix(path, kListBytes + 1, &error);
    if (!text) {
        *status = run.fail(ExitStatus::BadUsage, error);
        return std::nullopt;
    }
    if (text->size() > kListBytes) {
        *status = run.fail(ExitStatus::BadUsage,
                           QStringLiteral("%1 no es una lista de estaciones: pasa de 1 MiB").arg(path));
        return std::nullopt;
    }
    // The parser receives the file comparison as a callback, the same one collect() gives the
    // Collector to recognise one port under two names.
    Files &files = *run.env.files;
    StationList list = parseStationList(
        *text, [&files](const QString &a, const QString &b) { return files.sameFile(a, b); });
    // A list without stations and without errors becomes an error itself, so that an empty file
    // ends as bad usage rather than as a successful run of nothing.
    if (list.errors.isEmpty() && list.stations.isEmpty())
        list.errors.append(QStringLiteral("la lista no tiene ninguna estación ([nombre] y port = ...)"));
    // All errors are reported, one line each, before the command gives up, so the operator can
    // correct the list in one pass. The status is set once after the loop.
    if (!list.errors.isEmpty()) {
        for (const QString &e : std::as_const(list.errors))
            run.fail(ExitStatus::BadUsage, path + QStringLiteral(": ") + e);
        *status = ExitStatus::BadUsage;
        return std::nullopt;
    }
    return list;
}

// Shows the listed stations in list order. Runs of stations no longer on the list stay out, and a
// listed station without a run gets a "never" row.
ExitStatus status(Invocation &run, const StationList &list)
{
    QString why;
    const std::optional<ArchiveTarget> target = parseArchiveUrl(run.env.archive.url, &why);
    if (!target)
        return run.fail(ExitStatus::ArchiveFailed, why);
    // Keyed by station name; an insert replaces an earlier entry of the same name. It stays empty
    // when the archive does not exist yet.
    QHash<QString, CollectionRun> last;
    auto archive = Archive::open(*target, Archive::Access::Read);
    // No archive yet: no station was ever collected.
    if (!archive && archive.error().kind != ArchiveError::Kind::Missing)
        return run.fail(ExitStatus::ArchiveFailed, archive.error().text());
    if (archive) {
        auto runs = (*archive)->lastCollections();
        if (!runs)
            return run.fail(ExitStatus::ArchiveFailed, runs.error().text());
        for (const CollectionRun &r : *runs)
            last.insert(r.station, r);
    }

    if (run.args.isSet(kJson)) {
        QJsonArray rows;
        for (const StationEntry &station : list.stations) {
            QJsonObject row;
            row.insert(QStringLiteral("station"), station.name);
            row.insert(QStringLiteral("port"), station.port);
            const auto it = last.constFind(station.name);
            if (it == last.constEnd()) {
                // This row has the same keys as that of a collected station, with null for the
                // unknown values and 0 for the counts, so a reader of the JSON need not test
                // whether a key is there.
                row.insert(QStringLiteral("outcome"), QStringLiteral("never"));
                for (const char *key : {"serial", "started", "ended", "clock_drift_s", "error"})
                    row.insert(QLatin1String(key), QJsonValue::Null);
                for (const char *key : {"records_new", "records_duplicate", "records_conflicting"})
                    row.insert(QLatin1String(key), 0);
            } else {
                const CollectionRun &r = *it;
                row.insert(QStringLiteral("outcome"), outcomeKey(r.outcome));
                // A default QJsonValue is null, so an empty serial or error comes out as null and
                // not as an empty string.
                row.insert(QStringLiteral("serial"),
                           r.serial.isEmpty() ? QJsonValue() : QJsonValue(r.serial));
                row.insert(QStringLiteral("started"), r.started.toString(Qt::ISODate));
                row.insert(QStringLiteral("ended"), r.ended.toString(Qt::ISODate));
                row.insert(QStringLiteral("records_new"), r.recordsNew);
                row.insert(QStringLiteral("records_duplicate"), r.recordsDuplicate);
                row.insert(QStringLiteral("records_conflicting"), r.recordsConflicting);
                // Null means that no drift was measured; a measured drift of 0 stays the number 0.
                row.insert(QStringLiteral("clock_drift_s"),
                           r.clockDriftS ? QJsonValue(double(*r.clockDriftS)) : QJsonValue());
                row.insert(QStringLiteral("error"), r.error.isEmpty() ? QJsonValue() : QJsonValue(r.error));
            }
            rows.append(row);
        }
        // The texts skip printable() here because JSON escapes quotes and control characters
        // itself.
        run.print(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
        return ExitStatus::Done;
    }

    // One line per station in 80 columns (a long name cut short), its failure on the lines below it.
    qsizetype width = 8;
    // The name column fits the longest name between 8, the length of its heading, and 16. At 16
    // the columns before the drift take 67 characters, which leaves 13 for the drift.
    for (const StationEntry &station : list.stations)
        width = std::max(width, std::min<qsizetype>(station.name.size(), 16));
    // The headings are padded by hand to the widths the rows use below: 8, 12, 16 and 6. Change
    // them together.
    QString text = QStringLiteral("%1  %2  %3  %4  %5\n")
                       .arg(QStringLiteral("ESTACIÓN").leftJustified(width), QStringLiteral("SERIE   "),
                            QStringLiteral("RESULTADO   "), QStringLiteral("INICIO          "),
                            QStringLiteral("NUEVOS DERIVA"));
    for (const StationEntry &station : list.stations) {
        // The cut leaves room for the mark: at width 16 a name of 20 characters keeps its first 15
        // and gets '~'. The lookup below still uses the full name.
        const QString name = station.name.size() > width ? station.name.left(width - 1) + u'~' : station.name;
        const auto it = last.constFind(station.name);
        if (it == last.constEnd()) {
            text += QStringLiteral("%1  %2  %3\n")
                        .arg(printable(name).leftJustified(width), QStringLiteral("-       "),
                             outcomeText(QStringLiteral("never")));
            continue;
        }
        const CollectionRun &r = *it;
        // All values go into one arg() call, which replaces the markers in a single pass. With
        // chained calls, a "%2" inside a station name would be taken for a marker.
        text += QStringLiteral("%1  %2  %3  %4  %5 %6\n")
                    .arg(printable(name).leftJustified(width),
                         (r.serial.isEmpty() ? QStringLiteral("-") : printable(r.serial)).leftJustified(8),
                         outcomeText(outcomeKey(r.outcome)).leftJustified(12),
                         r.started.toString(QStringLiteral("yyyy-MM-dd HH:mm")).leftJustified(16),
                         QString::number(r.recordsNew).rightJustified(6),
                         r.clockDriftS ? driftText(*r.clockDriftS) : QStringLiteral("-"));
        if (!r.error.isEmpty()) {
            // The indent is three blanks and each word adds one before itself, so the text starts
            // after four.
            QString line = QStringLiteral("   ");
            for (const QString &word : printable(r.error).split(u' ', Qt::SkipEmptyParts)) {
                // A size above 3 means the line already holds a word, so a word too long for any
                // line still gets one of its own. With 70 characters so far, a word of 8 fits
                // exactly (79) and one of 9 moves down.
                if (line.size() > 3 && line.size() + 1 + word.size() > 79) {
                    text += line + u'\n';
                    line = QStringLiteral("   ");
                }
                line += u' ' + word;
            }
            text += line + u'\n';
        }
    }
    run.print(text);
    return ExitStatus::Done;
}

// Runs the collector to its end. The checks before exec() return early, so a bad archive address
// is refused before any station's run starts.
ExitStatus collect(Invocation &run, const StationList &list, const Collector::Options &options,
                   const QString &root)
{
    QString why;
    if (!parseArchiveUrl(run.env.archive.url, &why))
        return run.fail(ExitStatus::ArchiveFailed, why);

    // Left to the process's end when a stop could not end one of its runs.
    auto runner = std::make_unique<SessionStationRunner>(run.env, root);
    Files &files = *run.env.files;
    Collector collector(list.stations, *runner, *run.env.clock, options,
                        [&files](const QString &a, const QString &b) { return files.sameFile(a, b); });
    // The once mode skips this, as the collector then asks only whether a station has run and
    // never looks at the schedule.
    if (!options.once) {
        // A service that starts again takes up each station's schedule from the runs the archive keeps.
        const std::optional<ArchiveTarget> target = parseArchiveUrl(run.env.archive.url, &why);
        auto archive = Archive::open(*target, Archive::Access::Create);
        if (!archive)
            return run.fail(ExitStatus::ArchiveFailed, archive.error().text());
        auto last = (*archive)->lastCollections();
        if (!last)
            return run.fail(ExitStatus::ArchiveFailed, last.error().text());
        // Must come before exec(): without its history each station counts as never run and would
        // be due at once after every restart.
        collector.resume(*last);
    }
    // Each finished run becomes one line on the error output, which leaves the standard output
    // empty.
    collector.setOnFinished(
        [&run](const CollectionRun &r, const QStringList &notes) { run.warn(runLine(r, notes)); });
    QMetaObject::Connection stopped;
    // The stop source is optional. Without one the connection stays invalid, and disconnecting it
    // below does nothing.
    if (run.env.stop)
        stopped = QObject::connect(run.env.stop, &StopRequests::requested, runner.get(),
                                   [&collector](int number) { collector.stop(number); });
    collector.exec();
    // The runner may outlive this function, and the handler refers to the local collector, so it
    // has to be cut before the collector goes.
    QObject::disconnect(stopped);
    // Destroying the runner is skipped when runs are still under way after the stop's grace or
    // when it reports itself abandoned; the flag passes that on to the caller's environment.
    if (collector.leftRunsBehind() || runner->abandoned()) {
        run.env.abandonedThread = true;
        (void)runner.release();
    }

    // A stop takes precedence over failed stations. SIGTERM gives Done for a service but
    // StoppedByTerminate with --once, while SIGINT gives StoppedByInterrupt in both modes.
    if (collector.stopped()) {
        const bool terminate = collector.stopSignal() == SIGTERM;
        run.warn(QStringLiteral("detenido por %1")
                     .arg(terminate ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT")));
        // systemd stops a service with SIGTERM and takes any other status for a failure.
        if (!options.once && terminate)
            return ExitStatus::Done;
        return terminate ? ExitStatus::StoppedByTerminate : ExitStatus::StoppedByInterrupt;
    }
    // Only the once mode gets here, since a service leaves exec() through a stop alone.
    if (collector.failedStations() > 0) {
        run.warn(QStringLiteral("%1 de %2 estaciones fallaron")
                     .arg(collector.failedStations())
                     .arg(list.stations.size()));
        return ExitStatus::StationsFailed;
    }
    return ExitStatus::Done;
}

// Refuses option combinations that have no meaning before it touches the list file, so a usage
// error never depends on what the list holds.
ExitStatus runCollect(Invocation &run)
{
    if (!run.args.isSet(kStations))
        return run.usageError(QStringLiteral("falta --stations ARCHIVO"));
    const bool showStatus = run.args.isSet(kStatus);
    if (showStatus && (run.args.isSet(kOnce) || run.args.isSet(kJobs) || run.args.isSet(kRoot)))
        return run.usageError(QStringLiteral("--status no admite --once, --jobs ni --root"));
    if (!showStatus && run.args.isSet(kJson))
        return run.usageError(QStringLiteral("--json solo acompaña a --status"));
    Collector::Options options;
    options.once = run.args.isSet(kOnce);
    options.jobs = kDefaultJobs;
    if (run.args.isSet(kJobs)) {
        bool ok = false;
        // toInt() gives 0 and clears ok for text that is no number. "1" and "64" pass; "0", "65"
        // and "x" are refused with the text as typed.
        options.jobs = run.args.value(kJobs).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > kMostJobs)
            return run.usageError(QStringLiteral("--jobs requiere un número de 1 a %1, no «%2»")
                                      .arg(QString::number(kMostJobs), run.args.value(kJobs)));
    }
    const QString root = run.args.isSet(kRoot) ? run.args.value(kRoot) : defaultStationsRoot();
    if (root.isEmpty())
        return run.usageError(QStringLiteral("--root requiere una carpeta"));

    // A starting value only; readList() replaces it whenever it returns no list.
    ExitStatus refused = ExitStatus::BadUsage;
    const std::optional<StationList> list = readList(run, &refused);
    if (!list)
        return refused;
    return showStatus ? status(run, *list) : collect(run, *list, options, root);
}

} // namespace

CommandSpec collectCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("collect");
    spec.summary = QStringLiteral("Descarga sin atención todas las estaciones de una lista");
    spec.synopsis =
        QStringLiteral("--stations ARCHIVO [--root CARPETA] [--once] [--jobs N] | --stations ARCHIVO "
                       "--status [--json]");
    // This text repeats facts kept in code, such as the two-hour limit of the back-off and the
    // exit statuses, so a change to those has to be carried over by hand.
    spec.details = QStringLiteral(
        "La lista es un archivo INI con una sección por estación, [nombre], y las claves port (obligatoria: "
        "un dispositivo serie, tcp://SERVIDOR:PUERTO o rfc2217://SERVIDOR:PUERTO), schedule (la hora del "
        "día, "
        "HH:MM) y set_clock (los segundos de deriva a partir de los que se pone en hora el reloj). Cada "
        "estación se descarga como con 'telelog-cli download': la imagen y el CSV en CARPETA/SERIE/AAAA con "
        "nombres que nunca reemplazan una descarga anterior, los registros en el archivo histórico y, solo "
        "después, el reloj en hora cuando la deriva pasa de set_clock. Cada ejecución queda en el archivo "
        "histórico y en una línea de la salida de error estándar. Sin --once se ejecuta como servicio: cada "
        "estación a su hora (sin schedule, una propia, repartida entre las del mismo servidor), una estación "
        "que falla se reintenta tras una espera que crece hasta dos horas, hasta N a la vez y nunca dos en "
        "un puerto; SIGTERM lo detiene con el estado 0. Estado de salida: 0 todas recogidas, 2 lista o uso "
        "incorrecto, 6 falló el archivo histórico, 8 al menos una estación falló (las demás se recogieron "
        "igualmente), 130 y 143 detenido por SIGINT y SIGTERM (--once).");
    // Runs on the command's own parser before the arguments are parsed. The command declares no
    // positional arguments, so runCommand() refuses a stray one.
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(QCommandLineOption(kStations, QStringLiteral("La lista de estaciones."),
                                            QStringLiteral("ARCHIVO")));
        parser.addOption(QCommandLineOption(
            kRoot,
            QStringLiteral(
                "La carpeta de los archivos de las estaciones (~/.local/share/TeleLog/estaciones)."),
            QStringLiteral("CARPETA")));
        parser.addOption(QCommandLineOption(
            kOnce,
            QStringLiteral(
                "Descarga cada estación una vez, sin reintentos, y termina (cron, un temporizador).")));
        parser.addOption(QCommandLineOption(kJobs, QStringLiteral("Estaciones a la vez como mucho (4)."),
                                            QStringLiteral("N")));
        parser.addOption(QCommandLineOption(
            kStatus, QStringLiteral("Muestra el último resultado de cada estación de la lista.")));
        parser.addOption(QCommandLineOption(kJson, QStringLiteral("Con --status: en JSON.")));
    };
    spec.run = runCollect;
    return spec;
}
