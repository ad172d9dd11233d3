// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archiving.h"
#include "configreport.h"
#include "data/csvexport.h"
#include "data/proceso.h"
#include "data/rawimage.h"
#include "exporttime.h"
#include "loggercommand.h"
#include "memoryfiles.h"
#include "outputfiles.h"
#include "printable.h"
#include "progressreporter.h"
#include "subcommands.h"
#include "tickingclock.h"

#include <QFileInfo>

#include <memory>

namespace {

const QString kCsv = QStringLiteral("csv");
const QString kRgt = QStringLiteral("rgt");
const QString kQuiet = QStringLiteral("quiet");
const QString kSetClock = QStringLiteral("then-set-clock");
const QString kNoArchive = QStringLiteral("no-archive");

// A logger whose clock was set back brings back many archived times at once: the first few are listed.
constexpr int kConflictLinesShown = 10;

// The offset a clock just set may show: the logger keeps whole seconds.
constexpr qint64 kSetClockTolerance = 2;

QString isoMoment(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// The download's records merged into the station archive; false (and the one line) when the archive failed.
bool archiveRecords(Invocation &run, const LoggerSession &session, const ConfigurationRecord &record,
                    const QString &csvPath, const QString &rgtPath, const QDateTime &at)
{
    const QString leftBehind =
        run.args.isSet(kSetClock)
            ? QStringLiteral("; los archivos están escritos, el reloj del registrador no está puesto en hora")
            : QStringLiteral("; los archivos están escritos");
    const std::optional<qint64> serial = serialFromDigits(record.serial.toLatin1());
    if (!serial) {
        run.fail(
            ExitStatus::ArchiveFailed,
            QStringLiteral("el número de serie «%1» no es un número, no se archivó nada").arg(record.serial) +
                leftBehind);
        return false;
    }
    DownloadInfo info;
    info.at = at;
    info.port = session.portName();
    info.csvFile = QFileInfo(csvPath).absoluteFilePath();
    info.rgtFile = QFileInfo(rgtPath).absoluteFilePath();
    info.usuario = record.texts[0];
    info.ubicacion = record.texts[1];
    info.latitud = record.texts[2];
    info.longitud = record.texts[3];
    info.altitud = record.texts[4];
    QString error;
    const std::optional<MergeCounts> counts = archiveDownload(
        run.env.archive.url, *serial, info, decodeRecords(session.memoria(), kMemo, record.Nserie), &error);
    if (!counts) {
        run.fail(ExitStatus::ArchiveFailed, error + leftBehind);
        return false;
    }
    // Conflicts are reported even with --quiet: the archive kept its own record, not this download's.
    const int shown = std::min<int>(kConflictLinesShown, int(counts->conflicts.size()));
    for (int i = 0; i < shown; ++i) {
        const MergeConflict &c = counts->conflicts[std::size_t(i)];
        run.warn(QStringLiteral("archivo histórico: conflicto en %1: se conserva %2; esta descarga tiene %3")
                     .arg(isoMoment(c.moment), QString::fromLatin1(c.archivedLine.trimmed()),
                          QString::fromLatin1(c.line.trimmed())));
    }
    if (int(counts->conflicts.size()) > shown)
        run.warn(QStringLiteral("archivo histórico: %1 conflictos más")
                     .arg(int(counts->conflicts.size()) - shown));
    if (!run.args.isSet(kQuiet))
        run.warn(QStringLiteral("archivo histórico: %1 registros nuevos, %2 ya archivados, %3 en conflicto")
                     .arg(QString::number(counts->added), QString::number(counts->alreadyArchived),
                          QString::number(counts->conflicts.size())));
    return true;
}

// The fields the check after a clock write compares, each with what the logger now says.
std::optional<QString> firstDifference(const ConfigurationRecord &before, const ConfigurationRecord &after)
{
    if (after.serial != before.serial)
        return QStringLiteral("número de serie %1 en lugar de %2").arg(after.serial, before.serial);
    for (int i = 0; i < 5; ++i) {
        if (after.texts[i] != before.texts[i])
            return QStringLiteral("%1 «%2» en lugar de «%3»")
                .arg(textFieldKey(i), after.texts[i], before.texts[i]);
    }
    if (after.intervalCode != before.intervalCode)
        return QStringLiteral("código de intervalo 0x%1 en lugar de 0x%2")
            .arg(after.intervalCode, 2, 16, QLatin1Char('0'))
            .arg(before.intervalCode, 2, 16, QLatin1Char('0'));
    const std::optional<qint64> offset = after.offsetSeconds();
    if (!offset)
        return QStringLiteral("un reloj no válido");
    if (qAbs(*offset) >= kSetClockTolerance)
        return QStringLiteral("un reloj desviado %1 s respecto al del PC").arg(*offset);
    return std::nullopt;
}

ExitStatus run(Invocation &run)
{
    if (const std::optional<ExitStatus> refused = refuseEmptyPort(run))
        return *refused;
    QString csvPath = run.args.value(kCsv);
    QString rgtPath = run.args.value(kRgt);
    if ((run.args.isSet(kCsv) && csvPath.isEmpty()) || (run.args.isSet(kRgt) && rgtPath.isEmpty()))
        return run.usageError(QStringLiteral("--csv y --rgt requieren un nombre de archivo"));
    if (!csvPath.isEmpty() && rgtPath.isEmpty())
        rgtPath = rgtPathFor(csvPath);
    if (!csvPath.isEmpty() && run.env.files->sameFile(csvPath, rgtPath))
        return run.usageError(
            QStringLiteral("el CSV y la imagen de memoria no pueden ser ambos %1").arg(csvPath));
    // Named X.rgt, the CSV would replace a memory image of that name with text.
    if (csvPath.endsWith(QLatin1String(".rgt"), Qt::CaseInsensitive))
        return run.usageError(
            QStringLiteral("%1 es el nombre de una imagen de memoria (.rgt), no de un CSV").arg(csvPath));
    std::unique_ptr<StampedClock> stamped;
    if (run.args.isSet(kExportTimeOption)) {
        const std::optional<QDateTime> at = parseExportTime(run.args.value(kExportTimeOption));
        if (!at)
            return run.usageError(QStringLiteral("--%1 requiere yyyy-MM-ddTHH:mm:ss").arg(kExportTimeOption));
        stamped = std::make_unique<StampedClock>(*run.env.clock, *at);
    }
    const Clock &exportClock = stamped ? *stamped : *run.env.clock;

    const ProgressReporter::Style style = run.args.isSet(kQuiet)  ? ProgressReporter::Style::Quiet
                                          : run.env.errIsTerminal ? ProgressReporter::Style::Bar
                                                                  : ProgressReporter::Style::Lines;
    auto progress =
        std::make_unique<ProgressReporter>(run.env.err, *run.env.clock, style, QStringLiteral("descarga"),
                                           QStringLiteral("bloques"), kDownloadBlocks, run.env.terminal);
    // The session waits on a clock that redraws the progress at each round, so that the terminal tells what
    // is going on between blocks too (a phase, the elapsed time, a logger gone silent).
    TickingClock ticking(*run.env.clock, [&progress] {
        if (progress)
            progress->refresh();
    });
    CliEnvironment sessionEnv = run.env;
    sessionEnv.clock = &ticking;
    LoggerSession session(sessionEnv, givenPort(run));
    progress->phase(QStringLiteral("buscando el registrador…"));
    ExchangeResult result = session.connect();
    ConfigurationRecord record;
    if (result.ok()) {
        progress->phase(QStringLiteral("leyendo la configuración…"));
        result = session.readConfiguration(record);
    }
    if (result.ok()) {
        progress->phase(QStringLiteral("despertando el registrador…"));
        result = session.download([&progress](int blocks) { progress->update(blocks); },
                                  [&progress] {
                                      progress->start();
                                      progress->update(0);
                                  });
    }
    progress.reset();
    if (!result.ok())
        return exchangeStatus(run, result, session, QStringLiteral("no se escribió ningún archivo"));

    // Named and stamped as the window's export after a download: the location and the date of the export. A
    // name of its own choosing never replaces an earlier download's files (a second download of the day, or
    // one after the clock was set back): both take the first number free for the two of them.
    const bool csvNamed = !csvPath.isEmpty();
    const bool rgtNamed = !rgtPath.isEmpty();
    if (!csvNamed) {
        csvPath = proposedCsvName(record.texts[1], exportClock.today()) + QStringLiteral(".CSV");
        if (!rgtNamed)
            rgtPath = rgtPathFor(csvPath);
    }
    const QByteArray header = csvHeader(exportClock.today(), exportClock.timeOfDay(), record.textoconf);
    // The raw image first: the CSV can always be made again from it.
    const OutputFile image{rgtPath, downloadImage(session.memoria())};
    const OutputFile csv{csvPath, csvFileText(header, isEvaporationModel(record.Nserie),
                                              recordLines(session.memoria(), record.Nserie))};
    OutputWrite written;
    if (csvNamed) {
        written = writeReplacing(*run.env.files, {image, csv});
    } else if (rgtNamed) {
        written = writeReplacing(*run.env.files, {image});
        if (written.ok) {
            const OutputWrite csvWritten = writeUnderFreeNumber(*run.env.files, {csv});
            written.ok = csvWritten.ok;
            written.error = csvWritten.error;
            written.written += csvWritten.written;
        }
    } else {
        written = writeUnderFreeNumber(*run.env.files, {image, csv});
    }
    if (!written.ok) {
        QString text = written.error;
        if (!written.written.isEmpty())
            text += QStringLiteral("; la imagen de memoria se conserva en %1")
                        .arg(QFileInfo(written.written.first()).absoluteFilePath());
        return run.fail(ExitStatus::FileFailed, text);
    }
    rgtPath = written.written.at(0);
    csvPath = written.written.at(1);
    for (const QString &path : std::as_const(written.written))
        run.print(printable(path) + u'\n');

    // The files are written and on disk. Whatever else keeps the records belongs here, before a clock write
    // can erase the logger's memory.
    if (!run.args.isSet(kNoArchive) && run.env.archive.enabled &&
        !archiveRecords(run, session, record, csvPath, rgtPath,
                        QDateTime(exportClock.today(), exportClock.timeOfDay())))
        return ExitStatus::ArchiveFailed;

    if (!run.args.isSet(kSetClock))
        return ExitStatus::Done;
    result = session.writeConfiguration(record);
    if (result.end == ExchangeEnd::NoAnswer)
        result.what += QStringLiteral("; no se escribió nada en el registrador, que conserva su memoria");
    else if (result.end == ExchangeEnd::Failed)
        result.what += QStringLiteral("; la escritura se detuvo a medias, después de escribir los archivos");
    if (!result.ok())
        return exchangeStatus(
            run, result, session,
            QStringLiteral("los archivos están escritos, puede que el reloj no esté en hora"));

    const QString erased =
        QStringLiteral("la memoria del registrador se borró después de escribir los archivos");
    ConfigurationRecord after;
    result = session.readConfiguration(after);
    if (result.ok()) {
        if (const std::optional<QString> difference = firstDifference(record, after))
            result = {ExchangeEnd::Failed,
                      QStringLiteral("la comprobación tras poner en hora el reloj en %1 encontró %2")
                          .arg(session.portName(), *difference)};
    }
    if (result.end == ExchangeEnd::NoAnswer || result.end == ExchangeEnd::Failed)
        result.what += QStringLiteral("; ") + erased;
    if (!result.ok())
        return exchangeStatus(run, result, session, erased);
    return ExitStatus::Done;
}

} // namespace

CommandSpec downloadCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("download");
    spec.summary = QStringLiteral("Descarga toda la memoria en el CSV y la imagen en bruto");
    spec.synopsis = QStringLiteral(
        "[--port RUTA] [--csv ARCHIVO] [--rgt ARCHIVO] [--quiet] [--no-archive] [--then-set-clock]");
    spec.details =
        QStringLiteral("El CSV es el que escribe la ventana para la misma memoria, configuración y momento. "
                       "Sin --csv se nombra como lo propone la ventana (la ubicación, un espacio, d_m_yyyy, "
                       "\".CSV\") en la carpeta actual; sin --rgt la imagen de memoria (262.144 bytes) va "
                       "junto al CSV, con su nombre y \".rgt\". Esos nombres nunca reemplazan los de una "
                       "descarga anterior: si alguno ya existe, los dos llevan _2, _3... antes de la "
                       "extensión. Un nombre dado con --csv o --rgt reemplaza el archivo que hubiera. El "
                       "progreso va a la salida de error estándar: una barra del ancho de la terminal, o una "
                       "línea por cada décima parte en otro caso. "
                       "Una vez escritos los dos archivos, los registros se incorporan al archivo histórico "
                       "de la estación (vea 'telelog-cli archive --help'); cada registro que el archivo "
                       "histórico guarda con otros valores es una línea en la salida de error estándar, y "
                       "un fallo del archivo histórico termina la orden con el estado 6, antes de poner en "
                       "hora ningún reloj.");
    spec.declare = [](QCommandLineParser &parser) {
        declarePortOption(parser);
        parser.addOption(QCommandLineOption(kCsv, QStringLiteral("Escribe el CSV en ARCHIVO."),
                                            QStringLiteral("ARCHIVO")));
        parser.addOption(QCommandLineOption(kRgt, QStringLiteral("Escribe la imagen de memoria en ARCHIVO."),
                                            QStringLiteral("ARCHIVO")));
        parser.addOption(
            QCommandLineOption(kQuiet, QStringLiteral("Sin progreso ni resumen del archivo histórico en la "
                                                      "salida de error estándar.")));
        parser.addOption(QCommandLineOption(
            kNoArchive,
            QStringLiteral(
                "Solo escribe los archivos; no incorpora nada al archivo histórico de la estación.")));
        parser.addOption(QCommandLineOption(
            kSetClock,
            QStringLiteral("Una vez escritos los dos archivos, pone el reloj del registrador en la hora del "
                           "PC: la configuración se vuelve a escribir tal como se leyó, lo que borra la "
                           "memoria del registrador, y después se lee de nuevo y se comprueba.")));
        QCommandLineOption exportTime(kExportTimeOption,
                                      QStringLiteral("Para pruebas: la fecha y la hora de la exportación."),
                                      QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        exportTime.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(exportTime);
    };
    spec.run = run;
    return spec;
}
