// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include "archiveaccess.h"
#include "data/basefilecopy.h"
#include "data/proceso.h"
#include "data/serialnumber.h"
#include "data/series.h"
#include "memoryfiles.h"
#include "printable.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <tuple>

namespace {

const QString kPng = QStringLiteral("png");
const QString kSize = QStringLiteral("size");
const QString kQuantities = QStringLiteral("quantities");
const QString kSerial = QStringLiteral("serial");
const QString kArchive = QStringLiteral("archive");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kDefaultSize = QStringLiteral("1600x1000");
constexpr int kMaxSide = 8000;
// A full memory draws in well under a second; a module that takes this long is stuck.
constexpr int kModuleTimeoutMs = 60000;

// telelog-plot's statuses for an image without records and for an input cut short.
constexpr int kModuleNoRecords = 3;
constexpr int kModuleShortInput = 4;

// What the module draws from the archive: a station's records of a period, 32 raw bytes each one after the
// other, the ET0 of its days (et0Lines()) and the station's location for the image's title line.
struct ArchivePeriod
{
    QByteArray records;
    QByteArray et0;
    QString ubicacion;
};

std::optional<ArchivePeriod> archivePeriod(Invocation &run, const QString &serial, ExitStatus *status)
{
    QDateTime from, to;
    for (const auto &[name, bound, end] : {std::tuple{kFrom, &from, false}, std::tuple{kTo, &to, true}}) {
        if (!run.args.isSet(name))
            continue;
        const std::optional<QDateTime> at = periodBound(run.args.value(name), end);
        if (!at) {
            *status =
                run.usageError(QStringLiteral("--%1 requiere yyyy-MM-dd o yyyy-MM-ddTHH:mm:ss").arg(name));
            return std::nullopt;
        }
        *bound = *at;
    }
    if (from.isValid() && to.isValid() && from > to) {
        *status = run.usageError(QStringLiteral("--from es posterior a --to"));
        return std::nullopt;
    }
    const std::unique_ptr<Archive> archive = openForReading(run);
    if (!archive) {
        *status = ExitStatus::ArchiveFailed;
        return std::nullopt;
    }
    const ArchiveResult<std::vector<QByteArray>> records = archive->periodRecords(serial, from, to);
    const ArchiveResult<std::optional<StationInfo>> station =
        records ? archive->station(serial) : ArchiveResult<std::optional<StationInfo>>(records.error());
    if (!records || !station) {
        *status =
            run.fail(ExitStatus::ArchiveFailed, records ? station.error().text() : records.error().text());
        return std::nullopt;
    }
    if (qsizetype(records->size()) > kMaxChartRecords) {
        *status = run.usageError(QStringLiteral("el periodo tiene %1 registros y un gráfico a lo sumo %2: "
                                                "dé un --from y un --to más cercanos")
                                     .arg(records->size())
                                     .arg(kMaxChartRecords));
        return std::nullopt;
    }
    // The days of the period's dates, as "archive daily --from --to" gives them; the module draws their ET0
    // when the period is long.
    const ArchiveResult<std::vector<DailySummary>> days =
        records->empty() ? ArchiveResult<std::vector<DailySummary>>(std::vector<DailySummary>{})
                         : archive->dailySummaries(serial, from.date(), to.date());
    if (!days) {
        *status = run.fail(ExitStatus::ArchiveFailed, days.error().text());
        return std::nullopt;
    }
    ArchivePeriod period;
    period.et0 = et0Lines(dailyEt0(*days));
    period.records.reserve(qsizetype(records->size()) * kStoredRecordBytes);
    for (const QByteArray &record : *records)
        period.records.append(record.leftJustified(kStoredRecordBytes, '\xFF', true));
    if (*station)
        period.ubicacion = (*station)->location;
    return period;
}

ExitStatus run(Invocation &run)
{
    const bool fromArchive = run.args.isSet(kArchive);
    const QStringList positional = run.args.positionalArguments();
    if (!fromArchive && positional.isEmpty())
        return run.usageError(
            QStringLiteral("plot requiere un archivo base o --archive: dé ARCHIVO.rgt, o "
                           "--archive --serial NÚMERO para un periodo del archivo histórico"));
    if (fromArchive && !positional.isEmpty())
        return run.usageError(QStringLiteral("plot requiere un archivo base o --archive, no ambos"));
    const QString basePath = fromArchive ? QString() : positional.first();
    float Nserie = 0;
    QString archiveSerial;
    if (fromArchive) {
        ExitStatus status = ExitStatus::Done;
        const std::optional<QString> serial = serialOption(run, kSerial, &status);
        if (!serial)
            return status;
        archiveSerial = *serial;
        Nserie = SerialNumber::fromText(*serial).value_or(SerialNumber()).decoderValue();
    } else if (run.args.isSet(kFrom) || run.args.isSet(kTo)) {
        return run.usageError(
            QStringLiteral("--from y --to eligen un periodo del archivo histórico (--archive)"));
    } else if (run.args.isSet(kSerial)) {
        const std::optional<float> value = serialNumberValue(run.args.value(kSerial));
        if (!value)
            return run.usageError(QStringLiteral("--serial requiere los ocho dígitos del número de serie, "
                                                 "como 02080057, no «%1»")
                                      .arg(run.args.value(kSerial)));
        Nserie = *value;
    }
    const QString pngPath = run.args.value(kPng);
    if (pngPath.isEmpty())
        return run.usageError(QStringLiteral("--png requiere el nombre de la imagen a escribir"));
    if (!fromArchive && run.env.files->sameFile(pngPath, basePath))
        return run.usageError(
            QStringLiteral("%1 reemplazaría el archivo base del que se obtiene").arg(pngPath));

    const QString size = run.args.isSet(kSize) ? run.args.value(kSize) : kDefaultSize;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(size);
    const int width = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int height = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return run.usageError(
            QStringLiteral("--size requiere ANCHOxALTO en píxeles, cada uno de 1 a %1, no «%2»")
                .arg(kMaxSide)
                .arg(size));

    QStringList moduleArgs{QStringLiteral("--serial"), QString::number(double(Nserie), 'f', 0),
                           QStringLiteral("--size"), size};
    if (run.args.isSet(kQuantities)) {
        QString bad;
        const std::optional<QList<Quantity>> quantities = parseQuantities(run.args.value(kQuantities), &bad);
        if (!quantities)
            return run.usageError(
                QStringLiteral("--quantities: magnitud desconocida «%1»; las magnitudes son "
                               "temp, rh, rain, wind, pressure, radiation, evaporation, et0")
                    .arg(bad));
        if (quantities->contains(Quantity::Evaporacion) && !isEvaporationModel(Nserie))
            return run.usageError(
                QStringLiteral("--quantities: evaporation requiere el número de serie de un "
                               "modelo con evaporación (--serial)"));
        if (quantities->contains(Quantity::Et0) && !fromArchive)
            return run.usageError(QStringLiteral("--quantities: et0 requiere --archive: es el ET0 diario "
                                                 "del archivo histórico"));
        QStringList names;
        for (Quantity q : *quantities)
            names.append(quantityName(q));
        moduleArgs << QStringLiteral("--quantities") << names.join(u',');
    }
    if (run.env.plotModule.isEmpty())
        return run.fail(ExitStatus::DrawingFailed,
                        QStringLiteral("el módulo de dibujo telelog-plot no está instalado"));

    QString error;
    std::optional<QByteArray> content;
    QString source;
    if (fromArchive) {
        ExitStatus status = ExitStatus::Done;
        std::optional<ArchivePeriod> period = archivePeriod(run, archiveSerial, &status);
        if (!period)
            return status;
        content = std::move(period->records);
        moduleArgs << QStringLiteral("--records") << QStringLiteral("--et0")
                   << QString::number(period->et0.size());
        content->append(period->et0);
        source = stationHeading(archiveSerial, period->ubicacion);
    } else {
        source = run.args.isSet(kSerial)
                     ? stationHeading(run.args.value(kSerial).toUpper(), {})
                     : QStringLiteral("Archivo base %1").arg(QFileInfo(basePath).fileName());
        content = run.env.files->readPrefix(basePath, kBaseFileBytes, &error);
        if (!content)
            return run.fail(ExitStatus::FileFailed, error);
    }

    // The drawing needs Qt's Gui, Widgets and Charts, which this program does not link: a module of its own
    // draws the bytes offscreen and hands back the PNG. It checks that all of them reached it: a pipe may
    // hand them over in pieces.
    moduleArgs << QStringLiteral("--length") << QString::number(content->size()) << QStringLiteral("--source")
               << source;
    QProcess module;
    module.start(run.env.plotModule, moduleArgs);
    if (!module.waitForStarted())
        return run.fail(
            ExitStatus::DrawingFailed,
            QStringLiteral("no se puede ejecutar %1: %2").arg(run.env.plotModule, module.errorString()));
    module.write(*content);
    module.closeWriteChannel();
    if (!module.waitForFinished(kModuleTimeoutMs)) {
        module.kill();
        module.waitForFinished();
        return run.fail(ExitStatus::DrawingFailed, QStringLiteral("%1 no terminó").arg(run.env.plotModule));
    }
    const QByteArray png = module.readAllStandardOutput();
    const QString said = QString::fromLocal8Bit(module.readAllStandardError()).trimmed().section(u'\n', -1);
    if (module.exitStatus() != QProcess::NormalExit)
        return run.fail(ExitStatus::DrawingFailed, QStringLiteral("%1 se detuvo").arg(run.env.plotModule));
    if (module.exitCode() == kModuleNoRecords)
        return fromArchive
                   ? run.fail(ExitStatus::ArchiveFailed,
                              QStringLiteral("el archivo histórico no tiene registros de %1 en ese periodo")
                                  .arg(archiveSerial))
                   : run.fail(ExitStatus::FileFailed,
                              QStringLiteral("%1 no tiene registros que dibujar").arg(basePath));
    if (module.exitCode() == kModuleShortInput)
        return run.fail(ExitStatus::DrawingFailed,
                        QStringLiteral("la imagen no llegó entera al módulo de dibujo: %1").arg(said));
    if (module.exitCode() != 0 || png.isEmpty())
        return run.fail(ExitStatus::DrawingFailed,
                        said.isEmpty() ? QStringLiteral("no se dibujó ninguna imagen") : said);

    if (!run.env.files->writeAll(pngPath, png, &error))
        return run.fail(ExitStatus::FileFailed, error);
    run.print(printable(pngPath) + u'\n');
    return ExitStatus::Done;
}

} // namespace

CommandSpec plotCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("plot");
    spec.summary = QStringLiteral(
        "Dibuja los gráficos de un archivo base (.rgt) o del archivo histórico en una imagen PNG");
    spec.details = QStringLiteral("Un panel por magnitud sobre un mismo eje de tiempo, como los dibuja el "
                                  "botón Graficos de la ventana, sin pantalla.");
    spec.synopsis =
        QStringLiteral("(ARCHIVO.rgt [--serial NÚMERO] | --archive --serial NÚMERO [--from CUÁNDO] "
                       "[--to CUÁNDO]) --png SALIDA.png [--size ANCHOxALTO] [--quantities LISTA]");
    spec.arguments = {
        {QStringLiteral("ARCHIVO.rgt"),
         QStringLiteral(
             "El archivo base: una imagen en bruto de la memoria del registrador (no con --archive)."),
         true}};
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(QCommandLineOption(kPng, QStringLiteral("Escribe la imagen en ARCHIVO."),
                                            QStringLiteral("ARCHIVO")));
        parser.addOption(QCommandLineOption(
            kSize, QStringLiteral("El tamaño de la imagen en píxeles (1600x1000 si no se da)."),
            QStringLiteral("WxH")));
        parser.addOption(QCommandLineOption(
            kQuantities,
            QStringLiteral("Los paneles, en orden, separados por comas: temp, rh, rain, wind, pressure, "
                           "radiation, evaporation, et0 (con --archive, un periodo de más de 60 días). Sin "
                           "ella, todas las magnitudes que mide el registrador."),
            QStringLiteral("LISTA")));
        parser.addOption(QCommandLineOption(
            kSerial,
            QStringLiteral("El número de serie de ocho dígitos del registrador (02080057): decide si hay "
                           "evaporación. Sin él no la hay."),
            QStringLiteral("NÚMERO")));
        parser.addOption(QCommandLineOption(
            kArchive,
            QStringLiteral("Dibuja un periodo del archivo histórico en lugar de un archivo base: los "
                           "registros del registrador --serial (sus ocho caracteres, como 02080057), a lo "
                           "sumo una memoria.")));
        parser.addOption(QCommandLineOption(
            kFrom, QStringLiteral("Con --archive: el primer momento, yyyy-MM-dd o yyyy-MM-ddTHH:mm:ss."),
            QStringLiteral("CUÁNDO")));
        parser.addOption(QCommandLineOption(
            kTo, QStringLiteral("Con --archive: el último momento (una fecha sola: hasta su final)."),
            QStringLiteral("CUÁNDO")));
    };
    spec.run = run;
    return spec;
}
