// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include "archive/archive.h"
#include "archiveaccess.h"
#include "data/archivetext.h"
#include "printable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <tuple>

namespace {

const QString kSerial = QStringLiteral("serial");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kCsv = QStringLiteral("csv");
const QString kJson = QStringLiteral("json");
const QString kTidy = QStringLiteral("tidy");

QString isoText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

ExitStatus stats(Invocation &run)
{
    const std::unique_ptr<Archive> archive = openForReading(run);
    if (!archive)
        return ExitStatus::ArchiveFailed;
    const ArchiveResult<std::vector<StationInfo>> stations = archive->stations();
    if (!stations)
        return run.fail(ExitStatus::ArchiveFailed, stations.error().text());
    if (run.args.isSet(kJson)) {
        QJsonArray list;
        for (const StationInfo &s : *stations)
            list.append(QJsonObject{{QStringLiteral("serial"), s.serial},
                                    {QStringLiteral("records"), s.records},
                                    {QStringLiteral("first"), s.records ? isoText(s.first) : QString()},
                                    {QStringLiteral("last"), s.records ? isoText(s.last) : QString()},
                                    {QStringLiteral("conflicts"), s.conflicts},
                                    {QStringLiteral("location"), s.location}});
        run.print(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + u'\n');
        return ExitStatus::Done;
    }
    QString text = QStringLiteral("serial\trecords\tfirst\tlast\tconflicts\tlocation\n");
    for (const StationInfo &s : *stations)
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(s.serial, QString::number(s.records), s.records ? isoText(s.first) : QString(),
                         s.records ? isoText(s.last) : QString(), QString::number(s.conflicts), printable(s.location));
    run.print(text);
    return ExitStatus::Done;
}

// --from and --to read by `parse`; false after the usage line when one is malformed or they are the wrong
// way round.
template <typename T, typename Parse>
bool bounds(Invocation &run, Parse parse, const QString &form, T *from, T *to, ExitStatus *status)
{
    for (const auto &[name, bound] : {std::pair{kFrom, from}, std::pair{kTo, to}}) {
        if (!run.args.isSet(name))
            continue;
        const std::optional<T> at = parse(run.args.value(name), bound == to);
        if (!at) {
            *status = run.usageError(QStringLiteral("--%1 requiere %2").arg(name, form));
            return false;
        }
        *bound = *at;
    }
    if (from->isValid() && to->isValid() && *from > *to) {
        *status = run.usageError(QStringLiteral("--from es posterior a --to"));
        return false;
    }
    return true;
}

// The station the period is asked of, which the archive must hold; nullopt after the failure line.
std::optional<StationInfo> knownStation(Invocation &run, Archive &archive, const QString &serial,
                                        ExitStatus *status)
{
    const ArchiveResult<std::optional<StationInfo>> station = archive.station(serial);
    if (!station) {
        *status = run.fail(ExitStatus::ArchiveFailed, station.error().text());
        return std::nullopt;
    }
    if (!*station)
        *status =
            run.fail(ExitStatus::ArchiveFailed,
                     QStringLiteral("el archivo histórico no tiene registros de la estación %1").arg(serial));
    return *station;
}

ExitStatus writeOutput(Invocation &run, const QString &path, const QByteArray &bytes)
{
    QString error;
    // The files' own sentence names the file and the host's reason.
    if (!run.env.files->writeAll(path, bytes, &error))
        return run.fail(ExitStatus::FileFailed, error);
    run.print(printable(path) + u'\n');
    return ExitStatus::Done;
}

ExitStatus exportPeriod(Invocation &run)
{
    ExitStatus status = ExitStatus::Done;
    const std::optional<QString> serial = serialOption(run, kSerial, &status);
    if (!serial)
        return status;
    const QString csvPath = run.args.value(kCsv);
    if (csvPath.isEmpty())
        return run.usageError(QStringLiteral("--csv requiere el archivo que se escribirá"));
    QDateTime from, to;
    if (!bounds(run, periodBound, QStringLiteral("yyyy-MM-dd o yyyy-MM-ddTHH:mm:ss"), &from, &to, &status))
        return status;
    const std::unique_ptr<Archive> archive = openForReading(run);
    if (!archive)
        return ExitStatus::ArchiveFailed;
    if (!knownStation(run, *archive, *serial, &status))
        return status;
    QByteArray text;
    if (run.args.isSet(kTidy)) {
        const ArchiveResult<std::vector<Readings>> records = archive->readings(*serial, from, to);
        if (!records)
            return run.fail(ExitStatus::ArchiveFailed, records.error().text());
        text = tidyCsvHeader();
        for (const Readings &r : *records)
            text += tidyCsvLine(*serial, r);
    } else {
        const ArchiveResult<QByteArray> lines = archive->exportPeriod(*serial, from, to);
        if (!lines)
            return run.fail(ExitStatus::ArchiveFailed, lines.error().text());
        text = *lines;
    }
    return writeOutput(run, csvPath, text);
}

// daily and monthly: one table of the station's summaries, to --csv FILE or as JSON on standard output.
ExitStatus summaries(Invocation &run, bool monthly)
{
    ExitStatus status = ExitStatus::Done;
    const std::optional<QString> serial = serialOption(run, kSerial, &status);
    if (!serial)
        return status;
    const bool json = run.args.isSet(kJson);
    const QString csvPath = run.args.value(kCsv);
    if (json == run.args.isSet(kCsv))
        return run.usageError(QStringLiteral("elija --csv ARCHIVO o --json"));
    if (!json && csvPath.isEmpty())
        return run.usageError(QStringLiteral("--csv requiere el archivo que se escribirá"));
    QDate from, to;
    const auto parse = [monthly](const QString &text, bool) {
        return monthly ? monthBound(text) : dayBound(text);
    };
    if (!bounds(run, parse, monthly ? QStringLiteral("yyyy-MM") : QStringLiteral("yyyy-MM-dd"), &from, &to,
                &status))
        return status;
    const std::unique_ptr<Archive> archive = openForReading(run);
    if (!archive)
        return ExitStatus::ArchiveFailed;
    if (!knownStation(run, *archive, *serial, &status))
        return status;
    QByteArray text;
    if (monthly) {
        const ArchiveResult<std::vector<MonthlySummary>> months =
            archive->monthlySummaries(*serial, from, to);
        if (!months)
            return run.fail(ExitStatus::ArchiveFailed, months.error().text());
        text = json ? monthlyJson(*months) : monthlyCsv(*months);
    } else {
        const ArchiveResult<std::vector<DailySummary>> days = archive->dailySummaries(*serial, from, to);
        if (!days)
            return run.fail(ExitStatus::ArchiveFailed, days.error().text());
        text = json ? dailyJson(*days) : dailyCsv(*days);
    }
    if (json) {
        run.print(QString::fromUtf8(text));
        return ExitStatus::Done;
    }
    return writeOutput(run, csvPath, text);
}

ExitStatus run(Invocation &run)
{
    const QString action = run.args.positionalArguments().first();
    if (action == QLatin1String("stats"))
        return stats(run);
    if (action == QLatin1String("export"))
        return exportPeriod(run);
    if (action == QLatin1String("daily"))
        return summaries(run, false);
    if (action == QLatin1String("monthly"))
        return summaries(run, true);
    return run.usageError(
        QStringLiteral("acción desconocida «%1»: stats, export, daily o monthly").arg(action));
}

} // namespace

CommandSpec archiveCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("archive");
    spec.summary = QStringLiteral("El archivo histórico: registros por estación, o un periodo en CSV");
    spec.synopsis = QStringLiteral("stats [--json] | export --serial N [--from ISO] [--to ISO] --csv ARCHIVO "
                                   "[--tidy] | daily --serial N "
                                   "[--from AAAA-MM-DD] [--to AAAA-MM-DD] (--csv ARCHIVO | --json) | monthly "
                                   "--serial N [--from AAAA-MM] "
                                   "[--to AAAA-MM] (--csv ARCHIVO | --json)");
    spec.details = QStringLiteral(
        "El archivo histórico es el que nombra el ajuste archive/url de ~/.config/TeleLog/telelog.ini, o "
        "TELELOG_ARCHIVE: un archivo SQLite (por omisión ~/.local/share/TeleLog/archive.sqlite) o "
        "postgresql://usuario@host:puerto/base, con la contraseña de ~/.pgpass o PGPASSWORD. Estas acciones "
        "solo leen: un archivo histórico que no existe es un error (estado 6), nunca se crea.\n"
        "La estación es el número de serie de ocho caracteres que informa el registrador (02080057, "
        "0208005A).\n"
        "stats: una línea separada por tabuladores por estación (serial, records, first, last, conflicts, "
        "location: el número de serie, los registros, la primera y la última hora, los conflictos y la "
        "ubicación).\n"
        "export: la línea de títulos de la ventana para el modelo de la estación, y después sus registros de "
        "--from a --to (ambos incluidos, en la hora del registrador, que no tiene zona horaria; una fecha "
        "sola "
        "es el día entero), ordenados por hora, cada línea tal como la tenía el CSV de la descarga. Con "
        "--tidy, "
        "una tabla para pandas o R: station,time,temp_c,rh_pct,wind_dir_deg,wind_kmh,radiation_kw_m2,"
        "pressure_kpa,rain_mm,evaporation_mm, en UTF-8, con \".\" decimal y horas ISO 8601 sin zona.\n"
        "daily: un resumen por día con registros. El día D tiene los registros de D 00:00 (excluida) a D+1 "
        "00:00 (incluida): el registro de las 00:00 cierra el día anterior. Columnas: date, records, "
        "coverage_pct, temp_min_c, temp_max_c, temp_mean_c, rh_min_pct, rh_max_pct, rh_mean_pct, "
        "dewpoint_mean_c, rain_mm, wind_mean_kmh, wind_max_kmh, radiation_mj_m2, pressure_mean_kpa, "
        "evaporation_mm, et0_mm (evapotranspiración de referencia FAO-56, vacía con menos del 80 % de los "
        "registros o sin latitud).\n"
        "monthly: un resumen por mes con datos, calculado de los diarios: month, days, coverage_pct, "
        "temp_max_mean_c, temp_min_mean_c, temp_max_c, temp_max_date, temp_min_c, temp_min_date, rain_mm, "
        "rain_days (días con 1 mm o más), radiation_mj_m2, et0_mm, evaporation_mm.\n"
        "Las tablas van en CSV (UTF-8, \".\" decimal, fechas ISO) a --csv ARCHIVO, o con --json como una "
        "lista "
        "de objetos con esas claves (null donde falta el valor) en la salida estándar.");
    spec.arguments = {{QStringLiteral("ACCIÓN"), QStringLiteral("stats, export, daily o monthly.")}};
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(QCommandLineOption(
            kSerial, QStringLiteral("export, daily, monthly: el número de serie del registrador."),
            QStringLiteral("N")));
        parser.addOption(
            QCommandLineOption(kFrom, QStringLiteral("El comienzo del periodo."), QStringLiteral("DESDE")));
        parser.addOption(
            QCommandLineOption(kTo, QStringLiteral("El final del periodo."), QStringLiteral("HASTA")));
        parser.addOption(QCommandLineOption(kCsv, QStringLiteral("El archivo CSV que se escribe."),
                                            QStringLiteral("ARCHIVO")));
        parser.addOption(QCommandLineOption(kTidy, QStringLiteral("export: la tabla para pandas o R.")));
        parser.addOption(QCommandLineOption(
            kJson,
            QStringLiteral("stats, daily, monthly: JSON en la salida estándar en lugar de texto o CSV.")));
    };
    spec.run = run;
    return spec;
}
