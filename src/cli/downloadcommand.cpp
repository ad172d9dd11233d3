// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archiving.h"
#include "configreport.h"
#include "data/rawimage.h"
#include "downloadsave.h"
#include "exporttime.h"
#include "loggercommand.h"
#include "printable.h"
#include "progressreporter.h"
#include "session/outputfiles.h"
#include "subcommands.h"
#include "tickingclock.h"

#include <QFileInfo>

#include <csignal>

#include <memory>

namespace {

const QString kCsv = QStringLiteral("csv");
const QString kRgt = QStringLiteral("rgt");
const QString kQuiet = QStringLiteral("quiet");
const QString kSetClock = QStringLiteral("then-set-clock");
const QString kNoArchive = QStringLiteral("no-archive");

QString isoMoment(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// The archive's counts as the download reports them: conflicts even with --quiet, since the archive kept its
// own record and not this download's.
void reportMerge(Invocation &run, const MergeCounts &counts)
{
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
}

// How far a save came before it ended.
struct SaveProgress
{
    bool written = false;
    bool archived = false;
};

// The failure of a save, with what it left: the files, the archive, the logger's memory.
ExitStatus saveStatus(Invocation &run, const SessionFailure &failure, const SessionClient &session,
                      const SaveProgress &progress)
{
    const QString leftBehind =
        run.args.isSet(kSetClock)
            ? QStringLiteral("; los archivos están escritos, el reloj del registrador no está puesto en hora")
            : QStringLiteral("; los archivos están escritos");
    switch (failure.kind) {
    case SessionFailure::Kind::Archive:
        return run.fail(ExitStatus::ArchiveFailed, failure.detail + leftBehind);
    case SessionFailure::Kind::File:
        return exchangeStatus(run, failure, session);
    default:
        break;
    }
    const QString erased =
        QStringLiteral("la memoria del registrador se borró después de escribir los archivos");
    if (failure.kind == SessionFailure::Kind::Stopped) {
        const bool terminate = session.stopSignal() == SIGTERM;
        const ExitStatus status = terminate ? ExitStatus::StoppedByTerminate : ExitStatus::StoppedByInterrupt;
        const QString signal = terminate ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
        if (!progress.written)
            return exchangeStatus(run, failure, session, QStringLiteral("no se escribió ningún archivo"));
        if (failure.operation == Operation::Write)
            return exchangeStatus(
                run, failure, session,
                QStringLiteral("los archivos están escritos, puede que el reloj no esté en hora"));
        if (failure.operation == Operation::Read || failure.operation == Operation::SetClock)
            return exchangeStatus(run, failure, session, erased);
        // The merge rolls back when it is cut short; one that committed as the stop came is kept, and no
        // clock is set either way.
        if (!progress.archived && !run.args.isSet(kNoArchive) && run.env.archive.enabled)
            return run.fail(status,
                            QStringLiteral("detenido por %1 durante la incorporación al archivo histórico, "
                                           "que quedó como estaba")
                                    .arg(signal) +
                                leftBehind);
        return run.fail(
            status, QStringLiteral("detenido por %1 después de incorporar la descarga al archivo histórico")
                            .arg(signal) +
                        leftBehind);
    }
    // The write of the clock: not answered leaves the memory as it was; anything after its first byte may
    // have erased it.
    QString text = failure.text();
    if (failure.operation == Operation::Write && failure.kind == SessionFailure::Kind::NoAnswer)
        text += QStringLiteral("; no se escribió nada en el registrador, que conserva su memoria");
    else if (failure.operation == Operation::Write)
        text += QStringLiteral("; la escritura se detuvo a medias, después de escribir los archivos");
    else
        text += QStringLiteral("; ") + erased;
    return run.fail(failure.kind == SessionFailure::Kind::NoAnswer ? ExitStatus::NoLogger
                                                                   : ExitStatus::ExchangeFailed,
                    text);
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
    SessionClient session(run.env, givenPort(run));
    // The progress is redrawn while the session waits, so that the terminal tells what is going on between
    // blocks too (a phase, the elapsed time, a logger gone silent).
    session.setTick([&progress] {
        if (progress)
            progress->refresh();
    });
    progress->phase(QStringLiteral("buscando el registrador…"));
    Configuration record;
    std::optional<SessionFailure> failure = session.connect();
    if (!failure) {
        progress->phase(QStringLiteral("leyendo la configuración…"));
        failure = session.readConfiguration(record);
    }
    DownloadResult downloaded;
    if (!failure) {
        progress->phase(QStringLiteral("despertando el registrador…"));
        failure = session.download(
            downloaded, [&progress](int blocks) { progress->update(blocks); },
            [&progress] {
                progress->start();
                progress->update(0);
            });
    }
    session.setTick({});
    progress.reset();
    if (failure)
        return exchangeStatus(run, failure, session, QStringLiteral("no se escribió ningún archivo"));

    // Named and stamped as the window's export after a download: the location and the date of the export. A
    // name of its own choosing never replaces an earlier download's files (a second download of the day, or
    // one after the clock was set back): both take the first number free for the two of them. The files are
    // written and on disk before whatever else keeps the records, and that before a clock write can erase the
    // logger's memory.
    const bool archiving = !run.args.isSet(kNoArchive) && run.env.archive.enabled;
    SaveRequest save = downloadSave(
        record, downloaded, QDateTime(exportClock.today(), exportClock.timeOfDay()), QString(), csvPath,
        rgtPath, archiving ? std::optional<QString>(run.env.archive.url) : std::nullopt);
    if (run.args.isSet(kSetClock))
        save.setClock = record;

    SaveProgress saving;
    failure = session.save(
        save,
        [&run, &saving](const QString &writtenRgt, const QString &writtenCsv) {
            saving.written = true;
            run.print(printable(writtenRgt) + u'\n');
            run.print(printable(writtenCsv) + u'\n');
        },
        [&run, &saving](const MergeCounts &counts) {
            saving.archived = true;
            reportMerge(run, counts);
        });
    if (failure)
        return saveStatus(run, *failure, session, saving);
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
