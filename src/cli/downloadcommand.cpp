// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archiving.h"
#include "configreport.h"
#include "data/csvexport.h"
#include "data/proceso.h"
#include "exporttime.h"
#include "loggercommand.h"
#include "memoryfiles.h"
#include "progressreporter.h"
#include "subcommands.h"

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

struct Output
{
    QString path;
    QByteArray bytes;
};

QString isoMoment(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// The download's records merged into the station archive; false (and the one line) when the archive failed.
bool archiveRecords(Invocation &run, const LoggerSession &session, const ConfigurationRecord &record,
                    const QString &csvPath, const QString &rgtPath, const QDateTime &at)
{
    const QString leftBehind = run.args.isSet(kSetClock)
                                   ? QStringLiteral("; the files are written, the logger's clock is not set")
                                   : QStringLiteral("; the files are written");
    const std::optional<qint64> serial = serialFromDigits(record.serial.toLatin1());
    if (!serial) {
        run.fail(ExitStatus::ArchiveFailed,
                 QStringLiteral("the serial number '%1' is no number, nothing archived").arg(record.serial) +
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
        run.warn(QStringLiteral("archive: conflict at %1: kept %2; this download has %3")
                     .arg(isoMoment(c.moment), QString::fromLatin1(c.archivedLine.trimmed()),
                          QString::fromLatin1(c.line.trimmed())));
    }
    if (int(counts->conflicts.size()) > shown)
        run.warn(QStringLiteral("archive: %1 more conflicts").arg(int(counts->conflicts.size()) - shown));
    if (!run.args.isSet(kQuiet))
        run.warn(QStringLiteral("archive: %1 new records, %2 already archived, %3 conflicting")
                     .arg(QString::number(counts->added), QString::number(counts->alreadyArchived),
                          QString::number(counts->conflicts.size())));
    return true;
}

// The fields the check after a clock write compares, each with what the logger now says.
std::optional<QString> firstDifference(const ConfigurationRecord &before, const ConfigurationRecord &after)
{
    if (after.serial != before.serial)
        return QStringLiteral("serial %1 instead of %2").arg(after.serial, before.serial);
    for (int i = 0; i < 5; ++i) {
        if (after.texts[i] != before.texts[i])
            return QStringLiteral("%1 '%2' instead of '%3'")
                .arg(textFieldKey(i), after.texts[i], before.texts[i]);
    }
    if (after.intervalCode != before.intervalCode)
        return QStringLiteral("interval code 0x%1 instead of 0x%2")
            .arg(after.intervalCode, 2, 16, QLatin1Char('0'))
            .arg(before.intervalCode, 2, 16, QLatin1Char('0'));
    const std::optional<qint64> offset = after.offsetSeconds();
    if (!offset)
        return QStringLiteral("no valid clock");
    if (qAbs(*offset) >= kSetClockTolerance)
        return QStringLiteral("a clock %1 s off the PC's").arg(*offset);
    return std::nullopt;
}

ExitStatus run(Invocation &run)
{
    QString csvPath = run.args.value(kCsv);
    QString rgtPath = run.args.value(kRgt);
    if ((run.args.isSet(kCsv) && csvPath.isEmpty()) || (run.args.isSet(kRgt) && rgtPath.isEmpty()))
        return run.usageError(QStringLiteral("--csv and --rgt take a file name"));
    if (!csvPath.isEmpty() && rgtPath.isEmpty())
        rgtPath = besidePath(csvPath, QStringLiteral(".rgt"));
    if (!csvPath.isEmpty() && samePath(csvPath, rgtPath))
        return run.usageError(QStringLiteral("the CSV and the memory image cannot both be %1").arg(csvPath));
    std::unique_ptr<StampedClock> stamped;
    if (run.args.isSet(kExportTimeOption)) {
        const std::optional<QDateTime> at = parseExportTime(run.args.value(kExportTimeOption));
        if (!at)
            return run.usageError(QStringLiteral("--%1 takes yyyy-MM-ddTHH:mm:ss").arg(kExportTimeOption));
        stamped = std::make_unique<StampedClock>(*run.env.clock, *at);
    }
    const Clock &exportClock = stamped ? *stamped : *run.env.clock;

    LoggerSession session(run.env, givenPort(run));
    ExchangeResult result = session.connect();
    ConfigurationRecord record;
    if (result.ok())
        result = session.readConfiguration(record);
    if (!result.ok())
        return exchangeStatus(run, result, session, QStringLiteral("no file written"));

    {
        const ProgressReporter::Style style = run.args.isSet(kQuiet)  ? ProgressReporter::Style::Quiet
                                              : run.env.errIsTerminal ? ProgressReporter::Style::Bar
                                                                      : ProgressReporter::Style::Lines;
        ProgressReporter progress(run.env.err, *run.env.clock, style, QStringLiteral("download"),
                                  QStringLiteral("blocks"), kDownloadBlocks);
        result = session.download([&progress](int blocks) { progress.update(blocks); });
        progress.finish();
    }
    if (!result.ok())
        return exchangeStatus(run, result, session, QStringLiteral("no file written"));

    // Named and stamped as the window's export after a download: the location and the date of the export.
    if (csvPath.isEmpty()) {
        csvPath = proposedCsvName(record.texts[1], exportClock.today()) + QStringLiteral(".CSV");
        if (rgtPath.isEmpty())
            rgtPath = besidePath(csvPath, QStringLiteral(".rgt"));
    }
    const QByteArray header = csvHeader(exportClock.today(), exportClock.timeOfDay(), record.textoconf);
    const QList<Output> outputs = {
        // The raw image first: the CSV can always be made again from it.
        {rgtPath, memoryImage(session.memoria())},
        {csvPath, csvFileText(header, isEvaporationModel(record.Nserie),
                              recordLines(session.memoria(), record.Nserie))},
    };
    for (const Output &output : outputs) {
        QString error;
        if (!run.env.files->writeAll(output.path, output.bytes, &error))
            return run.fail(ExitStatus::FileFailed,
                            QStringLiteral("cannot write %1: %2").arg(output.path, error));
    }
    for (const Output &output : outputs)
        run.print(output.path + u'\n');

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
        result.what += QStringLiteral("; nothing was written to the logger, which keeps its memory");
    else if (result.end == ExchangeEnd::Failed)
        result.what += QStringLiteral("; the write stopped half-way, after the files were written");
    if (!result.ok())
        return exchangeStatus(run, result, session,
                              QStringLiteral("the files are written, the clock may not be set"));

    const QString erased = QStringLiteral("the logger's memory was erased after the files were written");
    ConfigurationRecord after;
    result = session.readConfiguration(after);
    if (result.ok()) {
        if (const std::optional<QString> difference = firstDifference(record, after))
            result = {ExchangeEnd::Failed, QStringLiteral("the check after setting the clock on %1 found %2")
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
    spec.summary = QStringLiteral("Download the whole memory into the CSV and the raw image");
    spec.synopsis = QStringLiteral("[--port PATH] [--csv FILE] [--rgt FILE] [--quiet] [--then-set-clock]");
    spec.details = QStringLiteral(
        "The CSV is what the window writes for the same memory, configuration and moment. Without "
        "--csv it is named as the window proposes it (the location, a blank, d_m_yyyy, \".CSV\") "
        "in the current folder; without --rgt the memory image (262,144 bytes) goes beside the CSV "
        "under its name with \".rgt\". Progress goes to standard error: a bar on a terminal, one "
        "line per tenth otherwise. Once both files are written the records are merged into the "
        "station archive (see 'telelog-cli archive --help'); each record the archive holds with other "
        "values is one line on standard error, and a failing archive ends the command with status 6, "
        "before any clock is set.");
    spec.declare = [](QCommandLineParser &parser) {
        declarePortOption(parser);
        parser.addOption(
            QCommandLineOption(kCsv, QStringLiteral("Write the CSV to FILE."), QStringLiteral("FILE")));
        parser.addOption(QCommandLineOption(kRgt, QStringLiteral("Write the memory image to FILE."),
                                            QStringLiteral("FILE")));
        parser.addOption(QCommandLineOption(
            kQuiet, QStringLiteral("No progress and no archive summary on standard error.")));
        parser.addOption(QCommandLineOption(
            kNoArchive, QStringLiteral("Write the files only; merge nothing into the station archive.")));
        parser.addOption(QCommandLineOption(
            kSetClock,
            QStringLiteral(
                "Once both files are written, set the logger's clock to the PC's: the configuration is "
                "written back as it was read, which erases the logger's memory, then read again and "
                "checked.")));
        QCommandLineOption exportTime(kExportTimeOption,
                                      QStringLiteral("For tests: the date and time of the export."),
                                      QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        exportTime.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(exportTime);
    };
    spec.run = run;
    return spec;
}
