// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveaccess.h"
#include "configreport.h"
#include "data/codepage.h"
#include "data/csvexport.h"
#include "data/proceso.h"
#include "data/rawimage.h"
#include "data/stationserial.h"
#include "exporttime.h"
#include "loggercommand.h"
#include "memoryfiles.h"
#include "progressreporter.h"
#include "subcommands.h"

#include <QFileInfo>

#include <csignal>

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

struct Output
{
    QString path;
    QByteArray bytes;
};

QString isoMoment(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// The download's records merged into the station archive; false (and the one line) when the archive failed
// or a stop ended the merge (*status: 6, 130 or 143).
bool archiveRecords(Invocation &run, const LoggerSession &session, const ConfigurationRecord &record,
                    const QString &csvPath, const QString &rgtPath, const QDateTime &at, ExitStatus *status)
{
    const QString leftBehind =
        run.args.isSet(kSetClock)
            ? QStringLiteral("; los archivos están escritos, el reloj del registrador no está puesto en hora")
            : QStringLiteral("; los archivos están escritos");
    const std::optional<QString> serial = serialFromReadDigits(record.serial.toLatin1());
    if (!serial) {
        *status = run.fail(ExitStatus::ArchiveFailed,
                           QStringLiteral("el número de serie «%1» no se leyó entero, no se archivó nada")
                                   .arg(record.serial) +
                               leftBehind);
        return false;
    }
    ArchivedDownload download;
    download.serial = *serial;
    download.at = at;
    download.port = session.portName();
    download.csvFile = QFileInfo(csvPath).absoluteFilePath();
    download.rgtFile = QFileInfo(rgtPath).absoluteFilePath();
    download.user = stringToCp1252(record.texts[0]);
    download.location = stringToCp1252(record.texts[1]);
    download.latitude = stringToCp1252(record.texts[2]);
    download.longitude = stringToCp1252(record.texts[3]);
    download.altitude = stringToCp1252(record.texts[4]);
    download.intervalMinutes = record.intervalMinutes;
    const MergeOutcome merged =
        mergeOffThread(run, download, decodeRecords(session.memoria(), kMemo, decoderSerial(*serial)));
    if (merged.stopSignal != 0 && !merged.counts) {
        const bool terminate = merged.stopSignal == SIGTERM;
        *status =
            run.fail(terminate ? ExitStatus::StoppedByTerminate : ExitStatus::StoppedByInterrupt,
                     QStringLiteral("detenido por %1 durante la incorporación al archivo histórico, que "
                                    "quedó como estaba")
                             .arg(terminate ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT")) +
                         leftBehind);
        return false;
    }
    if (!merged.counts) {
        *status = run.fail(ExitStatus::ArchiveFailed, merged.error->text() + leftBehind);
        return false;
    }
    const MergeCounts &counts = *merged.counts;
    // Conflicts are reported even with --quiet: the archive kept its own record, not this download's.
    const int shown = std::min<int>(kConflictLinesShown, int(counts.conflicts.size()));
    for (int i = 0; i < shown; ++i) {
        const MergeConflict &c = counts.conflicts[std::size_t(i)];
        run.warn(QStringLiteral("archivo histórico: conflicto en %1: se conserva %2; esta descarga tiene %3")
                     .arg(isoMoment(c.moment), QString::fromLatin1(c.archivedLine.trimmed()),
                          QString::fromLatin1(c.line.trimmed())));
    }
    if (int(counts.conflicts.size()) > shown)
        run.warn(
            QStringLiteral("archivo histórico: %1 conflictos más").arg(int(counts.conflicts.size()) - shown));
    if (!run.args.isSet(kQuiet)) {
        QString summary =
            QStringLiteral("archivo histórico: %1 registros nuevos, %2 ya archivados, %3 en conflicto")
                .arg(QString::number(counts.added), QString::number(counts.alreadyArchived),
                     QString::number(counts.conflicts.size()));
        // A conflict an earlier download already brought is counted, not listed again.
        if (counts.conflictsKnown > 0)
            summary += QStringLiteral(", %1 en conflicto ya conocidos").arg(counts.conflictsKnown);
        run.warn(summary);
    }
    // A stop that came as the merge committed finds the download archived: it ends the command all the same,
    // before any clock is set.
    if (merged.stopSignal != 0) {
        const bool terminate = merged.stopSignal == SIGTERM;
        *status =
            run.fail(terminate ? ExitStatus::StoppedByTerminate : ExitStatus::StoppedByInterrupt,
                     QStringLiteral("detenido por %1 después de incorporar la descarga al archivo histórico")
                             .arg(terminate ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT")) +
                         leftBehind);
        return false;
    }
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
    QString csvPath = run.args.value(kCsv);
    QString rgtPath = run.args.value(kRgt);
    if ((run.args.isSet(kCsv) && csvPath.isEmpty()) || (run.args.isSet(kRgt) && rgtPath.isEmpty()))
        return run.usageError(QStringLiteral("--csv y --rgt requieren un nombre de archivo"));
    if (!csvPath.isEmpty() && rgtPath.isEmpty())
        rgtPath = rgtPathFor(csvPath);
    if (!csvPath.isEmpty() && samePath(csvPath, rgtPath))
        return run.usageError(
            QStringLiteral("el CSV y la imagen de memoria no pueden ser ambos %1").arg(csvPath));
    std::unique_ptr<StampedClock> stamped;
    if (run.args.isSet(kExportTimeOption)) {
        const std::optional<QDateTime> at = parseExportTime(run.args.value(kExportTimeOption));
        if (!at)
            return run.usageError(QStringLiteral("--%1 requiere yyyy-MM-ddTHH:mm:ss").arg(kExportTimeOption));
        stamped = std::make_unique<StampedClock>(*run.env.clock, *at);
    }
    const Clock &exportClock = stamped ? *stamped : *run.env.clock;

    LoggerSession session(run.env, givenPort(run));
    ExchangeResult result = session.connect();
    ConfigurationRecord record;
    if (result.ok())
        result = session.readConfiguration(record);
    if (!result.ok())
        return exchangeStatus(run, result, session, QStringLiteral("no se escribió ningún archivo"));

    {
        const ProgressReporter::Style style = run.args.isSet(kQuiet)  ? ProgressReporter::Style::Quiet
                                              : run.env.errIsTerminal ? ProgressReporter::Style::Bar
                                                                      : ProgressReporter::Style::Lines;
        ProgressReporter progress(run.env.err, *run.env.clock, style, QStringLiteral("descarga"),
                                  QStringLiteral("bloques"), kDownloadBlocks);
        result = session.download([&progress](int blocks) { progress.update(blocks); });
        progress.finish();
    }
    if (!result.ok())
        return exchangeStatus(run, result, session, QStringLiteral("no se escribió ningún archivo"));

    // Named and stamped as the window's export after a download: the location and the date of the export.
    if (csvPath.isEmpty()) {
        csvPath = proposedCsvName(record.texts[1], exportClock.today()) + QStringLiteral(".CSV");
        if (rgtPath.isEmpty())
            rgtPath = rgtPathFor(csvPath);
    }
    const QByteArray header = csvHeader(exportClock.today(), exportClock.timeOfDay(), record.textoconf);
    const QList<Output> outputs = {
        // The raw image first: the CSV can always be made again from it.
        {rgtPath, downloadImage(session.memoria())},
        {csvPath, csvFileText(header, isEvaporationModel(record.Nserie),
                              recordLines(session.memoria(), record.Nserie))},
    };
    for (const Output &output : outputs) {
        QString error;
        if (!run.env.files->writeAll(output.path, output.bytes, &error))
            return run.fail(ExitStatus::FileFailed,
                            QStringLiteral("no se puede escribir %1: %2").arg(output.path, error));
    }
    for (const Output &output : outputs)
        run.print(output.path + u'\n');

    // The files are written and on disk. Whatever else keeps the records belongs here, before a clock write
    // can erase the logger's memory.
    ExitStatus archived = ExitStatus::Done;
    if (!run.args.isSet(kNoArchive) && run.env.archive.enabled &&
        !archiveRecords(run, session, record, csvPath, rgtPath,
                        QDateTime(exportClock.today(), exportClock.timeOfDay()), &archived))
        return archived;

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
    spec.synopsis =
        QStringLiteral("[--port RUTA] [--csv ARCHIVO] [--rgt ARCHIVO] [--quiet] [--then-set-clock]");
    spec.details =
        QStringLiteral("El CSV es el que escribe la ventana para la misma memoria, configuración y momento. "
                       "Sin --csv se nombra como lo propone la ventana (la ubicación, un espacio, d_m_yyyy, "
                       "\".CSV\") en la carpeta actual; sin --rgt la imagen de memoria (262.144 bytes) va "
                       "junto al CSV, con su nombre y \".rgt\". El progreso va a la salida de error "
                       "estándar: una barra en una terminal, una línea por cada décima parte en otro caso. "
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
