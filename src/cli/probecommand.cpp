// SPDX-License-Identifier: GPL-3.0-or-later
#include "loggercommand.h"
#include "subcommands.h"

namespace {

ExitStatus run(Invocation &run)
{
    LoggerSession session(run.env, givenPort(run));
    const ExchangeResult result = session.connect();
    if (!result.ok())
        return exchangeStatus(run, result, session);
    run.print(session.portName() + u'\n');
    return ExitStatus::Done;
}

} // namespace

CommandSpec probeCommand()
{
    CommandSpec spec;
    spec.name = QStringLiteral("probe");
    spec.summary = QStringLiteral("Find the port where the logger answers");
    spec.synopsis = QStringLiteral("[--port PATH]");
    spec.details =
        QStringLiteral("The probe byte 0xBE, answered by the logger with a frame of 31 bytes, on PATH or "
                       "on the ports in the window's order; the first that answers wins.");
    spec.declare = declarePortOption;
    spec.run = run;
    return spec;
}
