// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include "archive/archive.h"
#include "archive/archiving.h"
#include "archiveaccess.h"
#include "printable.h"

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
                         QString::number(s.conflicts), printable(s.ubicacion.trimmed()));
    run.print(text);
    return ExitStatus::Done;
}

ExitStatus exportPeriod(Invocation &run)
{
    const std::optional<qint64> serial = serialFromDigits(run.args.value(kSerial).toLatin1());
    if (!serial || *serial == 0)
        return run.usageError(
            QStringLiteral("--serial requiere el número de serie del registrador, como en 2080057"));
    const QString csvPath = run.args.value(kCsv);
    if (csvPath.isEmpty())
        return run.usageError(QStringLiteral("--csv requiere el archivo que se escribirá"));
    QDateTime from, to;
    for (const auto &[name, bound, end] : {std::tuple{kFrom, &from, false}, std::tuple{kTo, &to, true}}) {
        if (!run.args.isSet(name))
            continue;
        const std::optional<QDateTime> at = periodBound(run.args.value(name), end);
        if (!at)
            return run.usageError(QStringLiteral("--%1 requiere yyyy-MM-dd o yyyy-MM-ddTHH:mm:ss").arg(name));
        *bound = *at;
    }
    QString error;
    const std::unique_ptr<Archive> archive = openArchive(run, &error);
    const auto text = archive ? archive->exportPeriod(*serial, from, to, &error) : std::nullopt;
    if (!text)
        return run.fail(ExitStatus::ArchiveFailed, error);
    if (!run.env.files->writeAll(csvPath, *text, &error))
        return run.fail(ExitStatus::FileFailed, error);
    run.print(printable(csvPath) + u'\n');
    return ExitStatus::Done;
}

ExitStatus run(Invocation &run)
{
    const QString action = run.args.positionalArguments().first();
    if (action == QLatin1String("stats"))
        return stats(run);
    if (action == QLatin1String("export"))
        return exportPeriod(run);
    return run.usageError(QStringLiteral("acción desconocida «%1»: stats o export").arg(action));
}

} // namespace

CommandSpec archiveCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("archive");
    spec.summary = QStringLiteral("El archivo histórico: registros por estación, o un periodo en CSV");
    spec.synopsis =
        QStringLiteral("stats [--json] | export --serial N [--from ISO] [--to ISO] --csv ARCHIVO");
    spec.details = QStringLiteral(
        "El archivo histórico es el que nombra el ajuste archive/url de ~/.config/TeleLog/telelog.ini, o "
        "TELELOG_ARCHIVE: un archivo SQLite (por omisión ~/.local/share/TeleLog/archive.sqlite) o "
        "postgresql://usuario@host:puerto/base, con la contraseña de ~/.pgpass o PGPASSWORD.\n"
        "stats: una línea separada por tabuladores por estación (serial, records, first, last, conflicts, "
        "location: el número de serie, los registros, la primera y la última hora, los conflictos y la "
        "ubicación).\n"
        "export: la línea de títulos de la ventana para el modelo de la estación, y después sus registros de "
        "--from a --to (ambos incluidos, en la hora local del registrador; una fecha sola es el día entero), "
        "ordenados por hora, cada línea tal como la tenía el CSV de la descarga.");
    spec.arguments = {{QStringLiteral("ACCIÓN"), QStringLiteral("stats o export.")}};
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(QCommandLineOption(
            kSerial, QStringLiteral("export: el número de serie del registrador."), QStringLiteral("N")));
        parser.addOption(QCommandLineOption(kFrom, QStringLiteral("export: el primer momento del periodo."),
                                            QStringLiteral("ISO")));
        parser.addOption(QCommandLineOption(kTo, QStringLiteral("export: el último momento del periodo."),
                                            QStringLiteral("ISO")));
        parser.addOption(QCommandLineOption(kCsv, QStringLiteral("export: el archivo que se escribe."),
                                            QStringLiteral("ARCHIVO")));
        parser.addOption(
            QCommandLineOption(kJson, QStringLiteral("stats: una lista JSON (array) en lugar de líneas.")));
    };
    spec.run = run;
    return spec;
}
