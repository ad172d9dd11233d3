// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include "archive/archive.h"
#include "archive/archiving.h"
#include "archiveaccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

const QString kSerial = QStringLiteral("serial");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kCsv = QStringLiteral("csv");
const QString kJson = QStringLiteral("json");

QString isoText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

ExitStatus stats(Invocation &run)
{
    QString error;
    const std::unique_ptr<Archive> archive = openArchive(run, &error);
    const auto stations = archive ? archive->stats(&error) : std::nullopt;
    if (!stations)
        return run.fail(ExitStatus::ArchiveFailed, error);
    if (run.args.isSet(kJson)) {
        QJsonArray list;
        for (const StationStats &s : *stations)
            list.append(QJsonObject{{QStringLiteral("serial"), s.serial},
                                    {QStringLiteral("records"), s.records},
                                    {QStringLiteral("first"), s.records ? isoText(s.first) : QString()},
                                    {QStringLiteral("last"), s.records ? isoText(s.last) : QString()},
                                    {QStringLiteral("conflicts"), s.conflicts},
                                    {QStringLiteral("location"), s.ubicacion.trimmed()}});
        run.print(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + u'\n');
        return ExitStatus::Done;
    }
    QString text = QStringLiteral("serial\trecords\tfirst\tlast\tconflicts\tlocation\n");
    for (const StationStats &s : *stations)
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(QString::number(s.serial), QString::number(s.records),
                         s.records ? isoText(s.first) : QString(), s.records ? isoText(s.last) : QString(),
                         QString::number(s.conflicts), s.ubicacion.trimmed());
    run.print(text);
    return ExitStatus::Done;
}

ExitStatus exportPeriod(Invocation &run)
{
    const std::optional<qint64> serial = serialFromDigits(run.args.value(kSerial).toLatin1());
    if (!serial || *serial == 0)
        return run.usageError(QStringLiteral("--serial takes the logger's serial number, as in 2080057"));
    const QString csvPath = run.args.value(kCsv);
    if (csvPath.isEmpty())
        return run.usageError(QStringLiteral("--csv takes the file to write"));
    QDateTime from, to;
    for (const auto &[name, bound, end] : {std::tuple{kFrom, &from, false}, std::tuple{kTo, &to, true}}) {
        if (!run.args.isSet(name))
            continue;
        const std::optional<QDateTime> at = periodBound(run.args.value(name), end);
        if (!at)
            return run.usageError(QStringLiteral("--%1 takes yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss").arg(name));
        *bound = *at;
    }
    QString error;
    const std::unique_ptr<Archive> archive = openArchive(run, &error);
    const auto text = archive ? archive->exportPeriod(*serial, from, to, &error) : std::nullopt;
    if (!text)
        return run.fail(ExitStatus::ArchiveFailed, error);
    if (!run.env.files->writeAll(csvPath, *text, &error))
        return run.fail(ExitStatus::FileFailed, QStringLiteral("cannot write %1: %2").arg(csvPath, error));
    run.print(csvPath + u'\n');
    return ExitStatus::Done;
}

ExitStatus run(Invocation &run)
{
    const QString action = run.args.positionalArguments().first();
    if (action == QLatin1String("stats"))
        return stats(run);
    if (action == QLatin1String("export"))
        return exportPeriod(run);
    return run.usageError(QStringLiteral("unknown action '%1': stats or export").arg(action));
}

} // namespace

CommandSpec archiveCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("archive");
    spec.summary = QStringLiteral("The station archive: records per station, or one station's records of a "
                                  "period as CSV lines");
    spec.synopsis = QStringLiteral("stats [--json] | export --serial N [--from ISO] [--to ISO] --csv FILE");
    spec.details = QStringLiteral(
        "The archive is the one the setting archive/url of ~/.config/TeleLog/telelog.ini names, or "
        "TELELOG_ARCHIVE: a SQLite file (by default ~/.local/share/TeleLog/archive.sqlite) or "
        "postgresql://user@host:port/database, the password from ~/.pgpass or PGPASSWORD.\n"
        "stats: one tab-separated line per station (serial, records, first and last time, conflicts, "
        "location).\n"
        "export: the window's title line for the station's model, then its records from --from to --to "
        "(both inclusive, the logger's local time; a date alone is the whole day), ordered by time, each "
        "line as the download's CSV held it.");
    spec.arguments = {{QStringLiteral("ACTION"), QStringLiteral("stats or export.")}};
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(QCommandLineOption(kSerial, QStringLiteral("export: the logger's serial number."),
                                            QStringLiteral("N")));
        parser.addOption(QCommandLineOption(kFrom, QStringLiteral("export: the first moment of the period."),
                                            QStringLiteral("ISO")));
        parser.addOption(QCommandLineOption(kTo, QStringLiteral("export: the last moment of the period."),
                                            QStringLiteral("ISO")));
        parser.addOption(
            QCommandLineOption(kCsv, QStringLiteral("export: the file to write."), QStringLiteral("FILE")));
        parser.addOption(
            QCommandLineOption(kJson, QStringLiteral("stats: one JSON array instead of lines.")));
    };
    spec.run = run;
    return spec;
}
