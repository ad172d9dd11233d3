// SPDX-License-Identifier: GPL-3.0-or-later
#include "configreport.h"
#include "data/csvexport.h"
#include "data/proceso.h"
#include "exporttime.h"
#include "loggercommand.h"
#include "memoryfiles.h"
#include "progressreporter.h"
#include "subcommands.h"

#include <memory>

namespace {

const QString kCsv = QStringLiteral("csv");
const QString kRgt = QStringLiteral("rgt");
const QString kQuiet = QStringLiteral("quiet");
const QString kSetClock = QStringLiteral("then-set-clock");

// The offset a clock just set may show: the logger keeps whole seconds.
constexpr qint64 kSetClockTolerance = 2;

struct Output
{
    QString path;
    QByteArray bytes;
};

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

    // The files are written and on disk. Whatever else keeps the records belongs here, before a clock write can
    // erase the logger's memory.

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
        "line per tenth otherwise.");
    spec.declare = [](QCommandLineParser &parser) {
        declarePortOption(parser);
        parser.addOption(
            QCommandLineOption(kCsv, QStringLiteral("Write the CSV to FILE."), QStringLiteral("FILE")));
        parser.addOption(QCommandLineOption(kRgt, QStringLiteral("Write the memory image to FILE."),
                                            QStringLiteral("FILE")));
        parser.addOption(QCommandLineOption(kQuiet, QStringLiteral("No progress on standard error.")));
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
