// SPDX-License-Identifier: GPL-3.0-or-later
#include "configreport.h"
#include "loggercommand.h"
#include "subcommands.h"

namespace {

const QString kJson = QStringLiteral("json");

ExitStatus run(Invocation &run)
{
    LoggerSession session(run.env, givenPort(run));
    ExchangeResult result = session.connect();
    ConfigurationRecord record;
    if (result.ok())
        result = session.readConfiguration(record);
    if (!result.ok())
        return exchangeStatus(run, result, session);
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
    spec.summary = QStringLiteral("Print the logger's configuration and its clock's offset");
    spec.synopsis = QStringLiteral("[--port PATH] [--json]");
    spec.details =
        QStringLiteral("Serial number, user, location, latitude, longitude, altitude, interval in "
                       "minutes, the logger's clock and clock_offset_s, the logger's clock minus the "
                       "PC's in seconds.");
    spec.declare = [](QCommandLineParser &parser) {
        declarePortOption(parser);
        parser.addOption(
            QCommandLineOption(kJson, QStringLiteral("One JSON object with the keys serial, user, "
                                                     "location, latitude, longitude, altitude, "
                                                     "interval_minutes, clock (ISO 8601) and "
                                                     "clock_offset_s.")));
    };
    spec.run = run;
    return spec;
}
