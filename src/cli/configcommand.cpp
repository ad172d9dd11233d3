// SPDX-License-Identifier: GPL-3.0-or-later
#include "configreport.h"
#include "loggercommand.h"
#include "subcommands.h"

namespace {

const QString kJson = QStringLiteral("json");

ExitStatus run(Invocation &run)
{
    if (const std::optional<ExitStatus> refused = refuseEmptyPort(run))
        return *refused;
    SessionClient session(run.env, givenPort(run));
    Configuration record;
    std::optional<SessionFailure> failure = session.connect();
    if (!failure)
        failure = session.readConfiguration(record);
    if (failure)
        return exchangeStatus(run, failure, session);
    if (run.args.isSet(kJson))
        run.env.out->write(configurationJson(record));
    else
        run.print(configurationText(record));
    return ExitStatus::Done;
}

} // namespace

CommandSpec configCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("config");
    spec.summary = QStringLiteral("Muestra la configuración del registrador y el desfase de su reloj");
    spec.synopsis = QStringLiteral("[--port RUTA] [--json]");
    spec.details = QStringLiteral(
        "Número de serie, usuario, ubicación, latitud, longitud, altitud, intervalo en minutos, el reloj del "
        "registrador y clock_offset_s, el reloj del registrador menos el del PC en segundos.");
    spec.declare = [](QCommandLineParser &parser) {
        declarePortOption(parser);
        parser.addOption(QCommandLineOption(
            kJson,
            QStringLiteral("Un objeto JSON con las claves serial, user, location, latitude, longitude, "
                           "altitude, interval_minutes, clock (ISO 8601) y clock_offset_s.")));
    };
    spec.run = run;
    return spec;
}
