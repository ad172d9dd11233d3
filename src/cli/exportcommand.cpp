// SPDX-License-Identifier: GPL-3.0-or-later
#include "subcommands.h"

#include "data/basefilecopy.h"
#include "data/csvexport.h"
#include "data/proceso.h"
#include "data/tabletext.h"
#include "exporttime.h"
#include "memoryfiles.h"
#include "printable.h"
#include "session/outputfiles.h"

#include <memory>

namespace {

const QString kCsv = QStringLiteral("csv");
const QString kTable = QStringLiteral("table");
const QString kSerial = QStringLiteral("serial");

ExitStatus run(Invocation &run)
{
    const QString basePath = run.args.positionalArguments().first();
    float Nserie = 0;
    if (run.args.isSet(kSerial)) {
        const std::optional<float> value = serialNumberValue(run.args.value(kSerial));
        if (!value)
            return run.usageError(
                QStringLiteral(
                    "--serial requiere los ocho dígitos del número de serie, como en 02080057, no «%1»")
                    .arg(run.args.value(kSerial)));
        Nserie = *value;
    }
    std::unique_ptr<StampedClock> stamped;
    if (run.args.isSet(kExportTimeOption)) {
        const std::optional<QDateTime> at = parseExportTime(run.args.value(kExportTimeOption));
        if (!at)
            return run.usageError(QStringLiteral("--%1 requiere yyyy-MM-ddTHH:mm:ss").arg(kExportTimeOption));
        stamped = std::make_unique<StampedClock>(*run.env.clock, *at);
    }
    Clock &clock = stamped ? *stamped : *run.env.clock;

    QString csvPath = run.args.value(kCsv);
    const QString tablePath = run.args.value(kTable);
    if ((run.args.isSet(kCsv) && csvPath.isEmpty()) || (run.args.isSet(kTable) && tablePath.isEmpty()))
        return run.usageError(QStringLiteral("--csv y --table requieren un nombre de archivo"));
    // Without a name the CSV goes beside the base file and never replaces an earlier one.
    const bool named = !csvPath.isEmpty() || !tablePath.isEmpty();
    if (!named)
        csvPath = besidePath(basePath, QStringLiteral(".CSV"));
    // Writing over the base file would lose the only copy of the memory; two outputs on one name would leave
    // only the second. Links count: a name that leads to the base file is the base file.
    for (const QString &path : {csvPath, tablePath}) {
        if (!path.isEmpty() && run.env.files->sameFile(path, basePath))
            return run.usageError(
                QStringLiteral("%1 reemplazaría el archivo base del que se obtiene").arg(path));
    }
    if (!csvPath.isEmpty() && !tablePath.isEmpty() && run.env.files->sameFile(csvPath, tablePath))
        return run.usageError(QStringLiteral("el CSV y la tabla no pueden ser ambos %1").arg(csvPath));

    QString error;
    const std::optional<QByteArray> content = run.env.files->readPrefix(basePath, kBaseFileBytes, &error);
    if (!content)
        return run.fail(ExitStatus::FileFailed, error);

    // A fresh memory image, as a window that has read nothing else holds it.
    const auto memoria = std::make_unique<Memoria>();
    copyBaseFile(*memoria, *content, kMemo, {});
    const QByteArray body = recordLines(*memoria, Nserie);

    QList<OutputFile> outputs;
    if (!csvPath.isEmpty()) {
        // A base file brings no configuration: the header is that of an export that read none.
        const QByteArray header = csvHeader(clock.today(), clock.timeOfDay(), QString());
        outputs.append({csvPath, csvFileText(header, isEvaporationModel(Nserie), body)});
    }
    if (!tablePath.isEmpty())
        outputs.append({tablePath, tableFileText(body)});
    const OutputWrite written =
        named ? writeReplacing(*run.env.files, outputs) : writeUnderFreeNumber(*run.env.files, outputs);
    for (const QString &path : written.written)
        run.print(printable(path) + u'\n');
    if (!written.ok)
        return run.fail(ExitStatus::FileFailed, written.error);
    return ExitStatus::Done;
}

} // namespace

CommandSpec exportCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("export");
    spec.summary = QStringLiteral("Convierte un archivo base (.rgt) en el CSV y la tabla de la ventana");
    spec.synopsis = QStringLiteral("ARCHIVO.rgt [--csv ARCHIVO] [--table ARCHIVO] [--serial NÚMERO]");
    spec.arguments = {
        {QStringLiteral("ARCHIVO.rgt"),
         QStringLiteral("El archivo base: una imagen en bruto de la memoria del registrador.")}};
    spec.declare = [](QCommandLineParser &parser) {
        parser.addOption(
            QCommandLineOption(kCsv,
                               QStringLiteral("Escribe el CSV en ARCHIVO. Sin --csv ni --table va junto al "
                                              "archivo base, con su nombre y \".CSV\", o con _2, _3... si ya "
                                              "existe uno."),
                               QStringLiteral("ARCHIVO")));
        parser.addOption(QCommandLineOption(kTable, QStringLiteral("Escribe el archivo de tabla en ARCHIVO."),
                                            QStringLiteral("ARCHIVO")));
        parser.addOption(QCommandLineOption(
            kSerial,
            QStringLiteral("El número de serie de ocho dígitos del registrador (02080057): decide la columna "
                           "de evaporación. Sin él no la hay."),
            QStringLiteral("NÚMERO")));
        QCommandLineOption exportTime(
            kExportTimeOption,
            QStringLiteral("Para pruebas: la fecha y la hora escritas en la cabecera del CSV."),
            QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        exportTime.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(exportTime);
    };
    spec.run = run;
    return spec;
}
